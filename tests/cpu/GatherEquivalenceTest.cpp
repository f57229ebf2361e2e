// Video words gathered by catch-up must be those that copying one word per
// cycle gives. A reference copies words[gatherSource[k]] itself after every
// single cycle (the machine run in slices of one cycle, so that it sees the
// memory and the lists as they stand at that cycle); the machine running in
// its usual slices must leave the very same target, frame after frame,
// under a random program that writes screen memory and changes the mode,
// the screen start and the palette at random cycles. Compared are the words
// of the displayed cycles, the only ones the Display reads (and so the only
// ones the processor is asked to copy).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "display/Display.h"
#include "fixtures/MachineHarness.h"

namespace {

constexpr int FRAMES = 8;

// Stands in for the TapeDeck (component 3): in reference mode it asks for
// slices of one cycle and gathers the word of each; otherwise it stays out
// of the way. At every frame end it keeps the frame's target as the
// Display's list has it gathered by the processor, and its own.
class Recorder final : public Component {
public:
    Recorder(Machine& m, bool reference) : machine(m), perCycle(reference), own(FRAME_CYCLES) {}

    int Attach(Machine*, int) override { return 1; }
    bool Write(uint32_t, uint32_t, uint8_t, uint32_t) override { return false; }
    bool Read(uint32_t, uint32_t, uint8_t&, uint32_t&) override { return false; }
    bool Notify(uint32_t, void*, uint32_t) override { return false; }
    uint32_t Run(uint32_t cycles, uint8_t) override
    {
        const Cpu& cpu = machine.GetCpu();
        // The cycle that just ended (the Display has already run for it).
        const uint32_t k = (cpu.Bus().framePosition + FRAME_CYCLES - 1) % FRAME_CYCLES;
        if (perCycle && cycles == 1)
            own[k] = cpu.StoreWords()[machine.GetDisplay().Lists().gatherSource[k]];
        if (cycles > 0 && cpu.Bus().framePosition == 0) {
            const uint32_t* target = machine.GetDisplay().GatherTarget();
            gathered.emplace_back(target, target + FRAME_CYCLES);
            if (perCycle)
                reference.push_back(own);
        }
        return perCycle ? 1 : FRAME_CYCLES;
    }

    std::vector<std::vector<uint32_t>> gathered, reference;

private:
    Machine& machine;
    bool perCycle;
    std::vector<uint32_t> own;
};

// The frames the processor gathered, and with one-cycle slices the
// reference's frames too.
void RunRandomProgram(uint16_t seed, bool multiplexed, bool perCycle, Recorder*& out,
                      std::unique_ptr<Recorder>& keep, std::vector<std::vector<uint32_t>>& gathered,
                      std::vector<std::vector<uint32_t>>& reference)
{
    std::string image = TempDir::Read(OMBRIX_FIXTURE_DIR "/gather_random.bin");
    ASSERT_EQ(image.size(), 0x4000u);
    image[0x3FF8] = char(seed & 0xFF);
    image[0x3FF9] = char(seed >> 8);
    RomFolder roms;
    roms.Add("os.rom", image);
    roms.Add("basic.rom", TempDir::Read(std::string(OMBRIX_ROM_DIR) + "/basic.rom"));
    MachineHarness h(Settings{}, roms.path);
    Machine& machine = h.GetMachine();
    keep = std::make_unique<Recorder>(machine, perCycle);
    out = keep.get();
    machine.SubstituteComponent(3, keep.get());
    machine.Configure(Settings{});
    Display& display = machine.GetDisplay();
    if (multiplexed)
        display.SetDisplayFlags(display.GetDisplayFlags() | 4);
    h.Reset();
    // Memory with companions of its own, for the program to move about.
    std::mt19937 random(seed);
    for (uint32_t a = 0x0200; a < 0x8000; ++a)
        h.GetCpu().PokeMemory(0xFFFF, a, uint8_t(random()), random());
    h.RunFrames(FRAMES);
    gathered = keep->gathered;
    reference = keep->reference;
    machine.SubstituteComponent(3, nullptr);
}

}  // namespace

TEST(GatherEquivalence, CatchUpGathersWhatCopyingEveryCycleGathers)
{
    struct Case {
        uint16_t seed;
        bool multiplexed;
    } cases[] = {{0x1234, false}, {0xBEEF, false}, {0x0F0F, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed) + (c.multiplexed ? ", multiplexed" : ""));
        Recorder* recorder = nullptr;
        std::unique_ptr<Recorder> keep;
        std::vector<std::vector<uint32_t>> sliced, unused, perCycle, reference;
        RunRandomProgram(c.seed, c.multiplexed, false, recorder, keep, sliced, unused);
        RunRandomProgram(c.seed, c.multiplexed, true, recorder, keep, perCycle, reference);
        ASSERT_GE(reference.size(), size_t(FRAMES - 1));
        ASSERT_EQ(sliced.size(), perCycle.size());
        for (size_t f = 0; f < reference.size(); ++f) {
            size_t differ = 0;
            for (uint32_t k = GatherList::TOP_CYCLES; k < FRAME_CYCLES; ++k)
                if (k % 128 < 80)
                    differ += sliced[f][k] != reference[f][k] || perCycle[f][k] != reference[f][k];
            EXPECT_EQ(differ, 0u) << "frame " << f;
        }
    }
}
