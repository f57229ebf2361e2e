// Video words gathered by catch-up must be those that copying one word per
// cycle gives. A reference copies words[gatherSource[k]] itself after every
// single cycle (the machine run in slices of one cycle, so that it sees the
// memory and the lists as they stand at that cycle); the machine running in
// its usual slices must leave the very same target, frame after frame,
// under a random program that writes screen memory and changes the mode,
// the screen start and the palette at random cycles, with still spells in
// between (whole frames without a change, where the processor copies
// nothing, and then a change in a frame that has no other). Compared are the words
// the Display reads (and so the only ones the processor is asked to copy):
// of the displayed cycles of lines that are not blank, and in modes 4-6 of
// the even ones, as the lines' steps stand at each cycle.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "display/Display.h"
#include "fixtures/MachineHarness.h"

namespace {

constexpr int FRAMES = 12;

// Stands in for the TapeDeck (component 3): in reference mode it asks for
// slices of one cycle and gathers the word of each; in synchronising mode
// it ends a slice a few cycles before each frame's end (a different number
// each frame) and brings the processor to an instruction boundary there, as
// a snapshot or the tape does, which runs it across the frame's end;
// otherwise it stays out of the way. At every frame end it keeps the frame's
// target as the Display's list has it gathered by the processor, and its own.
enum class Slicing { Usual, PerCycle, SynchroniseNearFrameEnds };

class Recorder final : public Component {
public:
    Recorder(Machine& m, Slicing s) : machine(m), slicing(s), own(FRAME_CYCLES) {}

    int Attach(Machine*, int) override { return 1; }
    bool Write(uint32_t, uint32_t, uint8_t, uint32_t) override { return false; }
    bool Read(uint32_t, uint32_t, uint8_t&, uint32_t&) override { return false; }
    bool Notify(const Message&, uint32_t) override { return false; }
    uint32_t Run(uint32_t cycles, uint8_t) override
    {
        Cpu& cpu = machine.GetCpu();
        // The machine's frame position at the end of this slice.
        const uint32_t position = (machine.time + cycles) % FRAME_CYCLES;
        // The cycle that just ended (the Display has already run for it).
        const uint32_t k = (position + FRAME_CYCLES - 1) % FRAME_CYCLES;
        if (slicing == Slicing::PerCycle && cycles == 1) {
            const GatherList& lists = machine.GetDisplay().Lists();
            own[k] = cpu.StoreWords()[lists.gatherSource[k]];
            ownRead[k] = Read(lists.lines, k);
        }
        if (cycles > 0 && position == 0) {
            const uint32_t* target = machine.GetDisplay().GatherTarget();
            gathered.emplace_back(target, target + FRAME_CYCLES);
            if (slicing == Slicing::PerCycle) {
                reference.push_back(own);
                read.push_back(ownRead);
            }
        }
        if (slicing == Slicing::PerCycle)
            return 1;
        if (slicing == Slicing::Usual)
            return FRAME_CYCLES;
        const uint32_t stop = FRAME_CYCLES - 1 - gathered.size() % 7;
        if (position == stop) {
            clocksMet = clocksMet && cpu.Bus().CycleCount() == machine.time + cycles &&
                        cpu.Bus().framePosition == position;
            cpu.FinishCurrentInstruction();
        }
        return position < stop ? stop - position : FRAME_CYCLES;
    }

    std::vector<std::vector<uint32_t>> gathered, reference;
    // For each reference frame, whether the Display reads the word of each
    // cycle, as the lines' steps stood at that cycle.
    std::vector<std::vector<bool>> read;
    bool clocksMet = true;

private:
    // Whether the Display reads the word of frame cycle k, by the steps of
    // its lines: only those words are gathered.
    static bool Read(const GatherLine* lines, uint32_t k)
    {
        if (k < GatherList::TOP_CYCLES || k % 128 >= 80)
            return false;
        const uint8_t step = lines[(k - GatherList::TOP_CYCLES) / 128].step;
        return step == 1 || (step == 2 && k % 2 == 0);
    }

    Machine& machine;
    Slicing slicing;
    std::vector<uint32_t> own;
    std::vector<bool> ownRead = std::vector<bool>(FRAME_CYCLES);
};

// The frames the processor gathered, and with one-cycle slices the
// reference's frames too.
void RunRandomProgram(uint16_t seed, bool multiplexed, Slicing slicing, Recorder*& out,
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
    keep = std::make_unique<Recorder>(machine, slicing);
    out = keep.get();
    machine.SubstituteComponent(3, keep.get());
    machine.Configure(Settings{});
    Display& display = machine.GetDisplay();
    if (multiplexed)
        display.SetMultiplexRequested(true);
    h.Reset();
    // Memory with companions of its own, for the program to move about.
    std::mt19937 random(seed);
    for (uint32_t a = 0x0200; a < 0x8000; ++a)
        h.GetCpu().PokeMemory(0xFFFF, a, uint8_t(random()), random());
    h.RunFrames(FRAMES);
    EXPECT_TRUE(keep->clocksMet) << "the processor's clocks meet the machine's before each Synchronise";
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
        RunRandomProgram(c.seed, c.multiplexed, Slicing::Usual, recorder, keep, sliced, unused);
        RunRandomProgram(c.seed, c.multiplexed, Slicing::PerCycle, recorder, keep, perCycle, reference);
        ASSERT_GE(reference.size(), size_t(FRAMES - 1));
        ASSERT_EQ(sliced.size(), perCycle.size());
        for (size_t f = 0; f < reference.size(); ++f) {
            size_t differ = 0;
            for (uint32_t k = GatherList::TOP_CYCLES; k < FRAME_CYCLES; ++k)
                if (keep->read[f][k])
                    differ += sliced[f][k] != reference[f][k] || perCycle[f][k] != reference[f][k];
            EXPECT_EQ(differ, 0u) << "frame " << f;
        }
    }
}

// A snapshot or the tape may bring the processor to an instruction boundary
// a few cycles before a frame's end, which runs it across the end: the words
// of every frame must still be those of their cycles.
TEST(GatherEquivalence, SynchronisingJustBeforeFrameEndsGathersWhatCopyingEveryCycleGathers)
{
    Recorder* recorder = nullptr;
    std::unique_ptr<Recorder> keep;
    std::vector<std::vector<uint32_t>> synchronised, unused, perCycle, reference;
    RunRandomProgram(0x1234, false, Slicing::SynchroniseNearFrameEnds, recorder, keep, synchronised, unused);
    RunRandomProgram(0x1234, false, Slicing::PerCycle, recorder, keep, perCycle, reference);
    ASSERT_GE(reference.size(), size_t(FRAMES - 1));
    ASSERT_EQ(synchronised.size(), perCycle.size());
    for (size_t f = 0; f < reference.size(); ++f) {
        size_t differ = 0;
        for (uint32_t k = GatherList::TOP_CYCLES; k < FRAME_CYCLES; ++k)
            differ += keep->read[f][k] && synchronised[f][k] != reference[f][k];
        EXPECT_EQ(differ, 0u) << "frame " << f;
    }
}
