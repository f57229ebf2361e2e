#include "cpu/CpuBus.h"

#include "cpu/Coroutine.h"
#include "cpu/Cpu.h"
#include "machine/Machine.h"

// A Cpu that is not attached to a Machine has nobody to route to.

// The instruction loop's clock -----------------------------------------------

CpuBus::Clock CpuBus::EnterLoop()
{
    // Traps set or cleared since (by a routed access, or while the core was
    // parked) change which pages' accesses stay plain.
    if (TrapsChanged() && cpu) [[unlikely]]
        cpu->RefreshTraps();
    writeFloor = words ? reinterpret_cast<uintptr_t>(words + gatherFloor * MemoryStore::PAGE_WORDS) : 0;
    const uint32_t position = framePosition;
    loopBase = sliceCycles - position;
    const uint32_t left = budget - sliceCycles, toWrap = FRAME_CYCLES - position;
    loopStop = position + (left < toWrap ? left : toWrap);
    return {position, loopStop};
}

// The page's cycles after an access to it, from the rows when it has no
// flat waits.
static uint32_t AccessWait(const PageMap& map, uint32_t page, uint32_t position)
{
    const uint8_t* waits = map.waits[page];
    return waits ? waits[position] : map.waitTable[page]->rows[position >> 7][position & 127];
}

static bool Trapped(const uint32_t* bitmap, uint16_t address) { return (bitmap[address >> 5] >> (address & 31)) & 1; }

CpuBus::Clock CpuBus::ReadAt(uint32_t position, uint16_t address, uint32_t& companion) noexcept
{
    LeaveLoop(position);
    const uint32_t page = address >> 8;
    if (Trapped(trapBitmap, address)) {
        GatherOwed();
        if (machine)
            machine->RoutedRead(address, CycleCount(), dataScratch, companion);
    } else {
        dataScratch = map->readData[page][address & 0xFF];
        // A read that wants no companion leaves the scratch as routed
        // accesses alone set it.
        if (&companion != &companionScratch)
            companion = map->readCompanion[page][address & 0xFF];
    }
    // Timed after the access, by the map as the component may have left it.
    Wait(AccessWait(*map, page, framePosition));
    return EnterLoop();
}

CpuBus::Clock CpuBus::WriteAt(uint32_t position, uint16_t address, uint8_t value, bool withCompanion) noexcept
{
    LeaveLoop(position);
    const uint32_t page = address >> 8;
    if (Trapped(trapBitmap, address)) {
        GatherOwed();
        if (machine)
            machine->RoutedWrite(address, CycleCount(), value, withCompanion ? writtenCompanion : companionScratch);
    } else {
        StorePlain(*map, position, address, value);
        if (withCompanion)
            map->writeCompanion[page][address & 0xFF] = writtenCompanion;
    }
    Wait(AccessWait(*map, page, framePosition));
    return EnterLoop();
}

// A write that may change gathered words: the words owed first, as the
// memory stands before it.
void CpuBus::GatherAt(uint32_t position, const uint8_t* data) noexcept
{
    GatherUpTo(loopBase + position);
    const uintptr_t offset = reinterpret_cast<uintptr_t>(data) - reinterpret_cast<uintptr_t>(words);
    const uint64_t page = offset / MemoryStore::PAGE_BYTES;
    const uint32_t byte = uint32_t(offset % MemoryStore::PAGE_BYTES);
    if (page < pageCount && byte < 256) {
        pendingData = data;
        pendingCompanionAt = words + page * MemoryStore::PAGE_WORDS + 64 + byte;
        pendingByte = *data;
        pendingCompanion = *pendingCompanionAt;
        pendingPage = uint32_t(page);
    } else {
        WordsChanged();  // not in the store (a sink), or no stamps to tell
    }
}

void CpuBus::SettlePending()
{
    if (*pendingData != pendingByte || *pendingCompanionAt != pendingCompanion)
        PageWritten(pendingPage);
    pendingData = nullptr;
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
    SettleWrite();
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
        writtenElsewhere |= n != 0;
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
                if (gatherLines && l < FRAME_CYCLES / 128)
                    linesWritten[l >> 6] |= uint64_t(1) << (l & 63);
                else
                    writtenElsewhere = true;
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
    Wait(AccessWait(*map, page, position));
    return EnterLoop();
}

CpuBus::Clock CpuBus::WaitAt(uint32_t position, uint32_t wait) noexcept
{
    LeaveLoop(position);
    Wait(wait);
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
