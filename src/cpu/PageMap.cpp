/*
 * Builds the shared wait tables and gives a page map its starting state, in which an access is
 * timed alike through the row pointers and the flat bytes.
 */
#include "cpu/PageMap.h"


#include "machine/Messages.h"

namespace {

const uint8_t zeroBytes[256] = {};
const uint32_t zeroWords[256] = {};

struct OneCycleTable {
    uint32_t row[128];
    WaitTable table;
    OneCycleTable()
    {
        for (uint32_t& cycles : row)
            cycles = 1;
        // All 312 lines share one row inside this object, so a copy's pointers would still lead
        // into the original.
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

namespace {

constexpr std::array<uint8_t, FRAME_CYCLES> FlatWaits(uint8_t even, uint8_t odd)
{
    std::array<uint8_t, FRAME_CYCLES> waits{};
    for (uint32_t k = 0; k < FRAME_CYCLES; ++k)
        waits[k] = (k & 1) ? odd : even;
    return waits;
}

}  // namespace

// The header's extern declaration keeps these externally linked despite constexpr; PollingLoop
// recognises them by address, so an equal copy would not match.
constexpr std::array<uint8_t, FRAME_CYCLES> ONE_CYCLE_WAITS = FlatWaits(1, 1);
constexpr std::array<uint8_t, FRAME_CYCLES> ONE_MHZ_WAITS = FlatWaits(2, 1);

void FillUnmapped(PageMap& map, uint8_t* sinkData, uint32_t* sinkCompanions)
{
    const WaitTable* table = OneCycleWaitTable();
    for (int page = 0; page < 256; ++page) {
        map.readData[page] = zeroBytes;
        // All pages share one sink, yet reads come from zeroBytes, so a written value is never
        // read back.
        map.writeData[page] = sinkData;
        map.readCompanion[page] = zeroWords;
        map.writeCompanion[page] = sinkCompanions;
        map.waitTable[page] = table;
        map.waits[page] = OneCycleWaits();
        map.plainWaits[page] = nullptr;  // until the traps are known
        map.flatMask[page] = FLAT_NONE;
    }
}
