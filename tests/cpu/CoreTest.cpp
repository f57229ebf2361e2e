#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "cpu/Cpu.h"
#include "cpu/InstructionStep.h"
#include "display/GatherList.h"
#include "machine/Machine.h"

namespace {

// Wait tables with one value everywhere.
struct ConstantTable {
    uint32_t row[128];
    WaitTable table;
    explicit ConstantTable(uint32_t cycles)
    {
        for (uint32_t& c : row)
            c = cycles;
        for (const uint32_t*& r : table.rows)
            r = row;
    }
};

// What the core runs per instruction in these tests; cpu/InstructionStep
// is bypassed so that single accesses can be placed exactly.
std::function<void(CpuState&, CpuBus&)> scriptedStep;
void ScriptedStep(CpuState& state, CpuBus& bus) { scriptedStep(state, bus); }

// RAM at 0x0000-0x7FFF (store 0), a scratch page, and ROM at 0x8000-0xFFFF.
// Pages 0x10, 0x20, 0x30 are timed by tables of 1, 2 and 3 cycles.
struct Core : ::testing::Test {
    ConstantTable one{1}, two{2}, three{3};
    Cpu cpu;
    uint32_t ram = 0, sink = 0, rom = 0;
    std::vector<uint16_t> source = std::vector<uint16_t>(FRAME_CYCLES);
    std::vector<uint32_t> target = std::vector<uint32_t>(FRAME_CYCLES);

    void SetUp() override
    {
        ASSERT_TRUE(cpu.AllocStore(0x8000 + 0x100 + 0x8000));
        ram = cpu.StoreAlloc(0x8000);
        sink = cpu.StoreAlloc(0x100);
        rom = cpu.StoreAlloc(0x8000);
        std::vector<uint8_t> image(0x8000, 0xEA);
        image[0x7FFC] = 0x00;  // reset vector 0xC000
        image[0x7FFD] = 0xC0;
        cpu.LoadStore(rom, 0x8000, image.data(), nullptr);
        cpu.AllocMaps(1);
        cpu.EditMap(0);
        cpu.MapRead(0x0000, ram, 0x8000);
        cpu.MapWrite(0x0000, ram, 0x8000);
        cpu.MapRead(0x8000, rom, 0x8000);
        cpu.MapWriteSink(0x8000, sink, 0x8000);
        cpu.SetWaitTable(0x0000, &one.table, 0x10000);
        cpu.SetWaitTable(0x2000, &two.table, 0x100);
        cpu.SetWaitTable(0x3000, &three.table, 0x100);
        for (int r = 7; r >= 0; --r)
            cpu.SetRegionMap(r, 0);
        cpu.Attach(nullptr, 0);
        // Cycle k gathers storage word k, so the target shows which cycles passed.
        for (uint32_t k = 0; k < FRAME_CYCLES; ++k)
            source[k] = uint16_t(k % 40000);
        cpu.SetGather(source.data(), target.data());
    }
    void TearDown() override { scriptedStep = nullptr; }

    void Script(std::function<void(CpuState&, CpuBus&)> step)
    {
        scriptedStep = std::move(step);
        cpu.SetInstructionStep(ScriptedStep);
    }
    size_t Gathered() const { return size_t(cpu.Bus().gatherTarget - target.data()); }
    uint8_t StoreByte(uint32_t a) const
    {
        return reinterpret_cast<const uint8_t*>(cpu.StoreWords())[(a / 256) * 1280 + a % 256];
    }
    uint32_t StoreCompanion(uint32_t a) const { return cpu.StoreWords()[(a / 256) * 320 + 64 + a % 256]; }
};

}  // namespace

TEST_F(Core, RunZeroSwitchesNothing)
{
    int steps = 0;
    Script([&](CpuState&, CpuBus& bus) { ++steps, bus.Idle(0x10); });
    EXPECT_EQ(cpu.Run(0, 0), FRAME_CYCLES);
    EXPECT_EQ(cpu.SliceCycles(), 0u);
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(cpu.Run(5, 0), FRAME_CYCLES);
    EXPECT_EQ(steps, 5);
}

