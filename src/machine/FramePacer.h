#pragma once
#include <cstdint>

class Clock;

// Frame pacing of the run loop: count emulated cycles into frames, and at
// each frame end decide whether to sleep, whether the next frame is drawn,
// and keep the 20 ms schedule.
struct FramePacer {
    uint32_t lastTicks = 0;    // when the current frame was due to start
    uint32_t skipCount = 0;    // frames counted towards the next forced draw
    uint8_t skipFrame = 0;     // the frame in progress is not drawn
    uint32_t frameCycles = 0;  // cycles run since the last frame boundary

    void Begin(Clock& clock);
    // Adds a slice; true when it completed a frame (the remainder is kept).
    bool AddCycles(uint32_t cycles);
    void EndFrame(Clock& clock, bool fastMode);

private:
    // Restarts the schedule from now; every drawEvery-th frame is drawn.
    void SkipFrom(Clock& clock, uint32_t drawEvery);
};
