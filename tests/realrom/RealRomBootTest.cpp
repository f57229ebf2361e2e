// Opening a disc with Autoload and Autoconfigure on boots it, with the
// operating systems of the plain machine and of the Slogger board.
#include <gtest/gtest.h>

#include "fixtures/AdfsImage.h"
#include "fixtures/RealRoms.h"
#include "support/TempDir.h"

namespace {

struct BootCase {
    const char* name;
    int sloggerMode;
    const char* osRom;
};

class RealRomBoot : public ::testing::TestWithParam<BootCase> {};

// A disc whose !BOOT is *EXECed (boot option 3): it prints a word of its own
// and lists the disc.
std::string BootDisc(const TempDir& dir)
{
    adfs::Disc disc;
    disc.Add({"!BOOT", 0, 0, adfs::Text("?&900=&42\rPRINT \"BOOTED\";1+2\r*CAT\r")});
    disc.Add({"OTHER", 0x3000, 0x3000, adfs::Bytes(300, 0x11)});
    disc.boot = adfs::Disc::BOOT_EXEC;
    std::string path = dir / "boot.adf";
    disc.Write(path);
    return path;
}

}  // namespace

TEST_P(RealRomBoot, AnOpenedAdfsDiscBootsItsBootFile)
{
    const BootCase& c = GetParam();
    REQUIRE_REAL_ROM("adfs.rom");
    REQUIRE_REAL_ROM(c.osRom);
    TempDir dir;
    Settings s = RealRomMachine::DefaultSettings();
    s.Autoload = true;
    s.Autoconfigure = true;
    s.SloggerMRB = c.sloggerMode;
    RealRomMachine m(s);
    // As the program does: the power-on reset, then the file named.
    ASSERT_TRUE(m.GetMachine().OpenMedia(BootDisc(dir).c_str()));
    // The !BOOT ran: its mark is in memory (the Slogger board's OS keeps
    // the screen in shadow RAM, which the screen reader does not see).
    for (int i = 0; i < 150 && m.Peek(0x0900) != 0x42; ++i)
        m.RunFrames(10);
    EXPECT_EQ(m.Peek(0x0900), 0x42) << m.ScreenDump();
    if (c.sloggerMode == 0) {
        EXPECT_TRUE(m.RunUntilScreenHas("BOOTED3", 100)) << m.ScreenDump();
        EXPECT_TRUE(m.RunUntilScreenHas("OTHER", 500)) << m.ScreenDump();
        EXPECT_FALSE(m.ScreenHas("File not found")) << m.ScreenDump();
    }
    // The keys are all up again, SHIFT too, and what is typed now arrives.
    m.RunFrames(200);
    EXPECT_EQ(m.Harness().GetUla().Keys().PendingSteps(), 0u);
    EXPECT_EQ(m.Harness().GetUla().Keys().Column(13), 0);
    m.Type("?&901=4*5\r");
    for (int i = 0; i < 50 && m.Peek(0x0901) != 20; ++i)
        m.RunFrames(10);
    EXPECT_EQ(m.Peek(0x0901), 20) << m.ScreenDump();
}

INSTANTIATE_TEST_SUITE_P(Os, RealRomBoot,
                         ::testing::Values(BootCase{"Os100", 0, "os.rom"}, BootCase{"Os300", 2, "os300.rom"}),
                         [](const ::testing::TestParamInfo<BootCase>& info) { return std::string(info.param.name); });