TEST_F(Core, StraddlingAccessCarriesItsWaitAcrossThePark)
{
    std::vector<uint32_t> startedAt;
    Script([&](CpuState&, CpuBus& bus) {
        startedAt.push_back(bus.sliceCycles);
        bus.Read(0x3000);  // 3 cycles
    });
    // Accesses begin at 0, 3, 6, 9; the last pays 1 cycle and parks owing 2.
    cpu.Run(10, 0);
    EXPECT_EQ(cpu.SliceCycles(), 10u);
    EXPECT_EQ(cpu.Bus().pendingWait, 2u);
    EXPECT_EQ(cpu.Bus().CycleCount(), 10u);
    EXPECT_EQ(cpu.Bus().framePosition, 10u);
    EXPECT_EQ(Gathered(), 10u);
    EXPECT_EQ(startedAt, (std::vector<uint32_t>{0, 3, 6, 9}));

    // The next slice first pays the 2 owed cycles.
    startedAt.clear();
    cpu.Run(7, 0);
    EXPECT_EQ(startedAt, (std::vector<uint32_t>{2, 5}));
    EXPECT_EQ(cpu.SliceCycles(), 7u);
    EXPECT_EQ(cpu.Bus().pendingWait, 1u);
    EXPECT_EQ(cpu.Bus().CycleCount(), 17u);
    EXPECT_EQ(Gathered(), 17u);
    for (size_t k = 0; k < 17; ++k)
        ASSERT_EQ(target[k], cpu.StoreWords()[k]) << k;
}

TEST_F(Core, AccessEndingExactlyAtTheAllowanceParksOwingNothing)
{
    std::vector<uint32_t> startedAt;
    Script([&](CpuState&, CpuBus& bus) {
        startedAt.push_back(bus.sliceCycles);
        bus.Read(0x3000);
    });
    cpu.Run(9, 0);  // 6 + 3 == 9
    EXPECT_EQ(startedAt, (std::vector<uint32_t>{0, 3, 6}));
    EXPECT_EQ(cpu.SliceCycles(), 9u);
    EXPECT_EQ(cpu.Bus().pendingWait, 0u);
    startedAt.clear();
    cpu.Run(4, 0);
    EXPECT_EQ(startedAt, (std::vector<uint32_t>{0, 3}));
    EXPECT_EQ(cpu.SliceCycles(), 4u);
}

TEST_F(Core, AccessLongerThanSeveralSlices)
{
    ConstantTable eighty(80);
    cpu.EditMap(0);
    cpu.SetWaitTable(0x4000, &eighty.table, 0x100);
    int done = 0;
    Script([&](CpuState&, CpuBus& bus) {
        bus.Read(0x4000);
        ++done;
    });
    for (int i = 0; i < 7; ++i) {
        cpu.Run(10, 0);
        EXPECT_EQ(cpu.SliceCycles(), 10u);
    }
    EXPECT_EQ(done, 0);
    EXPECT_EQ(cpu.Bus().pendingWait, 10u);
    cpu.Run(11, 0);
    EXPECT_EQ(done, 1);
    EXPECT_EQ(cpu.Bus().CycleCount(), 81u);
}

TEST_F(Core, AllowanceLongerThanAFrameNeverGathersPastTheBuffer)
{
    // The target holds exactly one frame; ASan would see an overrun.
    Script([&](CpuState&, CpuBus& bus) { bus.Read(0x3000); });
    cpu.Run(100, 0);
    cpu.Run(3 * FRAME_CYCLES + 5, 0);
    EXPECT_EQ(cpu.SliceCycles(), 3 * FRAME_CYCLES + 5);
    EXPECT_EQ(cpu.Bus().CycleCount(), 3 * FRAME_CYCLES + 105);
    EXPECT_EQ(cpu.Bus().framePosition, 105u);
    EXPECT_EQ(Gathered(), 105u) << "restarted at each frame's worth";
}

