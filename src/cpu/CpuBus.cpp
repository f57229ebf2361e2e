#include "cpu/CpuBus.h"

#include "cpu/Coroutine.h"
#include "machine/Machine.h"

// A Cpu that is not attached to a Machine has nobody to route to or ask.

uint8_t CpuBus::RoutedRead(uint16_t address, uint32_t& companion)
{
    GatherOwed();
    if (machine)
        machine->RoutedRead(address, CycleCount(), dataScratch, companion);
    return dataScratch;
}

void CpuBus::RoutedWrite(uint16_t address, uint8_t value, uint32_t companion)
{
    GatherOwed();
    if (machine)
        machine->RoutedWrite(address, CycleCount(), value, companion);
}

void CpuBus::Halt()
{
    if (machine)
        machine->Request(REQ_PUSH_256, 0);
}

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
    GatherOwed();
    BoundGather();
    core->Yield();
    if (quit)
        core->Exit();
}
