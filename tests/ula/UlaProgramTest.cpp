// The ULA seen by 6502 code: the fixture OS (ula_os.s) records what its
// register accesses saw, and counts in a loop whose speed shows the memory
// timing of each SloggerMRB mode.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sys/wait.h>

#include "fixtures/MachineHarness.h"
#include "uef/UefFixtures.h"

namespace {

constexpr uint16_t RESULTS = 0x0200;
constexpr uint16_t COUNT = 0x0080;

std::unique_ptr<MachineHarness> Boot(const RomFolder& roms, Settings settings = Settings{})
{
    auto h = std::make_unique<MachineHarness>(settings, roms.path);
    h->Reset();
    h->RunFrames(2);
    return h;
}

uint32_t Count(MachineHarness& h) { return h.Peek(COUNT) | h.Peek(COUNT + 1) << 8; }

class UlaProgram : public ::testing::Test {
protected:
    UlaProgram()
    {
        roms.AddFixture("os.rom", "ula_os");
        roms.AddFixture("os300.rom", "ula_os");
        roms.AddFixture("basic.rom", "ula_basic");
    }
    RomFolder roms;
};

struct Output {
    int status = -1;
    std::string text;
};

Output RunOmbrix(const std::string& romFolder, const std::string& config)
{
    std::string command = "timeout 60 " + std::string(OMBRIX_BINARY) + " --headless --frames 25 --config " +
                          config + " --rom-path " + romFolder + " 2>&1";
    Output out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return out;
    char buffer[256];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        out.text.append(buffer, n);
    int status = pclose(pipe);
    if (WIFEXITED(status))
        out.status = WEXITSTATUS(status);
    return out;
}

size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

}  // namespace

// Status reads, the paging lock, a writable sideways slot, the keyboard
// page and a lost write to BASIC, as the program saw them.
TEST_F(UlaProgram, RegistersAsTheProgramSeesThem)
{
    const struct {
        bool discRoms;
        uint8_t slot3, slot3Write;
    } cases[] = {
        {false, 0x80, 0x80},  // slot 3 empty: the floating bus, read-only
        {true, 'D', 0x5A},  // the DFS image: sideways RAM
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.discRoms);
        RomFolder folder;
        folder.AddFixture("os.rom", "ula_os");
        folder.AddFixture("basic.rom", "ula_basic");
        folder.Add("DFSE00r3.rom", RomFolder::Image("DFS"));
        folder.Add("adfs.rom", RomFolder::Image("ADFS"));
        Settings settings;
        settings.Plus3 = c.discRoms;
        auto h = Boot(folder, settings);
        ASSERT_EQ(h->Peek(RESULTS + 7), 0xFF) << "the program did not finish";
        // The display-end bit (2) may be up already: the Display's first
        // Run ends a frame.
        EXPECT_EQ(h->Peek(RESULTS + 0) & 0xFB, 0x82);
        EXPECT_EQ(h->Peek(RESULTS + 1) & 0xFB, 0x80);
        EXPECT_EQ(h->Peek(RESULTS + 2), 'B');
        EXPECT_EQ(h->Peek(RESULTS + 3), c.slot3);
        EXPECT_EQ(h->Peek(RESULTS + 4), c.slot3Write);
        EXPECT_EQ(h->Peek(RESULTS + 5), 0x80);  // no key down; the upper lines float
        EXPECT_EQ(h->Peek(RESULTS + 6), 'A');
        EXPECT_EQ(h->GetUla().RomPage(), 10);
        EXPECT_EQ(h->GetMachine().CurrentIoMapIndex(), 0);
        EXPECT_TRUE(h->Events().empty());
    }
}

