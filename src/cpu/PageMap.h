#pragma once
#include <cstdint>

// 312 row pointers, one per line of the frame; each row holds 128 cycle
// counts, one per column: how long an access beginning there takes. The
// values stay as they are once a page points at the table.
struct WaitTable {
    const uint32_t* rows[312];
};

// What each of the 256 processor pages reads, where its writes go and how
// long an access to it takes. Read and write pointers differ for ROM.
// singleCycle[page] is 1 when every value of the page's wait table is 1
// (ROM, and RAM with no waits): its accesses skip the table.
struct PageMap {
    const uint8_t* readData[256];
    uint8_t* writeData[256];
    const uint32_t* readCompanion[256];
    uint32_t* writeCompanion[256];
    const WaitTable* waitTable[256];
    uint8_t singleCycle[256];
};

// A page that nothing has been mapped to yet: reads see zeros, writes land
// in `sink` (1280 bytes: 256 data bytes, then 256 companion words), every
// access takes one cycle. Maps start out like this so that a page left
// unmapped can never send an access through a null pointer.
const WaitTable* OneCycleWaitTable();
// Whether every access the table times takes one cycle.
bool AllSingleCycles(const WaitTable& table);

void FillUnmapped(PageMap& map, uint8_t* sinkData, uint32_t* sinkCompanions);
