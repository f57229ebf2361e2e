#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "cpu/Cpu.h"
#include "fixtures/PlainMemory.h"
#include "machine/Machine.h"

namespace {

class NoEvents final : public EventSink {
public:
    int Post(int code) override
    {
        if (code == EVENT_QUIT)
            quit = true;
        if (code == EVENT_256)
            ++halts;
        return 1;
    }
    std::atomic<bool> quit{false};
    std::atomic<int> halts{0};
};

}  // namespace

// The core is first entered on the thread that attaches it and then runs on
// the run-loop thread; each slice ends exactly at its allowance.
TEST(MachineCore, RunsOnTheRunLoopThreadAndKeepsTime)
{
    NoEvents events;
    VirtualClock clock;
    Machine machine{Settings()};
    machine.SetEventSink(&events);
    machine.SetClock(&clock);
    Cpu& cpu = machine.GetCpu();
    ASSERT_TRUE(GivePlainMemory(cpu));

    machine.RunFrames(1);
    uint32_t afterOneFrame = cpu.Bus().CycleCount();
    EXPECT_EQ(afterOneFrame, FRAME_CYCLES);

    machine.SetFrameLimit(4);
    machine.Start();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The frame limit ends the loop with EVENT_QUIT.
    while (!events.quit && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    machine.Stop();
    EXPECT_EQ(machine.FramesCompleted(), 4u);
    EXPECT_EQ(cpu.Bus().CycleCount(), machine.time);
    EXPECT_EQ(cpu.Bus().framePosition, machine.time % FRAME_CYCLES);
}

// Reconfiguring attaches the Cpu again: it synchronises and restarts its clocks.
TEST(MachineCore, ReconfigureRestartsTheClocks)
{
    NoEvents events;
    Machine machine{Settings()};
    machine.SetEventSink(&events);
    ASSERT_TRUE(GivePlainMemory(machine.GetCpu()));
    machine.RunFrames(1);
    machine.Configure(Settings());
    EXPECT_EQ(machine.GetCpu().Bus().CycleCount(), 0u);
    EXPECT_EQ(machine.GetCpu().Bus().framePosition, 0u);
}

// A halt opcode asks the Machine for user event 256 each time it runs.
TEST(MachineCore, HaltOpcodeRequestsEvent256)
{
    NoEvents events;
    Machine machine{Settings()};
    machine.SetEventSink(&events);
    machine.SetEventMask(EVENT_256);
    Cpu& cpu = machine.GetCpu();
    ASSERT_TRUE(GivePlainMemory(cpu));
    uint8_t kil[256] = {0x02};
    cpu.LoadStore(0, 256, kil, nullptr);
    CpuRegisters r;
    cpu.SetRegisters(r);  // PC 0
    cpu.Run(2 * 5 + 1, 0);  // each pass of the halt takes two cycles
    EXPECT_EQ(events.halts, 5);
    EXPECT_EQ(cpu.State().PC, 0);
}