TEST_F(Core, FramePositionWraps)
{
    Script([&](CpuState&, CpuBus& bus) { bus.Read(bus.framePosition == FRAME_CYCLES - 1 ? 0x2000 : 0x1000); });
    cpu.SetGather(nullptr, nullptr);  // the Cpu's own lists
    cpu.Run(FRAME_CYCLES - 1, 0);
    EXPECT_EQ(cpu.Bus().framePosition, FRAME_CYCLES - 1);
    cpu.Run(2, 0);  // one access of 2 cycles
    EXPECT_EQ(cpu.Bus().framePosition, 1u);
    EXPECT_EQ(cpu.Bus().CycleCount(), FRAME_CYCLES + 1);
}

TEST_F(Core, WaitIsLookedUpAtTheFramePositionAndPage)
{
    // Line 100: columns below 80 take 80 - column cycles, the rest 1.
    uint32_t blocked[128], fast[128];
    for (uint32_t c = 0; c < 128; ++c) {
        blocked[c] = c < 80 ? 80 - c : 1;
        fast[c] = 1;
    }
    WaitTable table;
    for (int line = 0; line < 312; ++line)
        table.rows[line] = line == 100 ? blocked : fast;
    cpu.EditMap(0);
    cpu.SetWaitTable(0x5000, &table, 0x100);
    std::vector<uint32_t> took;
    Script([&](CpuState&, CpuBus& bus) {
        uint32_t before = bus.CycleCount();
        // Idle to line 100, column 10, then one access.
        if (bus.framePosition != 100 * 128 + 10) {
            bus.Idle(0x10);
            return;
        }
        bus.Read(0x50FF);
        took.push_back(bus.CycleCount() - before);
        bus.Idle(0x50);  // now at column 80: 1 cycle
        took.push_back(bus.CycleCount() - before);
    });
    cpu.Run(100 * 128 + 10 + 72, 0);  // one more, or the last access parks before the record
    EXPECT_EQ(took, (std::vector<uint32_t>{70, 71}));
}

// Words are gathered by catch-up: by the park at the end of the slice the
// target holds one word for every cycle, idle or not.
TEST_F(Core, IdleCycleGathersAndAdvancesLikeAnAccess)
{
    struct Advance {
        uint32_t cycles, position;
        bool operator==(const Advance&) const = default;
    };
    std::vector<Advance> advances;
    bool idle = true;
    Script([&](CpuState&, CpuBus& bus) {
        uint32_t cycles = bus.CycleCount(), position = bus.framePosition;
        if (idle)
            bus.Idle(0x30);
        else
            bus.Read(0x3000);
        idle = !idle;
        advances.push_back({bus.CycleCount() - cycles, bus.framePosition - position});
    });
    for (uint32_t k = 0; k < 16; ++k)
        target[k] = 0xDEADBEEF;
    cpu.Run(13, 0);
    ASSERT_EQ(advances.size(), 4u);
    for (const Advance& a : advances)
        EXPECT_EQ(a, (Advance{3, 3}));
    EXPECT_EQ(Gathered(), 13u);
    for (uint32_t k = 0; k < 13; ++k)
        EXPECT_EQ(target[k], cpu.StoreWords()[k]) << "cycle " << k;
    EXPECT_EQ(target[13], 0xDEADBEEF);
}

