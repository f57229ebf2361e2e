// The program against files that are not what they should be: it never
// hangs, and every failure is one clear line on standard error.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "fixtures/ProgramRun.h"
#include "support/TempDir.h"
#include "uef/UefFile.h"
#include "uef/UefFixtures.h"

namespace {

// Runs the program for ten frames with the ombrix.cfg in dir, so a caller writes that file first.
// Ten frames are enough, as the files are opened at the start.
ProgramOutput RunIn(const TempDir& dir, const std::string& arguments)
{
    return RunOmbrixCapturing("--headless --frames 10 --config " + ShellQuote(dir / "ombrix.cfg") + " " +
                              arguments);
}

}  // namespace

// A FIFO opened for reading would wait for a writer for ever.
TEST(HostileInputs, AFifoIsRefusedWithoutBlockingWhereverAFileIsRead)
{
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "f.uef").c_str(), 0644), 0);
    std::filesystem::create_directory(dir / "roms");
    // A real BASIC ROM beside the FIFO leaves os.rom as the only thing wrong with the folder.
    std::filesystem::copy_file(OMBRIX_ROM_DIR "/basic.rom", dir / "roms/basic.rom");
    ASSERT_EQ(mkfifo((dir / "roms/os.rom").c_str(), 0644), 0);

    // One FIFO reaches the program by three routes, each of which has to check the file type
    // before it reads: an argument, a setting, and the ROM folder.
    struct Case {
        const char* name;
        std::string config;
        std::string arguments;
        const char* says;
    } cases[] = {
        {"tape on the command line", "", ShellQuote(dir / "f.uef"), "f.uef: is not a regular file"},
        {"the Load key", "Load = " + (dir / "f.uef") + "\n", "", "f.uef: is not a regular file"},
        {"the OS ROM", "", "--rom-path " + ShellQuote(dir / "roms"), "os.rom: is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, so the Load line of the second does not reach the third.
        dir.Write("ombrix.cfg", c.config);
        ProgramOutput run = RunIn(dir, c.arguments);
        // A status of -1 stands for a run that did not end. The other values are left open here,
        // since the message is what the cases have in common.
        EXPECT_NE(run.status, -1) << "did not end";
        EXPECT_NE(run.text.find(c.says), std::string::npos) << run.text;
    }
}

// One line says why, from the part that refused the file; the file's name
// appears in nothing else but the "open:" line.
TEST(HostileInputs, AFileNothingTakesIsNamedWithTheReason)
{
    TempDir dir;
    dir.Write("ombrix.cfg", "");
    dir.Write("notes.txt", "hello");
    std::filesystem::create_directory(dir / "folder.uef");
    std::filesystem::create_directory(dir / "x.ssd");
    dir.Write("bad.csw", std::string("Compressed Square Wave\x1A\x09\x09") + std::string(32, '\0'));
    UefBytes many;
    for (uint32_t i = 0; i <= UEF_MAX_CHUNKS; i++)
        many.Chunk(0x0100, {});
    ASSERT_TRUE(WritePlain(dir / "many.uef", many.bytes));
    struct Case {
        const char* file;
        const char* says;
    } cases[] = {
        {"missing.uef", "missing.uef: no such file"},
        {"notes.txt", "notes.txt: not a tape, disc or snapshot"},
        {"folder.uef", "folder.uef: is a folder"},
        {"x.ssd", "x.ssd: is a folder"},
        {"bad.csw", "bad.csw: unsupported CSW version 9.9"},
        {"many.uef", "many.uef: holds more than the 262144 chunks a UEF file may hold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ProgramOutput run = RunIn(dir, ShellQuote(dir / c.file));
        EXPECT_EQ(run.status, 0) << run.text;
        EXPECT_NE(run.text.find("open: " + (dir / c.file) + "\n"), std::string::npos) << run.text;
        EXPECT_NE(run.text.find("ombrix: " + dir.path + "/" + c.says + "\n"),
                  std::string::npos)
            << run.text;
        size_t named = 0;
        for (size_t at = run.text.find(c.file); at != std::string::npos; at = run.text.find(c.file, at + 1))
            ++named;
        EXPECT_EQ(named, 2u) << run.text;
    }
}

TEST(HostileInputs, SettingsThatCannotBeSavedAreReported)
{
    TempDir dir;
    std::string config = dir.Write("ombrix.cfg", "Volume = 3\n");
    chmod(config.c_str(), 0444);
    ProgramOutput run = RunOmbrixCapturing("--headless --frames 5 -fasttape --config " + ShellQuote(config));
    EXPECT_NE(run.text.find("cannot save settings to " + config + ": is write-protected\n"), std::string::npos)
        << run.text;
    EXPECT_EQ(TempDir::Read(config), "Volume = 3\n");
}

// A small compressed UEF file whose chunk inflates past the 16 MB a chunk may
// hold is refused at once, with a message, whatever its chunk is.
TEST(HostileInputs, AnInflationBombIsRefusedQuickly)
{
    TempDir dir;
    dir.Write("ombrix.cfg", "");
    // Two kinds of chunk, because the limit must hold before the content matters. 0x0410 is the
    // one that holds a snapshot's RAM.
    for (uint16_t id : {0x0100, 0x0410}) {
        std::string bomb = dir / "bomb.uef";
        // The chunk is 16777217 bytes, one more than the 16777216 allowed, so this also pins the
        // exact limit. Zeros compress to a tiny fraction of that, which keeps the file small.
        ASSERT_TRUE(WriteGzip(bomb, UefBytes().Chunk(id, Bytes((16u << 20) + 1, 0)).bytes));
        ProgramOutput run = RunIn(dir, ShellQuote(bomb));
        EXPECT_EQ(run.status, 0) << run.text;
        EXPECT_NE(run.text.find("larger than the 16 MB a chunk may hold"), std::string::npos) << run.text;
        // The oversized chunk gets a message of its own, and the file as a whole is then refused
        // like any other that nothing takes.
        EXPECT_NE(run.text.find("bomb.uef: not a tape, disc or snapshot"), std::string::npos) << run.text;
    }
}
