#include "cpu/Cpu.h"

#include <algorithm>
#include <bit>
#include <new>

#include "cpu/InstructionStep.h"
#include "machine/Messages.h"

Cpu::Cpu() : instructionStep(InstructionStep), core(CoreBody, this)
{
    bus.core = &core;
    bus.cpu = this;
    bus.trapBitmap = noTraps;
    ownGatherSource = std::make_unique<uint16_t[]>(FRAME_CYCLES);
    ownGatherTarget = std::make_unique<uint32_t[]>(FRAME_CYCLES);
    SetGather(nullptr, nullptr);
}

Cpu::~Cpu()
{
    // The core ends where it is parked, without finishing its instruction.
    bus.quit = true;
    bus.BeginSlice(1);
    if (core.Started())
        core.Resume();
}

int Cpu::Attach(Machine* m, int i)
{
    machine = m;
    index = i;
    bus.machine = m;
    // The start-up handshake: the core parks at an instruction boundary.
    bool synchronised = Synchronise();
    bus.framePosition = 0;
    bus.sliceStart = 0;  // cycleCount restarts
    bus.sliceCycles = 0;
    bus.gatheredCycles = 0;
    bus.WordsChanged();
    bus.quit = false;
    ahead = 0;
    state.irqLine = 0;
    return synchronised;
}

bool Cpu::Write(uint32_t, uint32_t, uint8_t, uint32_t) { return false; }

bool Cpu::Read(uint32_t address, uint32_t, uint8_t& value, uint32_t& companion)
{
    PeekMemory(0xFFFF, address, value, companion);
    return false;
}

bool Cpu::Notify(const Message& message, uint32_t)
{
    switch (message.kind) {
    case MSG_IOMAP: {
        bus.trapBitmap = message.trapBitmap ? message.trapBitmap : noTraps;
        bus.trapChanges = message.trapBitmap ? message.trapChanges : nullptr;
        RefreshTraps();
        return true;
    }
    case MSG_IRQ_LINE: state.irqLine = message.asserted; return true;
    case MSG_RESET_LINE: state.resetLine = message.asserted; return true;
    case MSG_RESET: state.resetRequest = 1; return true;
    default: return false;
    }
}

uint32_t Cpu::Run(uint32_t cycles, uint8_t)
{
    // Cycles already run to reach an instruction boundary count towards
    // this allowance, so the slice ends on the machine's time.
    uint32_t skipped = std::min(ahead, cycles);
    ahead -= skipped;
    uint32_t allowance = cycles - skipped;
    bus.BeginSlice(allowance);
    pollingLoop.BeginSlice();
    limited = false;
    const uint32_t startCount = bus.CycleCount();
    if (allowance != 0 && !MemoryReady()) {
        // Nothing to execute from yet: time passes without the core, and
        // without gathering.
        bus.sliceCycles = allowance;
        bus.gatheredCycles = allowance;
        bus.WordsChanged();
        bus.framePosition = uint32_t((uint64_t(bus.framePosition) + allowance) % FRAME_CYCLES);
    } else if (allowance != 0) {
        // An allowance that would gather past one frame's worth of the
        // target runs in pieces that end there; the cursors restart between
        // them.
        bus.BoundGather();
        uint32_t done = 0;
        while (done < allowance) {
            uint32_t piece = std::min(allowance - done, bus.GatherRoom());
            bus.BeginSlice(piece);
            atBoundary = false;
            core.Resume();
            if (endedEarly) {
                // Stopped at a boundary: the slice is what ran.
                endedEarly = false;
                done += bus.sliceCycles;
                break;
            }
            if (limited) {
                // Cut short: it ends at the limit, in this piece or a later one.
                limited = false;
                done += bus.sliceCycles;
                allowance = std::min(allowance, done + (limitCount - bus.CycleCount()));
                continue;
            }
            done += piece;
        }
        cycles = skipped + done;
    }
    // Reported as one slice of the whole allowance (or of what ran).
    bus.sliceStart = startCount - skipped;
    bus.sliceCycles = cycles;
    bus.gatheredCycles = cycles;
    bus.budget = cycles;
    return FRAME_CYCLES;
}

