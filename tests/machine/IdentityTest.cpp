// Deterministic headless runs must give the same frames, sound and saved
// state bit for bit from one build to the next: a change made for speed may
// not move a single cycle. Each run's pictures (every frame drawn), its WAV
// recording and its saved state are hashed and compared with the hashes
// recorded when the run was known to be right.
//
// A change that alters timing on purpose re-records the table, in a commit
// of its own that says why. On a mismatch the test prints the run's line of
// the table as it now stands.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "display/Display.h"
#include "fixtures/MachineHarness.h"
#include "fixtures/PlainMemory.h"
#include "host/SnapshotFiles.h"
#include "host/VideoOutput.h"
#include "host/WavRecorder.h"
#include "ula/SoundGenerator.h"

namespace {

// 64-bit FNV-1a over 8-byte words (then the odd bytes), folded into h.
uint64_t Hash(const void* data, size_t bytes, uint64_t h = 0xCBF29CE484222325u)
{
    const auto* p = static_cast<const uint8_t*>(data);
    size_t k = 0;
    for (; k + 8 <= bytes; k += 8) {
        uint64_t w;
        std::memcpy(&w, p + k, 8);
        h = (h ^ w) * 0x100000001B3u;
    }
    for (; k < bytes; ++k)
        h = (h ^ p[k]) * 0x100000001B3u;
    return h;
}

uint64_t HashFile(const std::string& path)
{
    std::string bytes = TempDir::Read(path);
    return Hash(bytes.data(), bytes.size());
}

// The window's pixels, as the program shows the frame.
uint64_t HashPicture(VideoOutput& video, uint64_t h)
{
    SDL_Surface* screen = video.Screen();
    if (!screen)
        return h;
    return Hash(screen->pixels, size_t(screen->pitch) * screen->h, h);
}

struct Hashes {
    uint64_t frames = 0, sound = 0, state = 0;
};

struct RunSpec {
    const char* name;
    const char* osRom;  // a fixture, or null for the free OS ROM
    int frames;
    const char* restoreFrom = nullptr;  // a snapshot opened after the start-up reset
};

// Runs the machine headless for `run.frames` frames, recording its sound,
// drawing and hashing every frame, and saves its state at the end.
Hashes RunMachine(const RunSpec& run, const TempDir& dir)
{
    RomFolder roms;
    roms.AddStartUpRoms(run.osRom);
    MachineHarness h(Settings{}, roms.path);
    Machine& machine = h.GetMachine();
    Display& display = machine.GetDisplay();
    display.SetDrawEveryFrame(true);
    SoundGenerator& sound = h.GetUla().Sound();
    sound.RenderFromEmulation();
    std::string wav = dir / (std::string(run.name) + ".wav");
    WavRecorder recorder;
    EXPECT_TRUE(recorder.Open(wav.c_str(), sound.Rate()));
    sound.SetSampleSink(&recorder);
    h.Reset();
    if (run.restoreFrom) {
        EXPECT_TRUE(machine.OpenMedia((dir / run.restoreFrom).c_str()));
    }
    Hashes hashes;
    hashes.frames = 0xCBF29CE484222325u;
    for (int f = 0; f < run.frames; ++f) {
        h.RunFrames(1);
        hashes.frames = HashPicture(h.Video(), hashes.frames);
    }
    sound.SetSampleSink(nullptr);
    EXPECT_TRUE(recorder.Close());
    hashes.sound = HashFile(wav);
    std::string state = dir / (std::string(run.name) + ".uef");
    EXPECT_TRUE(SaveSnapshot(machine, state.c_str()));
    hashes.state = HashFile(state);
    return hashes;
}

// The self-checking processor program on the core at 1 MHz in slices of 1
// to 13 cycles: its registers, clocks and memory when it is done.
uint64_t RunSelfTest()
{
    std::string image = TempDir::Read(OMBRIX_FIXTURE_DIR "/cpu_selftest.bin");
    if (image.size() != 0x10000)
        return 0;
    uint32_t row[128];
    for (int c = 0; c < 128; ++c)
        row[c] = c % 2 == 0 ? 2 : 1;
    WaitTable table;
    for (const uint32_t*& r : table.rows)
        r = row;
    Machine machine{Settings()};
    Cpu& cpu = machine.GetCpu();
    if (!GivePlainMemory(cpu))
        return 0;
    cpu.LoadStore(0, 0x10000, reinterpret_cast<const uint8_t*>(image.data()), nullptr);
    cpu.SetWaitTable(0, &table, 0x10000);
    cpu.Notify(Message::Reset(), 0);
    uint8_t status = 0;
    for (uint32_t slice = 0; slice < 100000 && status == 0; ++slice) {
        cpu.Run(slice % 13 + 1, 0);
        cpu.PeekMemoryByte(0, 0x200, status);
    }
    CpuRegisters r;
    cpu.GetRegisters(r);
    uint32_t clocks[2] = {cpu.Bus().CycleCount(), cpu.Bus().framePosition};
    uint8_t registers[6] = {r.A, r.X, r.Y, r.S, r.P, uint8_t(r.PC >> 8)};
    uint64_t h = Hash(registers, sizeof registers);
    h = Hash(clocks, sizeof clocks, h);
    return Hash(cpu.StoreWords(), 0x10000 * 5, h);
}

struct Expected {
    RunSpec run;
    Hashes hashes;
};

std::string TableLine(const RunSpec& run, const Hashes& h)
{
    char line[256];
    std::snprintf(line, sizeof line, "{\"%s\", 0x%016" PRIX64 ", 0x%016" PRIX64 ", 0x%016" PRIX64 "}", run.name,
                  h.frames, h.sound, h.state);
    return line;
}

}  // namespace