TEST_F(Core, WriteIsVisibleInTheWordsOfItsOwnCycles)
{
    // All cycles gather word 0, which holds store bytes 0-3.
    std::fill(source.begin(), source.end(), 0);
    int step = 0;
    Script([&](CpuState&, CpuBus& bus) {
        if (step++ == 1)
            bus.Write(0x2001, 0x5A, 0x1234);  // 2 cycles, on a page of RAM outside word 0
        else if (step == 3)
            bus.WriteB(0x0001, 0xA5);  // 1 cycle
        else
            bus.Idle(0x10);
    });
    cpu.Run(5, 0);
    EXPECT_EQ(StoreByte(0x2001), 0x5A);
    EXPECT_EQ(StoreCompanion(0x2001), 0x1234u);
    EXPECT_EQ(StoreByte(0x0001), 0xA5);
    EXPECT_EQ(StoreCompanion(0x0001), 0u) << "WriteB leaves the companion slot alone";
    // Cycles 0 idle, 1-2 the write of 0x2001, 3 the write of 0x0001, 4 idle.
    EXPECT_EQ(target[2], 0u);
    EXPECT_EQ(target[3], 0xA500u);
    EXPECT_EQ(target[4], 0xA500u);
}

TEST_F(Core, StoreToRomLandsInTheScratchPage)
{
    uint8_t romByte = StoreByte(rom + 1);
    uint32_t readBack = 0, companion = 0;
    uint8_t value = 0;
    Script([&](CpuState&, CpuBus& bus) {
        bus.Write(0x8001, 0x42, 0xBEEF);
        value = bus.ReadC(0x8001, companion);
        bus.ReadC(0x0000, readBack);
    });
    cpu.Run(3, 0);
    EXPECT_EQ(value, romByte);
    EXPECT_EQ(companion, 0u);
    EXPECT_EQ(StoreByte(rom + 1), romByte);
    EXPECT_EQ(StoreCompanion(rom + 1), 0u);
    EXPECT_EQ(StoreByte(sink + 1), 0x42);
    EXPECT_EQ(StoreCompanion(sink + 1), 0xBEEFu);
}

// The interrupt line as it stands when an instruction's last cycle begins
// decides: NOPs at 0x3000 (3-cycle page), each an opcode fetch of cycles
// 0-2 and a read of cycles 3-5. The line raised while the core is parked
// inside the fetch, or at its end, is taken after the first NOP; raised
// inside the read, it waits for the second.
TEST_F(Core, LineRaisedDuringTheLastCycleWaitsForTheNextInstruction)
{
    const struct {
        uint32_t raisedAt;
        uint16_t pushedPC;
    } cases[] = {{2, 0x3001}, {3, 0x3001}, {4, 0x3002}};
    std::vector<uint8_t> nops(0x8000, 0xEA);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raisedAt);
        Cpu core;
        ASSERT_TRUE(core.AllocStore(0x8000 + 0x100 + 0x8000));
        core.StoreAlloc(0x10000);
        core.LoadStore(0, 0x8000, nops.data(), nullptr);
        core.LoadStore(0x8000, 0x8000, nops.data(), nullptr);
        core.AllocMaps(1);
        core.EditMap(0);
        core.MapRead(0x0000, 0, 0x10000);
        core.MapWrite(0x0000, 0, 0x10000);
        core.SetWaitTable(0x0000, &one.table, 0x10000);
        core.SetWaitTable(0x3000, &three.table, 0x100);
        for (int r = 0; r < 8; ++r)
            core.SetRegionMap(r, 0);
        core.Attach(nullptr, 0);
        CpuRegisters r;
        r.PC = 0x3000;
        r.S = 0xFF;
        core.SetRegisters(r);
        core.Run(c.raisedAt, 0);
        core.Notify(Message::IrqLine(true), 0);
        core.Run(40, 0);
        uint8_t high = 0, low = 0;
        core.PeekMemoryByte(0, 0x01FF, high);
        core.PeekMemoryByte(0, 0x01FE, low);
        EXPECT_EQ(high << 8 | low, c.pushedPC);
    }
}

