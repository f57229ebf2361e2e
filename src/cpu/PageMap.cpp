#include "cpu/PageMap.h"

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

bool AllSingleCycles(const WaitTable& table)
{
    const uint32_t* checked = nullptr;  // lines share rows: each is checked once in a run
    for (const uint32_t* row : table.rows) {
        if (row == checked)
            continue;
        for (int column = 0; column < 128; ++column)
            if (row[column] != 1)
                return false;
        checked = row;
    }
    return true;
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
        map.singleCycle[page] = 1;
    }
}
