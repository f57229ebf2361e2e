#include "cpu/CpuBus.h"

#include "cpu/Coroutine.h"
#include "machine/Machine.h"

// A Cpu that is not attached to a Machine has nobody to route to.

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
void CpuBus::GatherAt(uint32_t position, const uint8_t* data) noexcept
{
    GatherUpTo(loopBase + position);
    const uintptr_t offset = reinterpret_cast<uintptr_t>(data) - reinterpret_cast<uintptr_t>(words);
    const uint64_t page = offset / MemoryStore::PAGE_BYTES;
    if (page < pageCount)
        PageWritten(uint32_t(page));
    else
        WordsChanged();  // not in the store (a sink), or no stamps to tell
}

void CpuBus::PageWritten(uint32_t page)
{
    targetCurrent = false;
    frameChanged = true;
    if (++writeStamp == 0) {
        // Stamps from before the wrap would look older than they are.
        std::fill(pageStamps, pageStamps + pageCount, 0u);
        std::fill(std::begin(lineStamps), std::end(lineStamps), 0u);
        writeStamp = 1;
    }
    pageStamps[page] = writeStamp;
}

void CpuBus::GatherUpTo(uint32_t cycles)
{
    const uint32_t n = cycles - gatheredCycles;
    gatheredCycles = cycles;
    const uint32_t* storage = words;
    if (targetCurrent) {
        // The words are there already.
    } else if (gatherFirst == 0 && gatherColumns >= 128 && !gatherLines) {
        const uint16_t* source = gatherSource;
        uint32_t* target = gatherTarget;
        for (uint32_t k = 0; k < n; ++k)
            target[k] = storage[source[k]];
    } else {
        // Line by line, the columns of the window only.
        const uint16_t* source = gatherSourceStart;
        uint32_t* target = gatherTargetStart;
        uint32_t k = uint32_t(gatherTarget - gatherTargetStart);
        const uint32_t end = k + n;
        if (k < gatherFirst)
            k = gatherFirst < end ? gatherFirst : end;
        while (k < end) {
            const uint32_t line = k & ~127u;
            const uint32_t shown = line + gatherColumns < end ? line + gatherColumns : end;
            const uint32_t l = (line - gatherFirst) >> 7;  // with gatherLines, gatherFirst is a line's start
            const uint32_t step = gatherLines ? gatherLines[l].step : 1;
            if (k < shown && step != 0 && !(gatherLines && LineStill(l))) {
                // Copied in one go from its first column to its last, the
                // line is whole as memory stands now; copied in part, its
                // other words may be older.
                const bool whole = k == line && shown == line + gatherColumns;
                if (step == 1) {
                    for (; k < shown; ++k)
                        target[k] = storage[source[k]];
                } else {
                    for (k = (k + 1) & ~1u; k < shown; k += 2)
                        target[k] = storage[source[k]];
                }
                if (gatherLines)
                    lineStamps[l] = whole ? writeStamp : 0;
            }
            const uint32_t next = line + 128 < end ? line + 128 : end;
            k = k > next ? k : next;
        }
    }
    gatherSource += n;
    gatherTarget += n;
}

CpuBus::Clock CpuBus::HaltAt(uint32_t position) noexcept
{
    // The processor stays on its halt opcode; the machine's owner hears of
    // each pass.
    LeaveLoop(position);
    if (machine)
        machine->ReportHalt();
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