TEST_F(Core, DestructionWhileParkedInsideAnAccessAbandonsTheInstruction)
{
    bool finished = false;
    {
        Cpu doomed;
        ASSERT_TRUE(doomed.AllocStore(0x100));
        doomed.AllocMaps(1);
        doomed.EditMap(0);
        doomed.SetWaitTable(0, &three.table, 0x10000);
        doomed.Attach(nullptr, 0);
        scriptedStep = [&](CpuState&, CpuBus& bus) {
            bus.Read(0x1234);
            finished = true;
        };
        doomed.SetInstructionStep(ScriptedStep);
        doomed.Run(1, 0);
        EXPECT_EQ(doomed.Bus().pendingWait, 2u);
    }
    EXPECT_FALSE(finished);
}

TEST_F(Core, SynchroniseFinishesTheInstructionOrStopsAfter128Cycles)
{
    int started = 0, finished = 0;
    int idles = 2;
    Script([&](CpuState&, CpuBus& bus) {
        ++started;
        for (int i = 0; i < idles; ++i)
            bus.Idle(0x30);
        ++finished;
    });
    cpu.Run(1, 0);  // inside the first idle cycle
    cpu.FinishCurrentInstruction();
    EXPECT_EQ(started, 1);
    EXPECT_EQ(finished, 1) << "ran to the boundary and parked there";
    EXPECT_EQ(cpu.SliceCycles(), 5u);
    // Those cycles were the machine's next five: the following slices run
    // that much less, so the processor ends them on the machine's time.
    cpu.Run(5, 0);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(cpu.Bus().CycleCount(), 6u);
    cpu.Run(1, 0);
    EXPECT_EQ(started, 2);
    EXPECT_EQ(cpu.Bus().CycleCount(), 7u);

    // An instruction longer than 128 cycles is stopped inside.
    idles = 100;
    cpu.Run(100, 0);
    started = finished = 0;
    cpu.FinishCurrentInstruction();
    EXPECT_EQ(cpu.SliceCycles(), 128u);
    EXPECT_EQ(finished, 0);
    cpu.Run(1000, 0);
    EXPECT_GT(finished, 0);
    EXPECT_EQ(cpu.SliceCycles(), 1000u) << "no park at the next boundary";
}

// A component may send it from inside a routed access, on the core itself:
// there is no boundary to run to, and the slice must go on undisturbed.
TEST_F(Core, SynchroniseFromInsideTheCoreChangesNothing)
{
    int steps = 0;
    Script([&](CpuState&, CpuBus& bus) {
        bus.Idle(0x10);  // the tenth parks inside, at the allowance
        if (++steps == 3) {
            cpu.FinishCurrentInstruction();
        }
    });
    cpu.Run(10, 0);
    EXPECT_EQ(steps, 9);
    EXPECT_EQ(cpu.SliceCycles(), 10u);
    EXPECT_EQ(cpu.Bus().CycleCount(), 10u);
    EXPECT_EQ(cpu.Bus().framePosition, 10u);
    EXPECT_EQ(Gathered(), 10u);
    cpu.Run(5, 0);
    EXPECT_EQ(steps, 14) << "no park left pending at a boundary";
}

TEST_F(Core, SynchroniseKeepsTheGatherCursorsInStep)
{
    Script([&](CpuState&, CpuBus& bus) { bus.Idle(0x10); });
    cpu.Run(50, 0);
    EXPECT_EQ(Gathered(), 50u);
    cpu.FinishCurrentInstruction();
    // The 50th idle cycle ended at the allowance; the core was still inside it.
    EXPECT_EQ(Gathered(), 50u);
    cpu.Run(3, 0);
    EXPECT_EQ(Gathered(), 53u);
    EXPECT_EQ(cpu.Bus().framePosition, 53u);
}

