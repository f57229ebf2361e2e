// ADFS 1.00 in the Plus 3, on discs the tests make.
#include <gtest/gtest.h>

#include "fixtures/AdfsImage.h"
#include "fixtures/RealRoms.h"
#include "support/TempDir.h"

namespace {

Settings WithPlus3()
{
    Settings s = RealRomMachine::DefaultSettings();
    s.Plus3 = true;
    s.Autoload = false;
    return s;
}

}  // namespace

TEST(RealRomAdfs, CatListsTheFilesOfADiscTheTestsMake)
{
    REQUIRE_REAL_ROM("adfs.rom");
    TempDir dir;
    adfs::Disc disc;
    disc.Add({"HELLO", 0x1900, 0x1900, adfs::Text("PRINT \"HI\"\r")});
    disc.Add({"DATA", 0x3000, 0x3000, adfs::Bytes(700, 0x55)});
    disc.Write(dir / "test.adf");

    RealRomMachine m(WithPlus3());
    m.GetMachine().ChooseDiscRom(true, nullptr, 3);
    ASSERT_TRUE(m.GetMachine().OpenMedia((dir / "test.adf").c_str()));
    ASSERT_TRUE(m.RunUntilPrompt()) << m.ScreenDump();
    m.Type("*CAT\r");
    EXPECT_TRUE(m.RunUntilScreenHas("HELLO", 500)) << m.ScreenDump();
    EXPECT_TRUE(m.ScreenHas("DATA")) << m.ScreenDump();
}
