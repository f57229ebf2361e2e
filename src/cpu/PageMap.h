#pragma once
#include <array>
#include <cstdint>

#include "machine/Messages.h"

// 312 row pointers, one per line of the frame; each row holds 128 cycle
// counts, one per column: how long an access beginning there takes. The
// values stay as they are once a page points at the table.
struct WaitTable {
    const uint32_t* rows[312];
};

// What each of the 256 processor pages reads, where its writes go and how
// long an access to it takes. Read and write pointers differ for ROM.
// waits[page] is the page's wait table laid out flat, one byte per cycle of
// the frame (FRAME_CYCLES of them), so that the wait of an access is one
// load at the frame position; null for a table with a wait over 255, whose
// accesses go through the rows.
struct PageMap {
    const uint8_t* readData[256];
    uint8_t* writeData[256];
    const uint32_t* readCompanion[256];
    uint32_t* writeCompanion[256];
    const WaitTable* waitTable[256];
    const uint8_t* waits[256];
    // waits[page] for a page none of whose addresses is trapped, else null:
    // what an access tests for both at once (Cpu::RefreshTraps).
    const uint8_t* plainWaits[256];
    // For a plain page of one-cycle or 1 MHz waits, what makes the frame
    // position after an access of the one before it: (position | mask) + 1,
    // with mask 0 or 1; FLAT_NONE for every other page, which it takes past
    // any stop, so that one comparison with the stop tests for both.
    uint32_t flatMask[256];
};
constexpr uint32_t FLAT_NONE = 0x40000000;

// A page that nothing has been mapped to yet: reads see zeros, writes land
// in `sink` (1280 bytes: 256 data bytes, then 256 companion words), every
// access takes one cycle. Maps start out like this so that a page left
// unmapped can never send an access through a null pointer.
const WaitTable* OneCycleWaitTable();
// The flat waits every table of their values shares: one cycle everywhere
// (2 MHz memory), and 1 MHz memory, whose access waits for the next even
// cycle (two cycles from an even position, one from an odd one). A pass of
// a polling loop timed by these alone lasts as long from every even
// position, and from every odd one.
extern const std::array<uint8_t, FRAME_CYCLES> ONE_CYCLE_WAITS;
extern const std::array<uint8_t, FRAME_CYCLES> ONE_MHZ_WAITS;
inline const uint8_t* OneCycleWaits() { return ONE_CYCLE_WAITS.data(); }
inline const uint8_t* OneMhzWaits() { return ONE_MHZ_WAITS.data(); }

void FillUnmapped(PageMap& map, uint8_t* sinkData, uint32_t* sinkCompanions);