bool Cpu::EndSliceAtBoundary()
{
    if (syncCounter != 0)
        return false;
    endedEarly = true;
    atBoundary = true;
    bus.Park();
    atBoundary = false;
    return true;
}

void Cpu::LimitSlice(uint32_t cycles)
{
    if (!core.Running() || syncCounter != 0)
        return;
    limited = true;
    limitCount = bus.CycleCount() + cycles;
    bus.budget = std::min(bus.budget, bus.sliceCycles + cycles);
}

// Runs the core to its next instruction boundary, or for 128 cycles if no
// boundary comes first.
bool Cpu::Synchronise()
{
    // A core that never started is at a boundary; one without memory has
    // never left it. Sent from inside a routed access, on the core itself,
    // there is no boundary to reach: the slice goes on undisturbed.
    // A core at a boundary already stays there.
    if ((core.Started() && !MemoryReady()) || core.Running() || (core.Started() && atBoundary))
        return true;
    // The cycles run to the boundary are the machine's next cycles: the
    // clocks and the gathering go on from them, and the next slice is that
    // much shorter (Run), so the processor never ends a slice ahead.
    // Run a few cycles before a frame end, it may cross it: as in Run, it
    // runs in pieces that end where the target holds a frame's worth, and
    // the cursors restart between them.
    uint32_t before = syncCounter;
    uint32_t countBefore = bus.CycleCount();
    syncCounter = 1;
    UpdateLeaveLoop();
    bus.BoundGather();
    uint32_t done = 0;
    do {
        bus.BeginSlice(std::min(128 - done, bus.GatherRoom()));
        core.Resume();
        done += bus.sliceCycles;
    } while (!atBoundary && done < 128);
    syncCounter = before > 0 ? before - 1 : 0;
    UpdateLeaveLoop();
    // Reported as one slice.
    bus.sliceStart = countBefore;
    bus.sliceCycles = bus.gatheredCycles = bus.budget = done;
    if (core.Started())
        ahead += done;
    return true;
}

void Cpu::CoreBody(void* cpu) { static_cast<Cpu*>(cpu)->CoreLoop(); }

void Cpu::CoreLoop()
{
    for (;;) {
        if (syncCounter != 0 && --syncCounter == 0) {
            UpdateLeaveLoop();
            atBoundary = true;
            bus.Park();
            atBoundary = false;
        }
        if (registersPending)
            SetRegisters(pendingRegisters);
        if (stall != 0) {
            uint32_t n = stall;
            stall = 0;
            bus.IdleCycles(n);
        }
        if (instructionStep == InstructionStep) {
            RunInstructions();
        } else {
            bus.map = regionMaps[state.PC >> 13];
            instructionStep(state, bus);
        }
    }
}

// Which pages hold a trapped address, for the page flags and every map's
// plain waits: whenever the bitmap may have changed. The machine switches
// between its IoMaps at every keyboard scan, so each bitmap's pages are
// remembered with its count of changes, and only the pages whose state
// differs from what the maps show are rewritten.
void Cpu::RefreshTraps()
{
    const uint32_t* bitmap = bus.trapBitmap;
    const uint32_t changes = bus.trapChanges ? *bus.trapChanges : 0;
    bus.trapChangesSeen = changes;
    TrapPages* known = nullptr;
    for (TrapPages& pages : trapPages)
        if (pages.bitmap == bitmap && bus.trapChanges && pages.changes == changes)
            known = &pages;
    if (!known) {
        known = &trapPages[nextTrapPages];
        nextTrapPages = (nextTrapPages + 1) % std::size(trapPages);
        known->bitmap = bitmap;
        known->changes = changes;
        for (int page = 0; page < 256; ++page) {
            uint32_t any = 0;
            for (int w = 0; w < 8; ++w)
                any |= bitmap[page * 8 + w];
            const uint64_t bit = uint64_t(1) << (page & 63);
            known->trapped[page >> 6] = any ? known->trapped[page >> 6] | bit : known->trapped[page >> 6] & ~bit;
        }
    }
    bus.zeroPageFree = !(known->trapped[0] & 1);
    bus.stackPageFree = !(known->trapped[0] & 2);
    for (int word = 0; word < 4; ++word) {
        for (uint64_t differ = known->trapped[word] ^ pageTrapped[word]; differ != 0; differ &= differ - 1) {
            const int page = word * 64 + std::countr_zero(differ);
            pageTrapped[word] ^= uint64_t(1) << (page & 63);
            for (int i = 0; i < mapCount; ++i)
                RefreshPlainWaits(maps[i], page);
        }
    }
}

