#pragma once
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "cpu/CpuState.h"
#include "cpu/GatherLine.h"
#include "cpu/InstructionSet.h"
#include "cpu/MemoryStore.h"
#include "cpu/PageMap.h"
#include "machine/Messages.h"

class Coroutine;
class Machine;

// The processor's side of the bus: the one procedure through which every
// access and idle cycle of the instruction set passes. An access is routed to
// a component when its trap bit is set, otherwise made through the
// instruction's PageMap; its transfer comes first, then its cycles: the wait
// from the page's WaitTable at the current frame position (through its flat
// copy), and a park in mid-access when the slice's allowance is spent.
//
// Video words are gathered by catch-up: a word for every cycle that passed,
// copied in bulk before anything can change the memory or lists they come
// from (a plain write, a routed access) and when the core parks, so the
// target holds what per-cycle copying would have put there.
//
// The instruction loop runs on a LocalBus, which keeps the frame position,
// its stop and the map in locals. Plain accesses stay inline and call
// nothing; only routed accesses, halts, gathering before a write and the
// end of a slice or frame leave this header, each through one cold call.
class CpuBus {
public:
    // Instruction-set interface on the members, one access at a time (for
    // steps of the tests' own).
    template <Route R = Route::TrapBitmap>
    uint8_t Read(uint16_t address);
    template <Route R = Route::TrapBitmap>
    uint8_t ReadC(uint16_t address, uint32_t& companion);
    template <Route R = Route::TrapBitmap>
    void Write(uint16_t address, uint8_t value, uint32_t companion);
    template <Route R = Route::TrapBitmap>
    void WriteB(uint16_t address, uint8_t value);
    void Idle(uint16_t page);

    // The core side of the hand-over: back to the caller of Run until the
    // next slice, every cycle's word gathered. Ends the core for good when
    // `quit` is set on return.
    void Park();

    // State ------------------------------------------------------------------

    Machine* machine = nullptr;
    Coroutine* core = nullptr;
    // What the processor's step was given with it (Cpu::SetInstructionStep).
    void* stepContext = nullptr;
    bool quit = false;

    // The PageMap of the instruction in progress.
    const PageMap* map = nullptr;
    // The current IoMap's trap bitmap: bit a % 32 of word a / 32, and the
    // count of its changes (null when it never changes), against which the
    // maps' plain waits were last brought up to date (Cpu::RefreshTraps).
    const uint32_t* trapBitmap = nullptr;
    const uint32_t* trapChanges = nullptr;
    uint32_t trapChangesSeen = 0;
    class Cpu* cpu = nullptr;
    bool TrapsChanged() const { return trapChanges && *trapChanges != trapChangesSeen; }
    bool zeroPageFree = true;
    bool stackPageFree = true;

    uint32_t budget = 0;       // allowance of the current Run
    uint32_t sliceCycles = 0;  // consumed since that Run began
    uint32_t sliceStart = 0;   // cycleCount when that Run began
    uint32_t framePosition = 0;
    uint32_t pendingWait = 0;  // still owed by an access that parked

    // Cycles since Attach, wrapping; the time of routed accesses. Kept as
    // slice start plus slice cycles so that accesses update one counter.
    uint32_t CycleCount() const { return sliceStart + sliceCycles; }
    // A new allowance: the cycles of the last one join the count.
    void BeginSlice(uint32_t allowance)
    {
        sliceStart += sliceCycles;
        sliceCycles = 0;
        gatheredCycles = 0;
        budget = allowance;
    }

    // Video gathering: each cycle copies words[*gatherSource++] to
    // *gatherTarget++; the cursors stand at cycle gatheredCycles of the slice.
    const uint32_t* words = nullptr;
    const uint16_t* gatherSource = nullptr;
    uint32_t* gatherTarget = nullptr;
    const uint16_t* gatherSourceStart = nullptr;
    uint32_t* gatherTargetStart = nullptr;
    uint32_t gatheredCycles = 0;

