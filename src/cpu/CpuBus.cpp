#include "cpu/CpuBus.h"

#include "cpu/Coroutine.h"
#include "machine/Machine.h"

// A Cpu that is not attached to a Machine has nobody to route to or ask.

void CpuBus::Halt()
{
    if (machine)
        machine->Request(REQ_PUSH_256, 0);
}

// The instruction loop's clock -----------------------------------------------

CpuBus::Clock CpuBus::EnterLoop()
{
    writeFloor = words ? reinterpret_cast<uintptr_t>(words + gatherFloor * MemoryStore::PAGE_WORDS) : 0;
    const uint32_t position = framePosition;
    loopBase = sliceCycles - position;
    const uint32_t left = budget - sliceCycles, toWrap = FRAME_CYCLES - position;
    loopStop = position + (left < toWrap ? left : toWrap);
    return {position, loopStop};
}

CpuBus::Clock CpuBus::RoutedReadAt(uint32_t position, uint16_t address, uint32_t& companion) noexcept
{
    LeaveLoop(position);
    GatherOwed();
    if (machine)
        machine->RoutedRead(address, CycleCount(), dataScratch, companion);
    return EnterLoop();
}

CpuBus::Clock CpuBus::RoutedWriteAt(uint32_t position, uint16_t address, uint8_t value, uint32_t companion) noexcept
{
    LeaveLoop(position);
    GatherOwed();
    if (machine)
        machine->RoutedWrite(address, CycleCount(), value, companion);
    return EnterLoop();
}

// A write that may change gathered words: the words owed first, as the
// memory stands before it.
void CpuBus::GatherAt(uint32_t position) noexcept
{
    GatherUpTo(loopBase + position);
    WordsChanged();
}

CpuBus::Clock CpuBus::HaltAt(uint32_t position) noexcept
{
    LeaveLoop(position);
    Halt();
    return EnterLoop();
}

CpuBus::Clock CpuBus::CyclesAt(uint32_t position, uint32_t page) noexcept
{
    LeaveLoop(position);
    const uint8_t* waits = map->waits[page];
    const uint32_t wait = waits ? waits[position] : map->waitTable[page]->rows[position >> 7][position & 127];
    if (sliceCycles + wait >= budget)
        Straddle(wait);
    else
        Pass(wait);
    return EnterLoop();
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