void Cpu::RefreshPlainWaits(PageMap& map, int page) const
{
    const uint8_t* waits = (pageTrapped[page >> 6] >> (page & 63)) & 1 ? nullptr : map.waits[page];
    map.plainWaits[page] = waits;
    map.flatMask[page] = waits == OneCycleWaits() ? 0 : waits == OneMhzWaits() ? 1 : FLAT_NONE;
}

// Registers ------------------------------------------------------------------

void Cpu::GetRegisters(CpuRegisters& r) const
{
    if (registersPending) {
        r = pendingRegisters;
        return;
    }
    r.A = state.A;
    r.X = state.X;
    r.Y = state.Y;
    r.S = state.S;
    r.P = uint8_t(state.carry | (state.zeroResult == 0 ? 0x02 : 0) | state.flagByte |
                  ((state.overflow & 0x80) ? 0x40 : 0) | (state.negative & 0x80));
    r.aCompanion = state.aCompanion;
    r.xCompanion = state.xCompanion;
    r.yCompanion = state.yCompanion;
    r.carryCompanion = state.carryCompanion;
    r.PC = state.PC;
}

void Cpu::SetRegistersAtBoundary(const CpuRegisters& r)
{
    if (atBoundary && !core.Running()) {
        SetRegisters(r);
        return;
    }
    pendingRegisters = r;
    registersPending = true;
    UpdateLeaveLoop();
}

void Cpu::SetRegisters(const CpuRegisters& r)
{
    registersPending = false;
    UpdateLeaveLoop();
    state.A = r.A;
    state.X = r.X;
    state.Y = r.Y;
    state.S = r.S;
    state.carry = r.P & 0x01;
    state.negative = r.P & 0x80;
    state.overflow = uint8_t((r.P & 0x40) << 1);
    state.zeroResult = ~r.P & 0x02;
    state.flagByte = (r.P & 0x0C) | 0x30;
    state.aCompanion = r.aCompanion;
    state.xCompanion = r.xCompanion;
    state.yCompanion = r.yCompanion;
    state.carryCompanion = r.carryCompanion & 0x0F;
    state.PC = r.PC;
}

// Memory store ----------------------------------------------------------------

bool Cpu::AllocStore(uint32_t size)
{
    bool allocated = store.Alloc(size);
    bus.words = store.Words();
    const uint32_t pages = (store.Size() + 255) / 256;
    pageStamps.reset(new (std::nothrow) uint32_t[pages]());
    bus.pageStamps = pageStamps.get();
    bus.pageCount = pageStamps ? pages : 0;
    bus.WordsChanged();
    // The maps pointed into the old storage.
    ResetMapsToUnmapped();
    return allocated;
}

uint32_t Cpu::StoreAlloc(uint32_t length) { return store.Take(length); }

void Cpu::LoadStore(uint32_t storeAddress, uint32_t length, const uint8_t* bytes, const uint32_t* companions)
{
    store.Load(storeAddress, length, bytes, companions);
    bus.WordsChanged();
}

// Page maps ---------------------------------------------------------------------

void Cpu::ResetMapsToUnmapped()
{
    // Data pointers go back to the unmapped page; wait tables are kept.
    for (int i = 0; i < mapCount; ++i) {
        PageMap fresh;
        FillUnmapped(fresh, sinkData, sinkCompanions);
        for (int page = 0; page < 256; ++page) {
            fresh.waitTable[page] = maps[i].waitTable[page];
            fresh.waits[page] = maps[i].waits[page];
        }
        maps[i] = fresh;
        for (int page = 0; page < 256; ++page)
            RefreshPlainWaits(maps[i], page);
    }
}

