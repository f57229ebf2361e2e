#pragma once
#include <cstdint>

#include "cpu/PageMap.h"

// The memory timing of the machine as wait tables: how many cycles an access
// beginning at each cycle of the frame takes.
//  - RowSlow: 1 MHz memory; an access waits for the next even cycle.
//  - RowFast: 2 MHz memory; every access takes one cycle.
//  - RowBlocked: RAM while the screen is fetched in a 20 KB mode; the access
//    is held until column 80, where the fetch of the line ends.
// WaitBlocked blocks only the 256 displayed lines (56-311).
struct WaitTables {
    static constexpr int COLUMNS = 128;
    static constexpr int LINES = 312;
    static constexpr int FIRST_DISPLAYED_LINE = 56;
    static constexpr uint32_t FETCH_END = 80;

    WaitTables();
    WaitTables(const WaitTables&) = delete;
    WaitTables& operator=(const WaitTables&) = delete;

    uint32_t RowSlow[COLUMNS];
    uint32_t RowFast[COLUMNS];
    uint32_t RowBlocked[COLUMNS];
    WaitTable WaitSlow;
    WaitTable WaitFast;
    WaitTable WaitBlocked;
};