TEST_F(Core, ResetLineWithdrawnInTimeCausesNoReset)
{
    // The standard step on memory full of NOPs (2 cycles each).
    std::vector<uint8_t> nops(0x8000, 0xEA);
    cpu.LoadStore(ram, 0x8000, nops.data(), nullptr);
    cpu.SetInstructionStep(InstructionStep);
    cpu.Notify(Message::ResetLine(true), 0);
    cpu.Notify(Message::ResetLine(false), 0);
    cpu.Run(10, 0);
    EXPECT_EQ(cpu.State().PC, 5);

    // A reset request is always taken at the end of the instruction in
    // progress (parked in its last access): 4 idle cycles, the vector from
    // 0xFFFC, then the NOP at 0xC000.
    cpu.Notify(Message::Reset(), 0);
    cpu.Run(4 + 2 + 2, 0);
    EXPECT_EQ(cpu.State().PC, 0xC001);
    EXPECT_EQ(cpu.State().resetRequest, 0);
}

TEST(CoreTraps, ZeroAndStackPageFlagsFollowTheBitmap)
{
    struct Case {
        uint32_t trapped;
        bool zeroFree, stackFree;
    } cases[] = {{0xFE00, true, true}, {0x0000, false, true}, {0x00FF, false, true},
                 {0x0100, true, false}, {0x01FF, true, false}, {0x0200, true, true}};
    Cpu cpu;
    for (const Case& c : cases) {
        uint32_t bitmap[65536 / 32] = {};
        bitmap[c.trapped >> 5] |= 1u << (c.trapped & 31);
        EXPECT_TRUE(cpu.Notify(Message::IoMapChanged(bitmap), 0));
        EXPECT_EQ(cpu.Bus().zeroPageFree, c.zeroFree) << std::hex << c.trapped;
        EXPECT_EQ(cpu.Bus().stackPageFree, c.stackFree) << std::hex << c.trapped;
    }
    EXPECT_FALSE(cpu.Notify(Message::Starting(), 0));
}

TEST(CoreTraps, RoutedAccessTakesThePageTimeAndReachesTheOwner)
{
    Machine machine{Settings()};
    Cpu& cpu = machine.GetCpu();
    ConstantTable two(2);
    ASSERT_TRUE(cpu.AllocStore(0x10000));
    cpu.AllocMaps(1);
    cpu.EditMap(0);
    cpu.MapRead(0, 0, 0x10000);
    cpu.MapWrite(0, 0, 0x10000);
    cpu.SetWaitTable(0x1200, &two.table, 0x100);
    for (int r = 0; r < 8; ++r)
        cpu.SetRegionMap(r, 0);
    cpu.PokeMemory(0, 0x1234, 0x99, 0x77);
    cpu.PokeMemory(0, 0x1235, 0x98, 0x76);
    // The Cpu owns 0x1234: its Read serves memory and answers false, its
    // Write ignores the value.
    machine.SetTraps(0, 0x1234, 0xFFFF);
    machine.SelectIoMap(0);

    std::vector<uint32_t> took;
    std::vector<uint8_t> read;
    std::vector<uint32_t> companions;
    scriptedStep = [&](CpuState&, CpuBus& bus) {
        for (uint16_t a : {0x1234, 0x1235}) {
            uint32_t before = bus.CycleCount(), companion = 0;
            read.push_back(bus.ReadC(a, companion));
            companions.push_back(companion);
            took.push_back(bus.CycleCount() - before);
            before = bus.CycleCount();
            bus.Write(a, 0x11, 0x22);
            took.push_back(bus.CycleCount() - before);
        }
    };
    cpu.SetInstructionStep(ScriptedStep);
    cpu.Run(9, 0);
    scriptedStep = nullptr;
    EXPECT_EQ(took, (std::vector<uint32_t>{2, 2, 2, 2}));
    EXPECT_EQ(read, (std::vector<uint8_t>{0x99, 0x98}));
    EXPECT_EQ(companions, (std::vector<uint32_t>{0x77, 0x76}));
    uint8_t byte = 0;
    cpu.PeekMemoryByte(0, 0x1234, byte);
    EXPECT_EQ(byte, 0x99) << "the routed write went to the Cpu, not to memory";
    cpu.PeekMemoryByte(0, 0x1235, byte);
    EXPECT_EQ(byte, 0x11);
}

