#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "fixtures/ProgramRun.h"
#include "uef/UefChunk.h"
#include "uef/UefCursor.h"
#include "uef/UefFile.h"
#include "uef/UefFixtures.h"

namespace {

// Runs the program headless on the snapshot test program, installed as both
// ROM images of a ROM folder; returns the exit status.
int RunOmbrix(const TempDir& dir, const std::string& arguments)
{
    return RunOmbrixQuietly("--headless --config " + ShellQuote(dir / "ombrix.cfg") + " --rom-path " +
                            ShellQuote(dir / "roms") + " " + arguments);
}

struct Saved {
    Bytes registers;  // the 0x0400 chunk
    Bytes ram;        // the 0x0410 chunk after its two leading bytes
    bool ok = false;
};

Saved ReadSnapshot(const std::string& path)
{
    Saved saved;
    UefFile file;
    if (!file.Open(path.c_str(), 0x000A, "r"))
        return saved;
    std::unique_ptr<UefCursor> cursor(file.NewCursor());
    for (uint16_t id : {0x0400, 0x0410}) {
        cursor->Reset();
        if (!cursor->FindId(id, 0))
            return saved;
        UefChunk* chunk = cursor->Peek();
        Bytes data(chunk->Length());
        chunk->ReadBlock(data.data(), uint32_t(data.size()));
        if (id == 0x0400)
            saved.registers = data;
        else if (data.size() == 0x8002)
            saved.ram.assign(data.begin() + 2, data.end());
    }
    saved.ok = saved.registers.size() == 8 && saved.ram.size() == 0x8000;
    return saved;
}

uint32_t Written(const Saved& s) { return s.ram[0x74] | s.ram[0x75] << 8; }
bool Done(const Saved& s) { return s.ram[0x76] == 0xD0; }

}  // namespace

// A state saved at exit half-way through a run, restored at start-up in a new
// process: the program goes on from where it was (the start-up reset does not
// restart it) and ends exactly as the uninterrupted run.
TEST(SaveState, RestoredProcessEndsLikeTheUninterruptedOne)
{
    TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir / "roms"));
    std::filesystem::copy_file(OMBRIX_FIXTURE_DIR "/uef_snapshot.bin", dir / "roms/os.rom");
    std::filesystem::copy_file(OMBRIX_FIXTURE_DIR "/uef_snapshot.bin", dir / "roms/basic.rom");
    dir.Write("ombrix.cfg", "");

    // The first exit that falls in the pseudo-random fill.
    Saved half;
    for (int frames : {4, 8, 16, 32, 64, 128}) {
        ASSERT_EQ(RunOmbrix(dir, "--frames " + std::to_string(frames) + " --save-state " + (dir / "half.uef")), 0);
        half = ReadSnapshot(dir / "half.uef");
        ASSERT_TRUE(half.ok);
        if (frames == 4 && half.ram[0x77] == 0 && half.ram[0x3000] == 0)
            GTEST_SKIP() << "the machine does not run the program yet";
        if (half.ram[0x77] == 1 && Written(half) > 0)
            break;
    }
    ASSERT_GT(Written(half), 0u);
    ASSERT_FALSE(Done(half));

    ASSERT_EQ(RunOmbrix(dir, "--frames 1 --save-state " + (dir / "next.uef") + " " + (dir / "half.uef")), 0);
    Saved next = ReadSnapshot(dir / "next.uef");
    ASSERT_TRUE(next.ok);
    EXPECT_GT(Written(next), Written(half));

    ASSERT_EQ(RunOmbrix(dir, "--frames 1000 --save-state " + (dir / "whole.uef")), 0);
    ASSERT_EQ(RunOmbrix(dir, "--frames 1000 --save-state " + (dir / "resumed.uef") + " " + (dir / "half.uef")), 0);
    Saved whole = ReadSnapshot(dir / "whole.uef");
    Saved resumed = ReadSnapshot(dir / "resumed.uef");
    ASSERT_TRUE(whole.ok && resumed.ok);
    EXPECT_TRUE(Done(whole));
    EXPECT_TRUE(whole.ram == resumed.ram);
    // The same registers; of P, B and bit 5 are no flags and restoring sets them.
    whole.registers[2] &= 0xCF;
    resumed.registers[2] &= 0xCF;
    EXPECT_EQ(whole.registers, resumed.registers);
}

