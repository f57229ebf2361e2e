#include "cpu/CpuBus.h"

#include "cpu/Coroutine.h"
#include "machine/Machine.h"

uint8_t CpuBus::RoutedRead(uint16_t address, uint32_t& companion)
{
    machine->RoutedRead(address, cycleCount, dataScratch, companion);
    return dataScratch;
}

void CpuBus::RoutedWrite(uint16_t address, uint8_t value, uint32_t companion)
{
    machine->RoutedWrite(address, cycleCount, value, companion);
}

void CpuBus::Halt() { machine->Request(REQ_PUSH_256, 0); }

// An access whose cycles reach the end of the allowance: pay what fits, park,
// and carry the rest into the next slice, as often as it takes.
void CpuBus::Straddle(uint32_t wait)
{
    pendingWait = wait;
    while (sliceCycles + pendingWait >= budget) {
        uint32_t n = budget - sliceCycles;
        pendingWait -= n;
        Pass(n);
        Park();
    }
    uint32_t rest = pendingWait;
    pendingWait = 0;
    Pass(rest);
}

void CpuBus::Park()
{
    // Slices end on frame boundaries, where the Display restarts the gather
    // cursors. Should nothing restart them (no Display), restart them here so
    // that they never run past one frame's worth of buffer.
    if (gatherTarget - gatherTargetStart >= FRAME_CYCLES) {
        gatherSource = gatherSourceStart;
        gatherTarget = gatherTargetStart;
    }
    core->Yield();
    if (quit)
        core->Exit();
}