void Cpu::AllocMaps(int count)
{
    maps.reset();
    mapCount = 0;
    editedMap = nullptr;
    for (const PageMap*& region : regionMaps)
        region = nullptr;
    bus.map = nullptr;
    if (count <= 0)
        return;
    maps = std::make_unique<PageMap[]>(count);
    mapCount = count;
    for (int i = 0; i < count; ++i)
        FillUnmapped(maps[i], sinkData, sinkCompanions);
    // Every region starts on map 0 so that no region map is left dangling.
    for (const PageMap*& region : regionMaps)
        region = &maps[0];
    editedMap = &maps[0];
    for (int i = 0; i < count; ++i)
        for (int page = 0; page < 256; ++page)
            RefreshPlainWaits(maps[i], page);
    // A core parked inside an instruction finishes it on the new maps.
    bus.map = regionMaps[state.PC >> 13];
}

void Cpu::EditMap(int i) { editedMap = (i >= 0 && i < mapCount) ? &maps[i] : nullptr; }

// Points the read or write pointers of length / 256 pages of the edited map,
// from cpuAddress on, at consecutive store pages from storeAddress, or all at
// that one store page (the sink). Stops at the first page the store lacks.
void Cpu::PointPages(uint32_t cpuAddress, uint32_t storeAddress, uint32_t length, bool writes, bool onePage)
{
    if (!editedMap)
        return;
    uint32_t first = (cpuAddress >> 8) & 0xFF, firstStore = storeAddress / 256;
    for (uint32_t k = 0; k < length / 256 && k < 256; ++k) {
        uint32_t storePage = onePage ? firstStore : firstStore + k;
        if (!store.HasPage(storePage))
            return;
        uint32_t page = (first + k) & 0xFF;
        if (writes) {
            editedMap->writeData[page] = store.Data(storePage);
            editedMap->writeCompanion[page] = store.Companions(storePage);
        } else {
            editedMap->readData[page] = store.Data(storePage);
            editedMap->readCompanion[page] = store.Companions(storePage);
        }
    }
}

void Cpu::MapRead(uint32_t cpuAddress, uint32_t storeAddress, uint32_t length)
{
    PointPages(cpuAddress, storeAddress, length, false, false);
}

void Cpu::MapWrite(uint32_t cpuAddress, uint32_t storeAddress, uint32_t length)
{
    PointPages(cpuAddress, storeAddress, length, true, false);
}

void Cpu::MapWriteSink(uint32_t cpuAddress, uint32_t storeAddress, uint32_t length)
{
    PointPages(cpuAddress, storeAddress, length, true, true);
}

void Cpu::SetWaitTable(uint32_t cpuAddress, const WaitTable* table, uint32_t length)
{
    if (!editedMap)
        return;
    if (!table)
        table = OneCycleWaitTable();
    const uint8_t* flat = FlatWaits(table);
    uint32_t first = (cpuAddress >> 8) & 0xFF;
    for (uint32_t k = 0; k < length / 256 && k < 256; ++k) {
        editedMap->waitTable[(first + k) & 0xFF] = table;
        editedMap->waits[(first + k) & 0xFF] = flat;
        RefreshPlainWaits(*editedMap, int((first + k) & 0xFF));
    }
}

// The table laid out flat, kept with the Cpu for each table pages have
// pointed at and brought up to the table's values whenever pages are
// pointed at it again (another table may have come to the same address);
// null when a wait does not fit in a byte. Every table of one-cycle or
// 1 MHz waits shares the constant flat waits of those (PageMap.h).
const uint8_t* Cpu::FlatWaits(const WaitTable* table)
{
    if (table == OneCycleWaitTable())
        return OneCycleWaits();
    bool oneCycle = true, oneMhz = true;
    for (uint32_t k = 0; k < FRAME_CYCLES; ++k) {
        const uint32_t wait = table->rows[k >> 7][k & 127];
        if (wait > 255)
            return nullptr;
        oneCycle = oneCycle && wait == OneCycleWaits()[k];
        oneMhz = oneMhz && wait == OneMhzWaits()[k];
    }
    if (oneCycle)
        return OneCycleWaits();
    if (oneMhz)
        return OneMhzWaits();
    pollingLoop.WaitsChanged();
    FlatTable* flat = nullptr;
    for (FlatTable& known : flatTables)
        if (known.table == table)
            flat = &known;
    if (!flat) {
        flatTables.push_back({table, std::make_unique<uint8_t[]>(FRAME_CYCLES)});
        flat = &flatTables.back();
    }
    for (uint32_t k = 0; k < FRAME_CYCLES; ++k)
        flat->waits[k] = static_cast<uint8_t>(table->rows[k >> 7][k & 127]);
    return flat->waits.get();
}

