// A tape playing at normal speed: the run loop's slices run from one event
// the machine can tell (an interrupt raised, a state chunk) to the next,
// passing the bits between unseen. The same load with every event ending a
// slice is the reference: each frame's picture, the sound, every interrupt
// with its time, snapshots saved on the way and the machine at the end must
// be the same. The loads are typed while the tape plays, so that slices
// run both ways in one load (keys to play end a slice at every event).
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/MachineHarness.h"
#include "fixtures/RealRoms.h"
#include "host/SnapshotFiles.h"
#include "tape/TapeDeck.h"
#include "tape/TestTape.h"
#include "ula/SoundGenerator.h"

using namespace testtape;

namespace {

uint64_t Hash(const void* data, size_t bytes, uint64_t h = 0xCBF29CE484222325u)
{
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t k = 0; k < bytes; ++k)
        h = (h ^ p[k]) * 0x100000001B3u;
    return h;
}

// Every interrupt line change and its time, and every sample, hashed.
class Witness final : public MachineObserver, public SampleSink {
public:
    void InterruptLine(bool asserted, uint32_t time) override
    {
        const uint32_t entry[2] = {asserted, time};
        interrupts = Hash(entry, sizeof entry, interrupts);
        ++lineCalls;
    }
    void TakeSamples(const uint8_t* samples, uint32_t count) override { sound = Hash(samples, count, sound); }
    uint64_t interrupts = 0, sound = 0, lineCalls = 0;
};

struct Outcome {
    uint64_t frames = 0, sound = 0, interrupts = 0, lineCalls = 0, snapshots = 0;
    std::vector<uint8_t> memory;
    CpuRegisters registers;
    uint32_t cycles = 0;
    uint64_t longSlices = 0;
};

struct Load {
    const char* name;
    std::string roms;
    std::vector<File> files;
    std::vector<const char*> typed;  // one line typed at each of `typedAt`
    std::vector<int> typedAt;
    int frames;
};

// The tape is the same file for both runs, as a snapshot names it.
Outcome Play(const Load& load, const TempDir& dir, bool longSlices)
{
    const std::string tape = dir / "tape.uef";
    Settings settings;
    settings.SetTapeSpeed(Settings::TapeSpeed::Accelerated);
    settings.Autoload = false;
    settings.Plus3 = false;
    MachineHarness h(settings, load.roms);
    Machine& m = h.GetMachine();
    Witness witness;
    m.SetObserver(&witness);
    m.GetDisplay().SetDrawEveryFrame(true);
    SoundGenerator& sound = h.GetUla().Sound();
    sound.RenderFromEmulation();
    sound.SetSampleSink(&witness);
    m.GetTapeDeck().SetLongSlices(longSlices);
    h.Reset();
    EXPECT_TRUE(m.OpenMedia(tape.c_str()));

    Outcome out;
    out.frames = out.snapshots = 0xCBF29CE484222325u;
    size_t next = 0;
    for (int f = 0; f < load.frames; ++f) {
        if (next < load.typed.size() && f == load.typedAt[next]) {
            h.GetUla().BeginKeySequence();
            h.GetUla().TypeText(load.typed[next++]);
        }
        h.RunFrames(1);
        SDL_Surface* screen = h.Video().Screen();
        if (screen)
            out.frames = Hash(screen->pixels, size_t(screen->pitch) * screen->h, out.frames);
        if (f % 97 == 50) {
            const std::string state = dir / "state.uef";
            EXPECT_TRUE(SaveSnapshot(m, state.c_str()));
            const std::string bytes = TempDir::Read(state);
            out.snapshots = Hash(bytes.data(), bytes.size(), out.snapshots);
        }
    }
    sound.SetSampleSink(nullptr);
    m.SetObserver(nullptr);
    for (uint32_t a = 0; a < 0x8000; ++a)
        out.memory.push_back(h.Peek(uint16_t(a)));
    h.GetCpu().GetRegisters(out.registers);
    out.cycles = h.GetCpu().Bus().CycleCount();
    out.sound = witness.sound;
    out.interrupts = witness.interrupts;
    out.lineCalls = witness.lineCalls;
    out.longSlices = m.GetTapeDeck().LongSlicesRun();
    return out;
}

void ExpectSameLoad(const Load& load)
{
    SCOPED_TRACE(load.name);
    TempDir dir;
    WriteBytes(dir / "tape.uef", UefImage(TapeChunks(load.files)));
    const Outcome reference = Play(load, dir, false);
    const Outcome out = Play(load, dir, true);
    EXPECT_EQ(reference.longSlices, 0u);
    EXPECT_GT(out.longSlices, 1000u) << "the tape's slices ran from interrupt to interrupt";
    EXPECT_EQ(out.frames, reference.frames) << "pictures";
    EXPECT_EQ(out.sound, reference.sound) << "sound";
    EXPECT_EQ(out.lineCalls, reference.lineCalls) << "interrupt line";
    EXPECT_EQ(out.interrupts, reference.interrupts) << "interrupt line";
    EXPECT_EQ(out.snapshots, reference.snapshots) << "snapshots on the way";
    EXPECT_EQ(out.cycles, reference.cycles);
    EXPECT_EQ(out.registers.PC, reference.registers.PC);
    EXPECT_EQ(out.registers.A, reference.registers.A);
    EXPECT_EQ(out.registers.S, reference.registers.S);
    EXPECT_EQ(out.registers.P, reference.registers.P);
    EXPECT_TRUE(out.memory == reference.memory) << "RAM";
}

}  // namespace

// The loader ROM of the tape tests, which plays the tape interrupt-driven.
// It reads RETURN twice and then no key: the last typed step waits unseen
// for as long as a step may (every event ends a slice meanwhile), and the
// rest of the load runs on in long slices.
TEST(TapeSlices, ALoadComesOutTheSameAsWithASliceAtEveryEvent)
{
    RomFolder roms;
    roms.AddFixture("os.rom", "tape_loader");
    roms.Add("basic.rom", RomFolder::Image(""));
    const std::string bin = TempDir::Read(std::string(OMBRIX_FIXTURE_DIR) + "/tape_program.bin");
    Bytes program(bin.begin(), bin.end());
    const Bytes more = Pattern(2600, 1);
    program.insert(program.end(), more.begin(), more.end());
    ExpectSameLoad({"the loader ROM", roms.path, {{"PROGRAM", 0x2000, 0x2000, program}}, {"*TAPE\r*RUN\r"}, {3}, 1500});
}

// Acorn's operating system loading two files with *LOAD, a line typed while
// the first loads.
TEST(TapeSlices, TheRealOperatingSystemsLoadComesOutTheSame)
{
    REQUIRE_REAL_ROM("basic.rom");
    ExpectSameLoad({"the real operating system",
                    RealRomFolder(),
                    {{"F1", 0x3000, 0x3000, Pattern(900, 1)}, {"F2", 0x3000, 0x3000, Pattern(400, 2)}},
                    {"*LOAD F1\r*LOAD F2\r", "P."},
                    {150, 400},
                    1100});
}