    // Which cycles of a frame are gathered: those from cycle gatherFirst on
    // (counted from the cursors' start) in the first gatherColumns columns
    // of each line, and of those, when gatherLines is set, those its
    // entry for the nth line from gatherFirst reads; by default all. The
    // Display narrows it to the cycles its renderer reads, so that no word
    // is copied that nobody looks at.
    uint32_t gatherFirst = 0, gatherColumns = 128;
    const GatherLine* gatherLines = nullptr;

    // The lowest store page whose words the gathering reads (0 when not
    // told): a plain write below it changes no gathered word, so the words
    // owed need not be copied before it.
    uint32_t gatherFloor = 0;

    // A still screen needs no copying: while `targetCurrent` holds, the
    // target's words already are those the lists name in memory as it now
    // stands (a frame was gathered whole and nothing changed since), so
    // gathering only moves the cursors. Anything that may change a gathered
    // word (new lists, the store written from outside, cycles that went
    // ungathered) calls WordsChanged; a plain write at or above the floor
    // calls PageWritten.
    bool targetCurrent = false;
    bool frameChanged = true;  // since the cursors last restarted
    void WordsChanged()
    {
        targetCurrent = false;
        frameChanged = true;
        std::fill(std::begin(lineStamps), std::end(lineStamps), 0u);
        pendingData = nullptr;  // its page is covered by every line's copy to come
    }

    // A plain write that gathers first counts as a change of its page only
    // once it has changed the byte or its companion: one that writes what
    // was there changes no word (the OS rewriting a cursor byte at every
    // frame). Until the next gathering, which settles it before it copies
    // anything, it waits here with what the two held before it.
    const uint8_t* pendingData = nullptr;
    const uint32_t* pendingCompanionAt = nullptr;
    uint8_t pendingByte = 0;
    uint32_t pendingCompanion = 0;
    uint32_t pendingPage = 0;
    void SettleWrite()
    {
        if (pendingData) [[unlikely]]
            SettlePending();
    }
    void SettlePending();

    // Still lines need no copying either: a line whose words were copied
    // whole, when no write has reached the pages it names since, holds the
    // words its cycles would copy now. Each plain write that gathers first
    // takes the next stamp, and so does its store page; each line keeps the
    // stamp at which it was last copied whole (0: not known whole).
    uint32_t writeStamp = 1;
    uint32_t* pageStamps = nullptr;  // one per store page, from the Cpu
    uint32_t pageCount = 0;
    uint32_t lineStamps[FRAME_CYCLES / 128] = {};
    void PageWritten(uint32_t page);
    bool LineStill(uint32_t n) const
    {
        const uint32_t stamp = lineStamps[n];
        if (stamp == 0)
            return false;
        for (uint32_t p = gatherLines[n].lowPage; p <= gatherLines[n].highPage; ++p)
            if (p >= pageCount || pageStamps[p] > stamp)
                return false;
        return true;
    }

    // The cursors back at the start of the target, for the next frame. The
    // target is current if nothing changed since the last restart, and it
    // either was current already or has just been gathered whole.
    void RestartCursors()
    {
        SettleWrite();
        const bool whole = gatherTarget - gatherTargetStart >= FRAME_CYCLES;
        passedFrame |= whole;
        targetCurrent = !frameChanged && (targetCurrent || whole);
        frameChanged = false;
        gatherSource = gatherSourceStart;
        gatherTarget = gatherTargetStart;
    }

    // What the gathering wrote into the target, for the target's owner: with
    // gatherLines, a bit for each line from gatherFirst that got words, and
    // whether words went in anywhere else (without lines, or a new target);
    // and whether the cursors went through a whole frame. All since the
    // owner last took them (Cpu::TakeTargetWrites). A line whose bit is
    // clear while the cursors went through a frame holds the words it held
    // when they were taken.
    static constexpr uint32_t WRITTEN_WORDS = (FRAME_CYCLES / 128 + 63) / 64;
    uint64_t linesWritten[WRITTEN_WORDS] = {};
    bool writtenElsewhere = true;
    bool passedFrame = false;

    // Gathers the words of the cycles of the slice up to `sliceCycles`.
    void GatherOwed() { GatherUpTo(sliceCycles); }
    void GatherUpTo(uint32_t cycles);

