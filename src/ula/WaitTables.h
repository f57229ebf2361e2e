#pragma once
#include <cstdint>

#include "cpu/PageMap.h"

// The memory timing of the machine as wait tables: how many cycles an access
// beginning at each cycle of the frame takes.
//  - RowSlow: 1 MHz memory; an access waits for the next even cycle.
//  - RowFast: 2 MHz memory; every access takes one cycle.
//  - RowBlocked: RAM on a line whose screen bytes the ULA fetches one a
//    cycle (modes 0-3); the access is held until column 80, where the fetch
//    of the line ends, and is then made at 1 MHz, completing at column 82.
//    So the processor makes at most 24 RAM accesses on such a line.
// WaitBlocked, for modes 0-2, blocks the 256 displayed lines (56-311).
// WaitBlockedMode3 blocks only the lines mode 3 fetches: the first 8 lines
// of each of its 25 character rows of 10; its 2 blank lines a row and the
// 6 lines below the last row run at 1 MHz. In modes 4-6 the ULA fetches a
// byte every other cycle, between the processor's 1 MHz accesses: WaitSlow.
struct WaitTables {
    static constexpr int COLUMNS = 128;
    static constexpr int LINES = 312;
    static constexpr int FIRST_DISPLAYED_LINE = 56;
    static constexpr uint32_t FETCH_END = 80;
    static constexpr int MODE3_ROW_LINES = 10;      // lines of a character row
    static constexpr int MODE3_FETCHED_LINES = 8;   // of which the ULA fetches
    static constexpr int MODE3_ROWS_END = 250;      // displayed lines of the 25 rows

    WaitTables();
    WaitTables(const WaitTables&) = delete;
    WaitTables& operator=(const WaitTables&) = delete;

    uint32_t RowSlow[COLUMNS];
    uint32_t RowFast[COLUMNS];
    uint32_t RowBlocked[COLUMNS];
    WaitTable WaitSlow;
    WaitTable WaitFast;
    WaitTable WaitBlocked;
    WaitTable WaitBlockedMode3;

    // The table of the screen RAM in screen mode 0-6.
    const WaitTable* ForScreenMode(int mode) const;
};
