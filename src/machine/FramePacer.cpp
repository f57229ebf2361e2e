/*
 * Keeps emulated frames on a 20 ms schedule by sleeping when early and skipping drawing when far
 * behind.
 */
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
    // Unsigned subtraction stays right when the tick counter wraps.
    uint32_t elapsed = clock.Ticks() - lastTicks;
    if (fastMode) {
        SkipFrom(clock, 100);  // unthrottled: draw one frame in a hundred
    } else if (elapsed > 40) {
        SkipFrom(clock, 10);  // more than two frames late: write the lost time off
    } else {
        skipFrame = 0;
        skipCount = 0;
        // After 15 ms it sleeps 5. After 30 ms it does not sleep, and advancing lastTicks by
        // exactly 20 leaves 10 ms to be made up by the next frame.
        if (elapsed < 20)
            clock.Delay(20 - elapsed);
        lastTicks += 20;
    }
}

void FramePacer::SkipFrom(Clock& clock, uint32_t drawEvery)
{
    lastTicks = clock.Ticks();
    if (++skipCount < drawEvery) {
        skipFrame = 1;
    } else {
        skipCount = 0;
        skipFrame = 0;
    }
}
