#include <gtest/gtest.h>

#include "cpu/Cpu.h"
#include "fixtures/PlainMemory.h"
#include "fixtures/RecordingObserver.h"
#include "machine/Machine.h"

// The core is first entered on the thread that attaches it and then runs on
// the run-loop thread; each slice ends exactly at its allowance.
TEST(MachineCore, RunsOnTheRunLoopThreadAndKeepsTime)
{
    RecordingObserver events;
    VirtualClock clock;
    Machine machine{Settings()};
    machine.SetObserver(&events);
    machine.SetClock(&clock);
    Cpu& cpu = machine.GetCpu();
    ASSERT_TRUE(GivePlainMemory(cpu));

    machine.RunFrames(1);
    uint32_t afterOneFrame = cpu.Bus().CycleCount();
    EXPECT_EQ(afterOneFrame, FRAME_CYCLES);

    machine.SetFrameLimit(4);
    machine.Start();
    // The frame limit ends the loop with a quit.
    EXPECT_TRUE(events.WaitFor(Reported::Quit));
    machine.Stop();
    EXPECT_EQ(events.Reports(), std::vector<Reported>{Reported::Quit});
    EXPECT_EQ(machine.FramesCompleted(), 4u);
    EXPECT_EQ(cpu.Bus().CycleCount(), machine.time);
    EXPECT_EQ(cpu.Bus().framePosition, machine.time % FRAME_CYCLES);
}

// Reconfiguring attaches the Cpu again: it synchronises and restarts its clocks.
TEST(MachineCore, ReconfigureRestartsTheClocks)
{
    Machine machine{Settings()};
    ASSERT_TRUE(GivePlainMemory(machine.GetCpu()));
    machine.RunFrames(1);
    machine.Configure(Settings());
    EXPECT_EQ(machine.GetCpu().Bus().CycleCount(), 0u);
    EXPECT_EQ(machine.GetCpu().Bus().framePosition, 0u);
}

// A halt opcode runs again and again, two cycles each time, and the
// machine's owner hears of each pass.
TEST(MachineCore, HaltOpcodeReportsEachPass)
{
    RecordingObserver events;
    Machine machine{Settings()};
    machine.SetObserver(&events);
    Cpu& cpu = machine.GetCpu();
    ASSERT_TRUE(GivePlainMemory(cpu));
    uint8_t kil[256] = {0x02};
    cpu.LoadStore(0, 256, kil, nullptr);
    CpuRegisters r;
    cpu.SetRegisters(r);  // PC 0
    cpu.Run(2 * 5 + 1, 0);  // each pass of the halt takes two cycles
    EXPECT_EQ(events.Count(Reported::ProcessorHalted), 5);
    EXPECT_EQ(cpu.State().PC, 0);
}
