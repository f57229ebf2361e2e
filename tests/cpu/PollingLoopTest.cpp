// Polling loops whose passes the processor runs by their timing alone must
// come out exactly as when every pass is run: a program waits in loops of
// many shapes for an interrupt handler that logs where each interrupt came
// in, so the log shows the very instruction every interrupt met. The same
// run with slices of one cycle (no pass fits in a slice, so none is
// repeated) is the reference; the usual slices and slices of random length
// (which end passes anywhere, and recordings in mid-pass) must leave the
// same log, memory, registers and clock. The program runs once with all its
// loops and once with only those whose passes write, so that those are seen
// to be repeated too.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <string>
#include <vector>

#include "fixtures/MachineHarness.h"

namespace {

constexpr int FRAMES = 40;

enum class Slicing { Usual, PerCycle, Random };

// Stands in for the TapeDeck (component 3), to set the length of slices.
// Poking, it also changes memory between slices at fixed times (a slice
// ends at each), as a component may: every other time the byte the loops
// wait on, otherwise the byte the writing loops store to, so that a pass
// found again in the next slice must be seen to be another. Some cycles
// after each poke (a slice ends there too) it notes what the zero page and
// the stack hold, as the slices left them.
class Slicer final : public Component {
public:
    Slicer(Slicing s, bool p) : slicing(s), poking(p) {}
    int Attach(Machine* m, int) override
    {
        machine = m;
        return 1;
    }
    bool Write(uint32_t, uint32_t, uint8_t, uint32_t) override { return false; }
    bool Read(uint32_t, uint32_t, uint8_t&, uint32_t&) override { return false; }
    bool Notify(const Message&, uint32_t) override { return false; }
    uint32_t Run(uint32_t cycles, uint8_t) override
    {
        now += cycles;
        Cpu& cpu = machine->GetCpu();
        if (poking && now == nextPoke) {
            const uint16_t address = ++pokes % 2 ? 0x70 : 0x74;  // FLAG, SCRATCH
            uint8_t byte = 0;
            cpu.PeekMemoryByte(0, address, byte);
            cpu.PokeMemory(0, address, uint8_t(byte + 0x11), 0);
            nextLook = now + 1 + pokes * 373 % 2000;
            nextPoke += POKE_GAP;
        }
        if (poking && now == nextLook) {
            std::vector<uint8_t> low(0x200);
            for (uint16_t a = 0; a < 0x200; ++a)
                cpu.PeekMemoryByte(0, a, low[a]);
            seen.push_back(low);
        }
        uint32_t length = FRAME_CYCLES;
        switch (slicing) {
        case Slicing::PerCycle: length = 1; break;
        case Slicing::Random: length = 1 + random() % 3000; break;
        case Slicing::Usual: break;
        }
        if (!poking)
            return length;
        const uint64_t next = nextLook > now ? std::min(nextLook, nextPoke) : nextPoke;
        return std::min(length, uint32_t(next - now));
    }

    std::vector<std::vector<uint8_t>> seen;

private:
    static constexpr uint64_t POKE_GAP = 7001;
    Slicing slicing;
    bool poking;
    Machine* machine = nullptr;
    std::mt19937 random{7};
    uint64_t now = 0, nextPoke = POKE_GAP, nextLook = 0;
    uint32_t pokes = 0;
};

struct Outcome {
    std::vector<uint8_t> memory;  // RAM, with the handler's log at 0x0400
    CpuRegisters registers;
    uint32_t cycles = 0;
    uint64_t passesRepeated = 0;
    std::vector<std::vector<uint8_t>> seen;  // the low pages at each poke
};

Outcome RunLoops(Slicing slicing, bool writesOnly, bool poking)
{
    RomFolder roms;
    roms.AddFixture("os.rom", "polling_loops");
    roms.Add("basic.rom", TempDir::Read(std::string(OMBRIX_ROM_DIR) + "/basic.rom"));
    MachineHarness h(Settings{}, roms.path);
    Machine& machine = h.GetMachine();
    Slicer slicer(slicing, poking);
    machine.SubstituteComponent(3, &slicer);
    machine.Configure(Settings{});
    h.Reset();
    if (writesOnly)
        h.Poke(0x79, 1);  // before the reset is taken: its code leaves the byte
    h.RunFrames(FRAMES);
    Outcome out;
    for (uint32_t a = 0; a < 0x8000; ++a)
        out.memory.push_back(h.Peek(uint16_t(a)));
    h.GetCpu().GetRegisters(out.registers);
    out.cycles = h.GetCpu().Bus().CycleCount();
    out.passesRepeated = h.GetCpu().PassesRepeated();
    out.seen = slicer.seen;
    machine.SubstituteComponent(3, nullptr);
    return out;
}

}  // namespace

TEST(PollingLoop, RepeatedPassesComeOutAsEveryPassRun)
{
    for (const auto& [writesOnly, poking] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
        SCOPED_TRACE(writesOnly ? "the loops that write" : "every loop");
        SCOPED_TRACE(poking ? "memory changed between slices" : "memory changed by the program alone");
        const Outcome reference = RunLoops(Slicing::PerCycle, writesOnly, poking);
        EXPECT_EQ(reference.passesRepeated, 0u);
        // Interrupts twice a frame, every one logged.
        EXPECT_GE(reference.memory[0x75], 2 * FRAMES - 2);
        ASSERT_EQ(reference.memory[0x79], writesOnly ? 1 : 0) << "the program's choice of loops";

        for (Slicing slicing : {Slicing::Usual, Slicing::Random}) {
            SCOPED_TRACE(slicing == Slicing::Usual ? "usual slices" : "random slices");
            const Outcome out = RunLoops(slicing, writesOnly, poking);
            EXPECT_GT(out.passesRepeated, 10000u) << "the loops were repeated by timing";
            EXPECT_EQ(out.cycles, reference.cycles);
            const CpuRegisters& r = out.registers;
            const CpuRegisters& e = reference.registers;
            EXPECT_EQ(r.PC, e.PC);
            EXPECT_EQ(r.A, e.A);
            EXPECT_EQ(r.X, e.X);
            EXPECT_EQ(r.Y, e.Y);
            EXPECT_EQ(r.S, e.S);
            EXPECT_EQ(r.P, e.P);
            for (uint32_t entry = 0; entry < reference.memory[0x75]; ++entry) {
                const auto at = [&](const Outcome& o) {
                    return o.memory[0x0500 + entry] << 16 | o.memory[0x0400 + entry] << 8 | o.memory[0x0600 + entry];
                };
                EXPECT_EQ(at(out), at(reference)) << "interrupt " << entry << ": PC and status";
            }
            EXPECT_TRUE(out.memory == reference.memory) << "RAM";
            EXPECT_TRUE(out.seen == reference.seen) << "the low pages between slices";
        }
    }
}