// The display test pictures, the busy program in two modes, the free ROM's
// start-up screen, and a run restored from a snapshot taken half-way through
// another (opened right after the start-up reset).
TEST(DeterministicRuns, KeepTheirFramesSoundAndStateBitForBit)
{
    const Expected table[] = {
        {{"display_mode0", "display_mode0", 100}, {0xE1F03106BC2B6FAD, 0x1DF40BB0A162AFB5, 0x5E9E3E7E7C145088}},
        {{"display_mode1", "display_mode1", 100}, {0xDC4E84720531571D, 0x1DF40BB0A162AFB5, 0x391F7B2B96BC8781}},
        {{"display_mode2", "display_mode2", 100}, {0x65D058335B5CA64D, 0x1DF40BB0A162AFB5, 0xF68C01665FE40CCB}},
        {{"display_mode3", "display_mode3", 100}, {0x0C9A9BDEE2B70F75, 0x1DF40BB0A162AFB5, 0x46889713309ED851}},
        {{"display_mode4", "display_mode4", 100}, {0xC0645586554CDD85, 0x1DF40BB0A162AFB5, 0xC2939AC825BE4793}},
        {{"display_mode5", "display_mode5", 100}, {0xF2D8237C57C03F55, 0x1DF40BB0A162AFB5, 0x7C298EB8B45F5C7E}},
        {{"display_mode6", "display_mode6", 100}, {0xB616C313DA1702BD, 0x1DF40BB0A162AFB5, 0x56A98275BA72A67C}},
        {{"display_midline", "display_midline", 100}, {0xA39CD4594DF86805, 0x1DF40BB0A162AFB5, 0x432223A94E1A232D}},
        {{"busy_mode6", "busy_mode6", 150}, {0xBAA4A1CB183E1485, 0xF9E86442DF3AAF8F, 0x307A4184C4766973}},
        {{"busy_mode0", "busy_mode0", 150}, {0x2F9E56E9269AF315, 0x7DDA6BF46725C40F, 0x98E7D9CF2E7E512B}},
        {{"free_rom", nullptr, 150}, {0x1B73D40B1C23B79D, 0xD694A5942F23D68F, 0xA47BC48CFFAACF18}},
        {{"restored", "busy_mode6", 75, "busy_mode6_half.uef"}, {0xC39B79BC12100B35, 0xD56363EC3A1742F8, 0x307A4184C4766973}},
    };
    TempDir dir;
    {
        // The snapshot the restored run starts from.
        RunSpec half = {"busy_mode6_half", "busy_mode6", 75};
        RunMachine(half, dir);
    }
    for (const Expected& e : table) {
        SCOPED_TRACE(e.run.name);
        Hashes made = RunMachine(e.run, dir);
        EXPECT_TRUE(made.frames == e.hashes.frames && made.sound == e.hashes.sound && made.state == e.hashes.state)
            << "now " << TableLine(e.run, made);
    }
}

TEST(DeterministicRuns, ProcessorSelfTestEndsInTheSameStateBitForBit)
{
    EXPECT_EQ(RunSelfTest(), 0xC74D25ADCBB2B432U) << std::hex << "now 0x" << RunSelfTest();
}

// Nobody looks at a headless run's frames but the last (a screenshot's):
// only that one is drawn, and its picture is that of drawing them all.
TEST(HeadlessRuns, DrawOnlyTheLastFrameWhichShowsWhatDrawingThemAllShows)
{
    constexpr int FRAMES = 40;
    std::string pictures[2];
    for (bool lastOnly : {false, true}) {
        RomFolder roms;
        roms.AddStartUpRoms("busy_mode6");
        MachineHarness h(Settings{}, roms.path);
        Machine& machine = h.GetMachine();
        Display& display = machine.GetDisplay();
        machine.SetFrameLimit(FRAMES);
        machine.DrawOnlyLastFrame(lastOnly);
        h.Reset();
        h.RunFrames(FRAMES - 1);
        if (lastOnly) {
            EXPECT_EQ(display.LinesDrawnLastFrame(), 0);
        }
        h.RunFrames(1);
        EXPECT_GT(display.LinesDrawnLastFrame(), 0);
        SDL_Surface* screen = h.Video().Screen();
        ASSERT_NE(screen, nullptr);
        pictures[lastOnly].assign(static_cast<const char*>(screen->pixels), size_t(screen->pitch) * screen->h);
    }
    EXPECT_TRUE(pictures[0] == pictures[1]);
}
