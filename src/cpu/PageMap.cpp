/*
 * Builds the starting state of a page map: all 256 pages share the same zero arrays, one-cycle
 * waits and caller-supplied sink, which must outlive its use through the map.
 */
#include "cpu/PageMap.h"

#include <cstring>

#include "machine/Messages.h"

namespace {

const uint8_t zeroBytes[256] = {};
const uint32_t zeroWords[256] = {};

// The rows point into the object itself, so a copy would still refer to the original's row.
struct OneCycleTable {
    uint32_t row[128];
    WaitTable table;
    OneCycleTable()
    {
        for (uint32_t& cycles : row)
            cycles = 1;
        for (const uint32_t*& r : table.rows)
            r = row;
    }
};

}  // namespace

const WaitTable* OneCycleWaitTable()
{
    static const OneCycleTable oneCycle;
    return &oneCycle.table;
}

// PollingLoop.cpp compares this pointer to recognise one-cycle pages, so every call must return
// the same array.
const uint8_t* OneCycleWaits()
{
    static const struct Waits {
        uint8_t cycles[FRAME_CYCLES];
        Waits() { std::memset(cycles, 1, sizeof cycles); }
    } waits;
    return waits.cycles;
}

void FillUnmapped(PageMap& map, uint8_t* sinkData, uint32_t* sinkCompanions)
{
    const WaitTable* table = OneCycleWaitTable();
    for (int page = 0; page < 256; ++page) {
        map.readData[page] = zeroBytes;
        map.writeData[page] = sinkData;
        map.readCompanion[page] = zeroWords;
        map.writeCompanion[page] = sinkCompanions;
        map.waitTable[page] = table;
        map.waits[page] = OneCycleWaits();
    }
}
