#pragma once
#include <cstdint>

class Clock;

// Frame pacing of the run loop: at each frame end decide whether to sleep,
// whether the next frame is drawn, and keep the 20 ms schedule.
struct FramePacer {
    uint32_t lastTicks = 0;  // when the current frame was due to start
    uint32_t skipCount = 0;  // frames counted towards the next forced draw
    uint8_t skipFrame = 0;   // the frame in progress is not drawn

    void Begin(Clock& clock);
    void EndFrame(Clock& clock, bool fastMode);
};