    // The byte of routed reads that nobody answers, and the companion of
    // routed accesses whose companion is not wanted.
    uint8_t dataScratch = 0;
    uint32_t companionScratch = 0;
    uint32_t writtenCompanion = 0;

    // Gathering never passes one frame's worth of the target: slices end on
    // frame boundaries, where the Display restarts the cursors, and should
    // nothing restart them (no Display, or a caller's longer allowance) the
    // core restarts them itself when it parks with a frame's worth done.
    uint32_t GatherRoom() const { return FRAME_CYCLES - uint32_t(gatherTarget - gatherTargetStart); }
    void BoundGather()
    {
        if (gatherTarget - gatherTargetStart >= FRAME_CYCLES)
            RestartCursors();
    }

    // The instruction loop's side (LocalBus). While the loop runs, the
    // slice's cycles are `loopBase` + frame position until `loopStop`, the
    // position at which the allowance ends or the frame wraps, whichever
    // comes first; sliceCycles is brought up to date only when the loop
    // calls out (LeaveLoop) and EnterLoop takes the clocks up again after.
    struct Clock {
        uint32_t position, stop;
    };
    Clock EnterLoop();
    void LeaveLoop(uint32_t position)
    {
        sliceCycles = loopBase + position;
        framePosition = position;
    }
    uint32_t loopBase = 0;
    uint32_t loopStop = 0;
    // Plain writes from this address on gather first: the store's data and
    // companions of pages below the gather floor all lie below the floor
    // page's first word.
    uintptr_t writeFloor = 0;
    // The companion of a routed read that the instruction wants.
    uint32_t routedCompanion = 0;

    // The loop's cold paths, out of line, each from and back to the loop's
    // clock: an access to a page without plain waits (routed when its
    // address is trapped, the words owed gathered first, as the component
    // may change memory or the lists; a read's byte is left in
    // dataScratch), the words owed before a plain write that may change
    // them, a halt, and cycles the flat waits cannot time or that reach the
    // stop. Marked cold, so that the compiler keeps their calls out of the
    // hot code.
    [[gnu::cold]] Clock ReadAt(uint32_t position, uint16_t address, uint32_t& companion) noexcept;
    // A write's companion, when it has one, waits in writtenCompanion.
    [[gnu::cold]] Clock WriteAt(uint32_t position, uint16_t address, uint8_t value, bool withCompanion) noexcept;
    [[gnu::cold]] void GatherAt(uint32_t position, const uint8_t* data) noexcept;
    // Whether a plain write to `data` may change gathered words.
    bool GathersFirst(const uint8_t* data) const { return reinterpret_cast<uintptr_t>(data) >= writeFloor; }
    // A plain write's byte through `m`, the words it may change gathered
    // first (as they stand at the access's first cycle, `position`).
    void StorePlain(const PageMap& m, uint32_t position, uint16_t address, uint8_t value)
    {
        uint8_t* data = &m.writeData[address >> 8][address & 0xFF];
        if (GathersFirst(data))
            GatherAt(position, data);
        *data = value;
    }
    [[gnu::cold]] Clock HaltAt(uint32_t position) noexcept;
    [[gnu::cold]] Clock CyclesAt(uint32_t position, uint32_t page) noexcept;
    [[gnu::cold]] Clock WaitAt(uint32_t position, uint32_t wait) noexcept;

    // Cycles in which the processor makes no access (a restored snapshot's
    // processor waits out the cycles the saved one had run ahead), parking
    // at the allowance's end as an access does.
    void IdleCycles(uint32_t n)
    {
        if (sliceCycles + n >= budget)
            Straddle(n);
        else
            Pass(n);
    }

private:
    void Straddle(uint32_t wait);
    // Lets the wait of an access pass, parking at the allowance's end.
    void Wait(uint32_t wait)
    {
        if (sliceCycles + wait >= budget)
            Straddle(wait);
        else
            Pass(wait);
    }
    // Lets n cycles pass: the clocks forward (the words follow later).
    void Pass(uint32_t n)
    {
        sliceCycles += n;
        uint32_t position = framePosition + n;
        if (position >= FRAME_CYCLES)
            position -= FRAME_CYCLES;
        framePosition = position;
    }
};

