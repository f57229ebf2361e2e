// What a file is taken as: its name's last extension (the one before a ".gz"),
// never a word elsewhere in its name or in its folders' names, confirmed by
// its bytes; and a file is only ever one kind of medium.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "disc/Plus3.h"
#include "fixtures/AdfsImage.h"
#include "fixtures/MachineHarness.h"
#include "machine/Media.h"
#include "tape/TapeDeck.h"
#include "tape/TestTape.h"

TEST(MediaExtension, IsTheLastExtensionOrTheOneBeforeGz)
{
    const struct {
        const char* path;
        const char* extension;
    } cases[] = {
        {"game.uef", "uef"},        {"GAME.UEF", "uef"},          {"game.ssd.gz", "ssd"},
        {"GAME.ADL.GZ", "adl"},     {"arc.adl.uef", "uef"},       {"notes.ssd.txt", "txt"},
        {"x.ssd/tape.uef", "uef"},  {"/a.adf/b/c", ""},           {"game.uef.bak", "bak"},
        {".hidden", ""},            {"dir/.ssd", ""},             {"plain.gz", ""},
        {"tape.uef\n", "uef"},     {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(media::NameExtension(c.path), c.extension) << c.path;
    EXPECT_EQ(media::NameExtension(nullptr), "");
}

namespace {

class MediaNames : public ::testing::Test {
protected:
    void SetUp() override
    {
        roms.AddStartUpRoms();
        Settings s;
        s.Autoload = false;
        s.Autoconfigure = false;
        s.Plus3 = true;
        s.Drive1WriteProtect = false;
        h = std::make_unique<MachineHarness>(s, roms.path);
        h->Reset();
        tape = testtape::UefImage(testtape::TapeChunks({{"T", 0x3000, 0x3000, testtape::Bytes(300, 0x11)}}));
    }

    std::string WriteTape(const std::string& name)
    {
        std::string path = dir / name;
        testtape::WriteBytes(path, tape);
        return path;
    }

    RomFolder roms;
    TempDir dir;
    std::unique_ptr<MachineHarness> h;
    testtape::Bytes tape;
};

}  // namespace

// "arc.adl.uef" was taken as a tape and a disc both, and a sector written
// to the disc replaced the tape with a disc image.
TEST_F(MediaNames, ATapeNamedLikeADiscIsOnlyATape)
{
    Machine& m = h->GetMachine();
    for (const char* name : {"arc.adl.uef", "game.ssd.uef.gz"}) {
        SCOPED_TRACE(name);
        std::string path = WriteTape(name);
        if (std::string(name).size() > 3 && std::string(name).compare(std::string(name).size() - 3, 3, ".gz") == 0)
            testtape::WriteGzip(path, tape);
        ASSERT_TRUE(m.OpenMedia(path.c_str()));
        EXPECT_EQ(m.LastMediaKinds(), 1);
        EXPECT_TRUE(m.GetTapeDeck().TapeInserted());
        EXPECT_EQ(m.GetPlus3().DiscPath(0), "");
    }
}

TEST_F(MediaNames, FoldersAndLaterExtensionsDoNotMakeADisc)
{
    Machine& m = h->GetMachine();
    ASSERT_EQ(mkdir((dir / "x.ssd").c_str(), 0755), 0);
    std::string inFolder = WriteTape("x.ssd/tape.uef");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(m.OpenMedia(inFolder.c_str()));
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(m.LastMediaKinds(), 1);
    EXPECT_EQ(said.find("not a disc image"), std::string::npos) << said;

    adfs::Disc disc;
    std::string notes = dir / "notes.ssd.txt";
    disc.Write(notes);
    EXPECT_FALSE(m.OpenMedia(notes.c_str()));
    EXPECT_EQ(m.GetPlus3().DiscPath(0), "");
}

// The bytes confirm the name: a UEF file named as a disc is not inserted.
TEST_F(MediaNames, AUefFileNamedAsADiscIsRefusedAsADisc)
{
    Machine& m = h->GetMachine();
    std::string path = WriteTape("tape.adl");
    std::string before = TempDir::Read(path);
    EXPECT_FALSE(m.OpenMedia(path.c_str()));
    // The reason, for the caller to say.
    EXPECT_EQ(m.MediaError(), path + ": is a UEF file, not a disc image");
    EXPECT_EQ(m.GetPlus3().DiscPath(0), "");
    h.reset();
    EXPECT_EQ(TempDir::Read(path), before);
}