// One pass of the counting loop is two ROM fetches, three zero-page
// accesses and a taken branch (three ROM cycles): 8 cycles at 2 MHz, 10 when
// the RAM is at 1 MHz (the first RAM access lands on an odd cycle and takes
// one; the other two take two each).
TEST_F(UlaProgram, LoopSpeedFollowsTheMemoryMode)
{
    const struct {
        int mode;
        uint32_t cyclesPerPass;
    } cases[] = {{0, 10}, {1, 8}, {2, 8}, {3, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Settings settings;
        settings.SloggerMRB = c.mode;
        auto h = Boot(roms, settings);
        uint32_t before = Count(*h);
        h->RunFrames(4);
        uint32_t passes = (Count(*h) - before) & 0xFFFF;
        // Every 256th pass also carries into the high byte (about 0.4% more).
        double expected = 4.0 * FRAME_CYCLES / c.cyclesPerPass;
        EXPECT_NEAR(passes, expected, expected * 0.006) << passes;
    }
}

// Without its OS or BASIC image the program shows one fatal message and
// ends with status 1.
TEST_F(UlaProgram, MissingImageIsFatal)
{
    const struct {
        std::vector<const char*> present;
        const char* message;  // null: runs normally
    } cases[] = {
        {{}, "Unable to load OS ROM and BASIC ROM\n"},
        {{"os.rom"}, "Unable to load BASIC ROM\n"},
        {{"basic.rom"}, "Unable to load OS ROM\n"},
        {{"os.rom", "basic.rom"}, nullptr},
    };
    for (const auto& c : cases) {
        RomFolder folder;
        for (const char* name : c.present)
            folder.Add(name, TempDir::Read(roms / name));
        TempDir configDir;
        Output out = RunOmbrix(folder.path, configDir / "ombrix.cfg");
        SCOPED_TRACE(out.text);
        if (!c.message) {
            EXPECT_EQ(out.status, 0);
            EXPECT_EQ(Occurrences(out.text, "Ombrix: Fatal Error"), 0u);
            continue;
        }
        EXPECT_EQ(out.status, 1);
        EXPECT_EQ(Occurrences(out.text, "Ombrix: Fatal Error\n"), 1u);
        EXPECT_EQ(Occurrences(out.text, "Unable to load"), 1u);
        size_t caption = out.text.find("Ombrix: Fatal Error\n");
        EXPECT_EQ(out.text.find(c.message), caption + std::strlen("Ombrix: Fatal Error\n"));
        // The fatal message says where it looked and how to look elsewhere.
        EXPECT_NE(out.text.find("no such file"), std::string::npos);
        EXPECT_NE(out.text.find("ROM folder searched: " + folder.path + "\n"), std::string::npos);
        EXPECT_NE(out.text.find("--rom-path"), std::string::npos);
        EXPECT_NE(out.text.find("ROMPath"), std::string::npos);
    }
}

// An empty OS image or a gzip stream cut short is a failed load; a short
// image (some are 8 KB) loads, with a warning naming it and its size, and so
// does a long one (its first 16 KB).
TEST_F(UlaProgram, DamagedImagesFailAndShortOnesWarn)
{
    std::string os = TempDir::Read(roms / "os.rom");
    TempDir scratch;
    ASSERT_TRUE(WriteGzip(scratch / "os.gz", Bytes(os.begin(), os.end())));
    std::string packed = TempDir::Read(scratch / "os.gz");
    std::string badCheck = packed;
    badCheck[badCheck.size() - 8] ^= 1;  // the CRC-32 of the trailer
    const struct {
        const char* name;
        std::string image;
        const char* says;
        int status;
    } cases[] = {
        {"empty", "", "os.rom: is empty", 1},
        {"gzip cut short", packed.substr(0, packed.size() / 2), "os.rom: damaged gzip data", 1},
        {"gzip with a wrong check value", badCheck, "os.rom: damaged gzip data", 1},
        {"one byte", "\x60", "os.rom holds 1 bytes, less than the 16384", 0},
        {"8 KB", os.substr(0, 8192), "os.rom holds 8192 bytes, less than the 16384", 0},
        {"32 KB", os + os, "os.rom holds more than the 16384 bytes of a ROM image; only its first 16384 are used", 0},
        {"whole, compressed", packed, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RomFolder folder;
        folder.Add("os.rom", c.image);
        folder.Add("basic.rom", TempDir::Read(roms / "basic.rom"));
        TempDir configDir;
        Output out = RunOmbrix(folder.path, configDir / "ombrix.cfg");
        SCOPED_TRACE(out.text);
        EXPECT_EQ(out.status, c.status);
        if (c.says)
            EXPECT_NE(out.text.find(c.says), std::string::npos);
        else
            EXPECT_EQ(out.text.find("os.rom"), std::string::npos);
        EXPECT_EQ(Occurrences(out.text, "Unable to load OS ROM\n"), c.status == 1 ? 1u : 0u);
    }
}

// A loop in RAM against the screen fetch. Mode 3 holds the processor on
// 200 of the 256 lines mode 0 holds it on (8 lines of each of its 25
// character rows), so it loses 200/256 of the passes mode 0 loses against
// mode 6, whose fetch never holds it. Published stopwatch timings of the real
// machine for a loop of 10 s on a 2 MHz BBC Micro: 43 s in modes 0-2, 34 s in
// mode 3, 20 s in modes 4-6, that is 0.79 and 0.465 of mode 0. Ours come to
// 0.81 and 0.49: on a line it fetches in modes 0-3 the processor makes 24 RAM
// accesses, in the 24 us the fetch leaves it.
// Counted in passes of the loop over whole frames of emulated time.
TEST(UlaProgramTiming, RamLoopSpeedFollowsTheScreenMode)
{
    auto passesPerFrame = [](int screenMode) {
        RomFolder roms;
        std::string image = TempDir::Read(std::string(OMBRIX_FIXTURE_DIR) + "/screen_loop.bin");
        if (image.size() != 0x4000)
            return 0.0;
        image[0x3FF0] = char(screenMode);
        roms.Add("os.rom", image);
        roms.Add("basic.rom", RomFolder::Image("B"));
        MachineHarness h(Settings{}, roms.path);
        h.Reset();
        h.RunFrames(2);
        uint32_t before = Count(h);
        h.RunFrames(20);  // under 65536 passes in every mode
        return double((Count(h) - before) & 0xFFFF) / 20;
    };
    double mode0 = passesPerFrame(0), mode3 = passesPerFrame(3), mode6 = passesPerFrame(6);
    ASSERT_GT(mode0, 0);
    EXPECT_NEAR((mode6 - mode3) / (mode6 - mode0), 200.0 / 256, 0.005);
    EXPECT_NEAR(mode0 / mode3, 0.79, 0.03);
    EXPECT_NEAR(mode0 / mode6, 0.47, 0.02);
    EXPECT_NEAR(passesPerFrame(2), mode0, 0.5) << "modes 0-2 time alike";
    EXPECT_NEAR(passesPerFrame(4), mode6, 0.5) << "modes 4-6 time alike";
}