namespace {

// A UEF file's bytes, uncompressed.
std::string Inflated(const std::string& path)
{
    std::string bytes;
    gzFile in = gzopen(path.c_str(), "rb");
    if (!in)
        return bytes;
    char buffer[4096];
    int n;
    while ((n = gzread(in, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, size_t(n));
    gzclose(in);
    return bytes;
}

}  // namespace

// A snapshot cut short, plain or compressed, wherever the cut falls, is
// refused with a message and restores nothing: the run saves the very state
// of a run given no file. Refused, it ends like a file that cannot be opened.
TEST(SaveState, ACutSnapshotIsRefusedWholeWithAMessage)
{
    TempDir dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir / "roms"));
    std::filesystem::copy_file(OMBRIX_FIXTURE_DIR "/uef_snapshot.bin", dir / "roms/os.rom");
    std::filesystem::copy_file(OMBRIX_FIXTURE_DIR "/uef_snapshot.bin", dir / "roms/basic.rom");
    dir.Write("ombrix.cfg", "");
    auto run = [&](const std::string& arguments) {
        return RunOmbrixCapturing("--headless --config " + ShellQuote(dir / "ombrix.cfg") + " --rom-path " +
                                  ShellQuote(dir / "roms") + " " + arguments);
    };
    ASSERT_EQ(run("--frames 40 --save-state " + ShellQuote(dir / "good.uef")).status, 0);
    const std::string compressed = TempDir::Read(dir / "good.uef");
    const std::string plain = Inflated(dir / "good.uef");
    ASSERT_GT(plain.size(), 0x8000u);
    ASSERT_NE(compressed, plain);  // the program saves compressed

    ASSERT_EQ(run("--frames 3 --save-state " + ShellQuote(dir / "fresh.uef")).status, 0);
    const std::string fresh = Inflated(dir / "fresh.uef");
    // The whole snapshot does restore (so the comparisons below mean something).
    ASSERT_EQ(run("--frames 3 --save-state " + ShellQuote(dir / "restored.uef") + " " + ShellQuote(dir / "good.uef"))
                  .status,
              0);
    ASSERT_NE(Inflated(dir / "restored.uef"), fresh);

    const int absentStatus = run("--frames 3 " + ShellQuote(dir / "absent.uef")).status;
    struct Cut {
        const char* what;
        std::string bytes;
        const char* message = "cut.uef refused, nothing of it restored: its ";
    };
    // Before any state chunk the file is no snapshot at all.
    std::vector<Cut> cuts{{"plain", plain.substr(0, 40), "cut.uef: not a tape, disc or snapshot"}};
    // Inside the processor chunk, inside the memory, before the ULA chunk,
    // inside the machine's own chunks at the end.
    for (size_t n : {size_t(52), size_t(70), size_t(20000), size_t(32850), plain.size() - 10})
        cuts.push_back({"plain", plain.substr(0, n)});
    for (size_t n : {compressed.size() / 4, compressed.size() / 2, compressed.size() * 3 / 4})
        cuts.push_back({"compressed", compressed.substr(0, n)});
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(std::string(cut.what) + " cut at " + std::to_string(cut.bytes.size()));
        dir.Write("cut.uef", cut.bytes);
        ProgramOutput out = run("--frames 3 --save-state " + ShellQuote(dir / "after.uef") + " " +
                                ShellQuote(dir / "cut.uef"));
        EXPECT_EQ(out.status, absentStatus) << out.text;
        EXPECT_NE(out.text.find(cut.message), std::string::npos) << out.text;
        EXPECT_EQ(out.text.find("ombrix: "), out.text.rfind("ombrix: ")) << "one message:\n" << out.text;
        EXPECT_TRUE(Inflated(dir / "after.uef") == fresh);
    }
}