TEST_F(Core, OpcodeFetchIsTimedByTheOpcodesOwnPage)
{
    // A NOP at 0x20FF (a 2-cycle page) whose second cycle reads 0x2100 (1 cycle).
    std::vector<uint8_t> nops(0x8000, 0xEA);
    cpu.LoadStore(ram, 0x8000, nops.data(), nullptr);
    CpuRegisters r;
    r.PC = 0x20FF;
    cpu.SetRegisters(r);
    std::vector<uint32_t> took;
    Script([&](CpuState& state, CpuBus& bus) {
        uint32_t before = bus.CycleCount();
        InstructionStep(state, bus);
        took.push_back(bus.CycleCount() - before);
    });
    cpu.Run(3 + 2 + 1, 0);
    EXPECT_EQ(took, (std::vector<uint32_t>{3, 2}));
}

// The Display asks for the words of its displayed cycles only: from the
// window's first cycle on, the window's first columns of each line are
// copied, whatever the slices, and the other words are left alone.
TEST_F(Core, GatherWindowCopiesOnlyItsColumnsFromItsFirstCycle)
{
    for (uint32_t a = 0; a < 0x200; ++a)
        cpu.PokeMemory(0, a, uint8_t(a * 7 + 1), 0x01000000u * (a & 0xFF) + a + 1);
    const uint32_t MARK = 0xDEADBEEF;
    std::fill(target.begin(), target.end(), MARK);
    cpu.SetGather(source.data(), target.data(), 130, 3);
    Script([&](CpuState&, CpuBus& bus) { bus.Idle(0x10); });
    for (uint32_t done = 0; done < 600; done += 7)
        cpu.Run(7, 0);
    for (uint32_t k = 0; k < 602; ++k) {
        const bool shown = k >= 130 && k % 128 < 3;
        EXPECT_EQ(target[k], shown ? cpu.StoreWords()[k] : MARK) << "cycle " << k;
    }
}

// A Synchronise a few cycles before the target holds a frame's worth runs
// the core across that point: the words beyond it belong to the next frame,
// at the start of the target (the vector holds exactly one frame, so ASan
// sees an overrun), and when the machine's frame then ends the cursors
// restart as many cycles in as the core is ahead, so each word lands at its
// cycle. The frame position the waits are looked up at follows the core.
TEST_F(Core, SynchroniseAcrossAFrameEndGathersEachWordAtItsCycle)
{
    // One-cycle instructions, but one of 38 cycles from 20 before the frame
    // end, which writes 7 cycles after it (gathering the words owed) and
    // ends 11 after it.
    Script([&](CpuState&, CpuBus& bus) {
        if (bus.framePosition != FRAME_CYCLES - 20) {
            bus.Idle(0x10);
            return;
        }
        for (int i = 0; i < 9; ++i)
            bus.Idle(0x30);
        bus.Write(0x0200, 1, 0);
        bus.Idle(0x30);
    });
    const struct {
        uint32_t before;  // cycles from the last slice's end to the frame's
        uint32_t firstCycle, columns;
    } cases[] = {{1, 0, 128}, {5, 0, 128}, {19, 0, 128}, {2, GatherList::TOP_CYCLES, 80}, {7, 0, 1}};
    uint32_t time = 0;  // the machine's
    for (const auto& c : cases) {
        SCOPED_TRACE("before " + std::to_string(c.before) + ", columns " + std::to_string(c.columns));
        cpu.SetGather(source.data(), target.data(), c.firstCycle, c.columns);
        cpu.Run(FRAME_CYCLES - c.before, 0);
        time += FRAME_CYCLES - c.before;
        cpu.FinishCurrentInstruction();
        EXPECT_EQ(cpu.Bus().CycleCount(), time + c.before + 11) << "ran to the instruction's end";
        EXPECT_EQ(Gathered(), 11u);
        EXPECT_EQ(cpu.Bus().framePosition, 11u);
        // The frame ends on the machine's time; the Display restarts the cursors.
        cpu.Run(c.before, 0);
        time += c.before;
        cpu.SetGather(source.data(), target.data(), c.firstCycle, c.columns);
        EXPECT_EQ(Gathered(), 11u);
        cpu.Run(1000, 0);
        time += 1000;
        EXPECT_EQ(cpu.Bus().CycleCount(), time);
        EXPECT_EQ(cpu.Bus().framePosition, 1000u);
        EXPECT_EQ(Gathered(), 1000u);
        // On to the next frame's start.
        cpu.Run(FRAME_CYCLES - 1000, 0);
        time += FRAME_CYCLES - 1000;
        EXPECT_EQ(Gathered(), 0u) << "a frame's worth, restarted";
    }
}