// The bus as the instruction loop holds it: the instruction's map and the
// frame position with its stop in locals, which the compiler keeps in
// registers because nothing outside can see them. Everything else the
// accesses need stays in the CpuBus. Only the cold paths leave the header,
// each an out-of-line call that takes the position and gives back the
// position and stop as they stand after it (the call may park the core or
// run components, which can change any of the bus's state).
class LocalBus {
public:
    // On its own: the clocks taken from the CpuBus and put back when the
    // LocalBus goes.
    explicit LocalBus(CpuBus& b) : bus(&b), map(b.map), own(true) { Resume(b.EnterLoop()); }
    // Inside an instruction loop that has entered the clocks (EnterLoop)
    // and leaves them at its end: only the frame position and the map go
    // back and forth, through the CpuBus's framePosition and map.
    struct InLoop {};
    LocalBus(CpuBus& b, InLoop) : bus(&b), map(b.map), position(b.framePosition), stop(b.loopStop), own(false) {}
    ~LocalBus()
    {
        if (own)
            bus->LeaveLoop(position);
        else
            bus->framePosition = position;
    }
    LocalBus(const LocalBus&) = delete;
    LocalBus& operator=(const LocalBus&) = delete;

    // An access to a page of one-cycle or 1 MHz waits whose cycles end
    // before the stop is made inline with one test (flatMask). Any other
    // goes aside: a page's plain waits stand for both its timing and its
    // having no trapped address, and an access to a page without them
    // (trapped, or timed by rows only) is made by the cold path, which
    // routes it if its own address is trapped. The route R makes no
    // difference here.
    template <Route R = Route::TrapBitmap>
    uint8_t Read(uint16_t address)
    {
        const uint32_t page = uint32_t(address) >> 8;
        if (const uint32_t next = After(page); next < stop) [[likely]] {
            position = next;
            return map->readData[page][address & 0xFF];
        }
        uint8_t value;
        if (const uint8_t* waits = map->plainWaits[page]) {
            value = map->readData[page][address & 0xFF];
            Time(waits);
        } else {
            Resume(bus->ReadAt(position, address, bus->companionScratch));
            value = bus->dataScratch;
        }
        return value;
    }

    template <Route R = Route::TrapBitmap>
    uint8_t ReadC(uint16_t address, uint32_t& companion)
    {
        const uint32_t page = uint32_t(address) >> 8;
        if (const uint32_t next = After(page); next < stop) [[likely]] {
            position = next;
            companion = map->readCompanion[page][address & 0xFF];
            return map->readData[page][address & 0xFF];
        }
        uint8_t value;
        if (const uint8_t* waits = map->plainWaits[page]) {
            value = map->readData[page][address & 0xFF];
            companion = map->readCompanion[page][address & 0xFF];
            Time(waits);
        } else {
            Resume(bus->ReadAt(position, address, bus->routedCompanion));
            value = bus->dataScratch;
            companion = bus->routedCompanion;
        }
        return value;
    }

    template <Route R = Route::TrapBitmap>
    void Write(uint16_t address, uint8_t value, uint32_t companion)
    {
        const uint32_t page = uint32_t(address) >> 8;
        if (const uint32_t next = After(page); next < stop) [[likely]] {
            bus->StorePlain(*map, position, address, value);
            map->writeCompanion[page][address & 0xFF] = companion;
            position = next;
        } else if (const uint8_t* waits = map->plainWaits[page]) {
            bus->StorePlain(*map, position, address, value);
            map->writeCompanion[page][address & 0xFF] = companion;
            Time(waits);
        } else {
            bus->writtenCompanion = companion;
            Resume(bus->WriteAt(position, address, value, true));
        }
    }

