#include "machine/FramePacer.h"

#include "machine/Clock.h"
#include "machine/Messages.h"

void FramePacer::Begin(Clock& clock)
{
    lastTicks = clock.Ticks();
    skipCount = 0;
    skipFrame = 0;
    frameCycles = 0;
}

bool FramePacer::AddCycles(uint32_t cycles)
{
    frameCycles += cycles;
    if (frameCycles < FRAME_CYCLES)
        return false;
    frameCycles -= FRAME_CYCLES;
    return true;
}

void FramePacer::EndFrame(Clock& clock, bool fastMode)
{
    uint32_t elapsed = clock.Ticks() - lastTicks;
    if (fastMode) {
        // Unthrottled: draw one frame in a hundred.
        lastTicks = clock.Ticks();
        if (++skipCount < 100) {
            skipFrame = 1;
        } else {
            skipCount = 0;
            skipFrame = 0;
        }
    } else if (elapsed > 40) {
        // More than two frames late: write the lost time off, skip up to nine frames.
        lastTicks = clock.Ticks();
        if (++skipCount < 10) {
            skipFrame = 1;
        } else {
            skipCount = 0;
            skipFrame = 0;
        }
    } else {
        skipFrame = 0;
        skipCount = 0;
        if (elapsed < 20)
            clock.Delay(20 - elapsed);
        lastTicks += 20;
    }
}
