#pragma once
#include <cstdint>

// 312 row pointers, one per line of the frame; each row holds 128 cycle
// counts, one per column: how long an access beginning there takes.
struct WaitTable {
    const uint32_t* rows[312];
};

// What each of the 256 processor pages reads, where its writes go and how
// long an access to it takes. Read and write pointers differ for ROM.
struct PageMap {
    const uint8_t* readData[256];
    uint8_t* writeData[256];
    const uint32_t* readCompanion[256];
    uint32_t* writeCompanion[256];
    const WaitTable* waitTable[256];
};

// A page that nothing has been mapped to yet: reads see zeros, writes land
// in `sink` (1280 bytes: 256 data bytes, then 256 companion words), every
// access takes one cycle. Maps start out like this so that a page left
// unmapped can never send an access through a null pointer.
const WaitTable* OneCycleWaitTable();
void FillUnmapped(PageMap& map, uint8_t* sinkData, uint32_t* sinkCompanions);