    template <Route R = Route::TrapBitmap>
    void WriteB(uint16_t address, uint8_t value)
    {
        const uint32_t page = uint32_t(address) >> 8;
        if (const uint32_t next = After(page); next < stop) [[likely]] {
            bus->StorePlain(*map, position, address, value);
            position = next;
        } else if (const uint8_t* waits = map->plainWaits[page]) {
            bus->StorePlain(*map, position, address, value);
            Time(waits);
        } else {
            Resume(bus->WriteAt(position, address, value, false));
        }
    }

    void Idle(uint16_t page)
    {
        if (const uint32_t next = After(page & 0xFF); next < stop) [[likely]]
            position = next;
        else if (const uint8_t* waits = map->plainWaits[page & 0xFF])
            Time(waits);
        else
            Resume(bus->CyclesAt(position, page & 0xFF));
    }

    void Halt() { Resume(bus->HaltAt(position)); }

    // Calls `f`, which may use the CpuBus's clocks (a LocalBus of its own
    // inside the loop), with this LocalBus's position handed over and back.
    template <class F>
    void Aside(F f)
    {
        bus->framePosition = position;
        f();
        map = bus->map;
        position = bus->framePosition;
        stop = bus->loopStop;
    }

    // The instruction's map, chosen at its opcode fetch.
    void SetMap(const PageMap* m)
    {
        map = m;
        bus->map = m;
    }

    // For a bus that watches the accesses (a polling loop's): the frame
    // position and its stop, the flat waits that time an access to `page`
    // (null when it has none), and whether an access is routed.
    uint32_t Position() const { return position; }
    uint32_t Stop() const { return stop; }
    void SetPosition(uint32_t p) { position = p; }
    const uint8_t* Waits(uint32_t page) const { return map->waits[page]; }
    // Where a plain write to `address` lands, and whether it gathers first.
    uint8_t* WriteData(uint16_t address) const { return &map->writeData[address >> 8][address & 0xFF]; }
    uint32_t* WriteCompanion(uint16_t address) const { return &map->writeCompanion[address >> 8][address & 0xFF]; }
    bool GathersFirst(const uint8_t* data) const { return bus->GathersFirst(data); }

    template <Route R>
    bool Routed(uint16_t address) const
    {
        if constexpr (R == Route::ZeroPage) {
            if (bus->zeroPageFree)
                return false;
        } else if constexpr (R == Route::StackPage) {
            if (bus->stackPageFree)
                return false;
        }
        return (bus->trapBitmap[address >> 5] >> (address & 31)) & 1;
    }

private:
    void Resume(CpuBus::Clock clock)
    {
        map = bus->map;
        position = clock.position;
        stop = clock.stop;
    }

    // The frame position after an access to `page` of one-cycle or 1 MHz
    // waits; past any stop for every other page.
    uint32_t After(uint32_t page) const { return (position | map->flatMask[page]) + 1; }

    // The cycles of an access timed by flat waits at the current frame
    // position; out of line when they reach the stop.
    void Time(const uint8_t* waits)
    {
        const uint32_t next = position + waits[position];
        if (next < stop) [[likely]] {
            position = next;
            return;
        }
        Resume(bus->WaitAt(position, next - position));
    }

    CpuBus* bus;
    const PageMap* map;
    uint32_t position;  // the frame position
    uint32_t stop;      // where the allowance or the frame ends
    bool own;           // whether the clocks were entered for this LocalBus alone
};

// The member accesses: each on a LocalBus of its own.
template <Route R>
uint8_t CpuBus::Read(uint16_t address)
{
    LocalBus local(*this);
    return local.Read<R>(address);
}
template <Route R>
uint8_t CpuBus::ReadC(uint16_t address, uint32_t& companion)
{
    LocalBus local(*this);
    return local.ReadC<R>(address, companion);
}
template <Route R>
void CpuBus::Write(uint16_t address, uint8_t value, uint32_t companion)
{
    LocalBus local(*this);
    local.Write<R>(address, value, companion);
}
template <Route R>
void CpuBus::WriteB(uint16_t address, uint8_t value)
{
    LocalBus local(*this);
    local.WriteB<R>(address, value);
}
inline void CpuBus::Idle(uint16_t page)
{
    LocalBus local(*this);
    local.Idle(page);
}