// A write that gathers first changes its page's lines only when it changes
// its byte or companion: one that writes what was there leaves an unchanged
// target current (nothing copied in the frames after), one that changes
// either is in the words from its own cycle on, and in every word of the
// frame after. Even cycles gather the word holding 0x4001, odd ones its
// companion.
TEST_F(Core, WriteOfWhatWasThereLeavesTheTargetCurrent)
{
    const uint16_t dataWord = 0x40 * 320, companionWord = 0x40 * 320 + 64 + 1;
    for (uint32_t k = 0; k < FRAME_CYCLES; ++k)
        source[k] = k % 2 ? companionWord : dataWord;
    std::vector<GatherLine> lines(FRAME_CYCLES / 128, GatherLine{1, 0x40, 0x40});
    cpu.SetGather(source.data(), target.data(), 0, 128, lines.data());
    cpu.SetGatherFloor(0x40);
    const uint32_t WRITE_AT = 1000;
    struct Case {
        const char* name;
        bool withCompanion;
        uint8_t byte;
        uint32_t companion;
        bool changes;
    } cases[] = {
        {"the same byte", false, 0x11, 0, false},
        {"the same byte and companion", true, 0x11, 0x2222, false},
        {"a new byte", false, 0x99, 0, true},
        {"a new companion", true, 0x11, 0x3333, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu.PokeMemory(0, 0x4001, 0x11, 0x2222);
        const uint32_t before[2] = {cpu.StoreWords()[dataWord], cpu.StoreWords()[companionWord]};
        bool write = false;
        Script([&](CpuState&, CpuBus& bus) {
            if (write && bus.framePosition == WRITE_AT) {
                write = false;
                if (c.withCompanion)
                    bus.Write(0x4001, c.byte, c.companion);
                else
                    bus.WriteB(0x4001, c.byte);
            } else {
                bus.Idle(0x10);
            }
        });
        cpu.Run(2 * FRAME_CYCLES, 0);  // copied whole after the poke, then current
        ASSERT_TRUE(cpu.Bus().targetCurrent);
        write = true;
        cpu.Run(FRAME_CYCLES, 0);
        EXPECT_FALSE(write);
        EXPECT_EQ(cpu.Bus().targetCurrent, !c.changes);
        const uint32_t after[2] = {cpu.StoreWords()[dataWord], cpu.StoreWords()[companionWord]};
        size_t differ = 0;
        for (uint32_t k = 0; k < FRAME_CYCLES; ++k) {
            const uint32_t* words = k < WRITE_AT ? before : after;
            differ += target[k] != words[k % 2];
        }
        EXPECT_EQ(differ, 0u) << "the words of the write's frame";
        cpu.Run(FRAME_CYCLES, 0);
        differ = 0;
        for (uint32_t k = 0; k < FRAME_CYCLES; ++k)
            differ += target[k] != after[k % 2];
        EXPECT_EQ(differ, 0u) << "the words of the frame after";
        EXPECT_TRUE(cpu.Bus().targetCurrent);
    }
}