void Cpu::SetRegionMap(int region, int i)
{
    if (region >= 0 && region < 8 && i >= 0 && i < mapCount)
        regionMaps[region] = &maps[i];
}

// Untimed access ------------------------------------------------------------------

const PageMap* Cpu::RegionMap(uint32_t codeAddress) const { return regionMaps[(codeAddress & 0xFFFF) >> 13]; }

void Cpu::PeekMemory(uint32_t codeAddress, uint32_t address, uint8_t& byte, uint32_t& companion) const
{
    const PageMap* map = RegionMap(codeAddress);
    uint32_t page = (address >> 8) & 0xFF, offset = address & 0xFF;
    byte = map ? map->readData[page][offset] : 0;
    companion = map ? map->readCompanion[page][offset] : 0;
}

void Cpu::PeekMemoryByte(uint32_t codeAddress, uint32_t address, uint8_t& byte) const
{
    const PageMap* map = RegionMap(codeAddress);
    byte = map ? map->readData[(address >> 8) & 0xFF][address & 0xFF] : 0;
}

void Cpu::PokeMemory(uint32_t codeAddress, uint32_t address, uint8_t byte, uint32_t companion)
{
    const PageMap* map = RegionMap(codeAddress);
    if (!map)
        return;
    uint32_t page = (address >> 8) & 0xFF, offset = address & 0xFF;
    map->writeData[page][offset] = byte;
    map->writeCompanion[page][offset] = companion;
    bus.WordsChanged();
}

void Cpu::PushStack(uint8_t byte, uint32_t companion)
{
    PokeMemory(state.PC, 0x0100 + state.S, byte, companion);
    state.S = uint8_t(state.S - 1);
}

bool Cpu::TakeTargetWrites(uint64_t (&lines)[CpuBus::WRITTEN_WORDS])
{
    const bool known = !bus.writtenElsewhere && bus.passedFrame;
    for (uint32_t i = 0; i < CpuBus::WRITTEN_WORDS; ++i) {
        lines[i] = bus.linesWritten[i];
        bus.linesWritten[i] = 0;
    }
    bus.writtenElsewhere = false;
    bus.passedFrame = false;
    return known;
}

void Cpu::SetGather(const uint16_t* source, uint32_t* target, uint32_t firstCycle, uint32_t columns,
                    const GatherLine* lines)
{
    if (!source || !target) {
        source = ownGatherSource.get();
        target = ownGatherTarget.get();
    }
    if (firstCycle % 128 != 0)
        lines = nullptr;  // they go by whole lines
    // The same lists into the same target (the Display at every frame end)
    // may find the target current; anything else copies a whole frame first.
    if (source != bus.gatherSourceStart || target != bus.gatherTargetStart || firstCycle != bus.gatherFirst ||
        columns != bus.gatherColumns || lines != bus.gatherLines) {
        bus.WordsChanged();
        bus.writtenElsewhere = true;  // the lines' bits stood for another layout
    }
    bus.gatherFirst = firstCycle;
    bus.gatherColumns = columns;
    bus.gatherLines = lines;
    bus.gatherSourceStart = source;
    bus.gatherTargetStart = target;
    bus.RestartCursors();
    // The target starts at the machine's time. A core ahead of it (brought to
    // a boundary across a frame end) has gathered the words of the cycles
    // it ran ahead already: the cursors go on from them, and this frame,
    // not gathered whole from here, cannot make the target current.
    const uint32_t in = ahead % FRAME_CYCLES;
    if (in != 0)
        bus.WordsChanged();
    bus.gatherSource += in;
    bus.gatherTarget += in;
}
