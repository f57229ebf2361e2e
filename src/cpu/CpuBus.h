#pragma once
#include <cstdint>

#include "cpu/CpuState.h"
#include "cpu/InstructionSet.h"
#include "cpu/PageMap.h"
#include "machine/Messages.h"

class Coroutine;
class Machine;

// The processor's side of the bus: the one procedure through which every
// access and idle cycle of the instruction set passes. An access is routed to
// a component when its trap bit is set, otherwise made through the
// instruction's PageMap; its transfer comes first, then its cycles: the wait
// from the page's WaitTable at the current frame position, one gathered
// video word per cycle, and a park in mid-access when the slice's allowance
// is spent.
//
// Plain accesses stay inline and call nothing; only routed accesses and the
// end of a slice leave this header.
class CpuBus {
public:
    // Instruction-set interface ------------------------------------------------

    template <Route R = Route::Test>
    uint8_t Read(uint16_t address)
    {
        uint8_t value;
        if (Routed<R>(address)) [[unlikely]]
            value = RoutedRead(address, companionScratch);
        else
            value = map->readData[address >> 8][address & 0xFF];
        Cycles(address >> 8);
        return value;
    }

    template <Route R = Route::Test>
    uint8_t ReadC(uint16_t address, uint32_t& companion)
    {
        uint8_t value;
        if (Routed<R>(address)) [[unlikely]] {
            value = RoutedRead(address, companion);
        } else {
            value = map->readData[address >> 8][address & 0xFF];
            companion = map->readCompanion[address >> 8][address & 0xFF];
        }
        Cycles(address >> 8);
        return value;
    }

    template <Route R = Route::Test>
    void Write(uint16_t address, uint8_t value, uint32_t companion)
    {
        if (Routed<R>(address)) [[unlikely]] {
            RoutedWrite(address, value, companion);
        } else {
            map->writeData[address >> 8][address & 0xFF] = value;
            map->writeCompanion[address >> 8][address & 0xFF] = companion;
        }
        Cycles(address >> 8);
    }

    template <Route R = Route::Test>
    void WriteB(uint16_t address, uint8_t value)
    {
        if (Routed<R>(address)) [[unlikely]]
            RoutedWrite(address, value, companionScratch);
        else
            map->writeData[address >> 8][address & 0xFF] = value;
        Cycles(address >> 8);
    }

    void Idle(uint16_t page) { Cycles(page & 0xFF); }

    void Halt();

    // The core side of the hand-over: back to the caller of Run until the
    // next slice. Ends the core for good when `quit` is set on return.
    void Park();

    // State ------------------------------------------------------------------

    Machine* machine = nullptr;
    Coroutine* core = nullptr;
    bool quit = false;

    // The PageMap of the instruction in progress.
    const PageMap* map = nullptr;
    // The current IoMap's trap bitmap: bit a % 32 of word a / 32.
    const uint32_t* trapBitmap = nullptr;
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
        budget = allowance;
    }

    // Video gathering: each cycle copies words[*gatherSource++] to *gatherTarget++.
    const uint32_t* words = nullptr;
    const uint16_t* gatherSource = nullptr;
    uint32_t* gatherTarget = nullptr;
    const uint16_t* gatherSourceStart = nullptr;
    uint32_t* gatherTargetStart = nullptr;

    // The byte of routed reads that nobody answers, and the companion of
    // routed accesses whose companion is not wanted.
    uint8_t dataScratch = 0;
    uint32_t companionScratch = 0;

    // Gathering never passes one frame's worth of the target: slices end on
    // frame boundaries, where the Display restarts the cursors, and should
    // nothing restart them (no Display, or a caller's longer allowance) the
    // core restarts them itself when it parks with a frame's worth done.
    uint32_t GatherRoom() const { return FRAME_CYCLES - uint32_t(gatherTarget - gatherTargetStart); }
    void BoundGather()
    {
        if (gatherTarget - gatherTargetStart >= FRAME_CYCLES) {
            gatherSource = gatherSourceStart;
            gatherTarget = gatherTargetStart;
        }
    }

    // Lets n cycles pass: clocks forward, n words gathered.
    void Pass(uint32_t n)
    {
        if (n == 1) {
            // Most accesses take one cycle: no loop for them.
            ++sliceCycles;
            uint32_t position = framePosition + 1;
            framePosition = position == FRAME_CYCLES ? 0 : position;
            *gatherTarget++ = words[*gatherSource++];
            return;
        }
        sliceCycles += n;
        uint32_t position = framePosition + n;
        if (position >= FRAME_CYCLES)
            position -= FRAME_CYCLES;
        framePosition = position;
        const uint16_t* source = gatherSource;
        uint32_t* target = gatherTarget;
        const uint32_t* storage = words;
        for (uint32_t k = 0; k < n; ++k)
            target[k] = storage[source[k]];
        gatherSource = source + n;
        gatherTarget = target + n;
    }

private:
    template <Route R>
    bool Routed(uint16_t address) const
    {
        if constexpr (R == Route::ZeroPage) {
            if (zeroPageFree)
                return false;
        } else if constexpr (R == Route::StackPage) {
            if (stackPageFree)
                return false;
        }
        return (trapBitmap[address >> 5] >> (address & 31)) & 1;
    }

    // The cycles of an access to `page`, timed at the current frame position.
    void Cycles(uint32_t page)
    {
        uint32_t wait = map->waitTable[page]->rows[framePosition >> 7][framePosition & 127];
        if (sliceCycles + wait >= budget) [[unlikely]]
            Straddle(wait);
        else
            Pass(wait);
    }

    uint8_t RoutedRead(uint16_t address, uint32_t& companion);
    void RoutedWrite(uint16_t address, uint8_t value, uint32_t companion);
    void Straddle(uint32_t wait);
};
