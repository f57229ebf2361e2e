#include <gtest/gtest.h>

#include "machine/Clock.h"
#include "machine/FramePacer.h"
#include "machine/Messages.h"

namespace {

// A frame that took `elapsed` ms on the clock, then the pacing decision.
struct FrameCase {
    uint32_t start;    // clock at Begin
    uint32_t elapsed;  // ms the frame took
    uint32_t slept;    // ms the pacer must sleep
    uint32_t lastTicks;
    bool skipNext;
};

}  // namespace

TEST(FramePacer, OneFrameAgainstTheSchedule)
{
    const FrameCase cases[] = {
        {1000, 0, 20, 1020, false},
        {1000, 19, 1, 1020, false},
        {1000, 20, 0, 1020, false},
        {1000, 25, 0, 1020, false},  // late but on schedule: the next sleep is shorter
        {1000, 40, 0, 1020, false},
        {1000, 41, 0, 1041, true},   // more than two frames late: rebase, skip
        {0xFFFFFFF0u, 19, 1, 0x4, false},  // the millisecond counter wraps
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.elapsed);
        VirtualClock clock;
        clock.now = c.start;
        FramePacer pacer;
        pacer.Begin(clock);
        clock.now += c.elapsed;
        uint32_t before = clock.now;
        pacer.EndFrame(clock, false);
        EXPECT_EQ(clock.now - before, c.slept);
        EXPECT_EQ(pacer.lastTicks, c.lastTicks);
        EXPECT_EQ(pacer.skipFrame != 0, c.skipNext);
    }
}

TEST(FramePacer, TenLateFramesInARowDrawTheTenth)
{
    VirtualClock clock;
    FramePacer pacer;
    pacer.Begin(clock);
    for (int round = 0; round < 2; ++round) {
        for (int frame = 1; frame <= 10; ++frame) {
            clock.now += 50;
            pacer.EndFrame(clock, false);
            EXPECT_EQ(pacer.skipFrame != 0, frame < 10) << "round " << round << " frame " << frame;
        }
    }
    // Back on time: drawn, and the count starts again.
    clock.now += 5;
    pacer.EndFrame(clock, false);
    EXPECT_EQ(pacer.skipFrame, 0);
    EXPECT_EQ(pacer.skipCount, 0u);
}

TEST(FramePacer, FastModeDrawsOneFrameInAHundred)
{
    VirtualClock clock;
    FramePacer pacer;
    pacer.Begin(clock);
    std::vector<int> drawn;
    for (int frame = 1; frame <= 250; ++frame) {
        clock.now += 3;
        pacer.EndFrame(clock, true);
        if (!pacer.skipFrame)
            drawn.push_back(frame);
    }
    EXPECT_EQ(drawn, (std::vector<int>{100, 200}));
    EXPECT_EQ(clock.now, 750u);  // never slept
    clock.now += 3;
    pacer.EndFrame(clock, false);
    EXPECT_EQ(pacer.skipFrame, 0);
}

TEST(FramePacer, FrameCyclesKeepTheRemainder)
{
    FramePacer pacer;
    EXPECT_FALSE(pacer.AddCycles(20000));
    EXPECT_TRUE(pacer.AddCycles(30000));
    EXPECT_EQ(pacer.frameCycles, 10064u);
    EXPECT_FALSE(pacer.AddCycles(FRAME_CYCLES - 10064 - 1));
    EXPECT_TRUE(pacer.AddCycles(1));
    EXPECT_EQ(pacer.frameCycles, 0u);
    EXPECT_FALSE(pacer.AddCycles(0));
}

// The machine's own clock, real time without SDL: it starts near 0 and a
// delay passes at least that long on it.
TEST(FramePacer, TheSteadyClockSleepsAsLongAsAsked)
{
    SteadyClock clock;
    const uint32_t start = clock.Ticks();
    EXPECT_LT(start, 1000u);
    clock.Delay(20);
    const uint32_t slept = clock.Ticks() - start;
    EXPECT_GE(slept, 20u);
    EXPECT_LT(slept, 2000u);
}
