/*
 * Trap bits and owners are kept apart; Trap, Untrap and Clear bump the change count even when no
 * bit moves.
 */
#include "machine/IoMap.h"

IoMap::IoMap()
{
    bitmap.fill(0);
}

void IoMap::Trap(uint32_t address, uint32_t owner)
{
    address &= 0xFFFF;
    auto& page = pages[address >> 8];
    if (!page)
        page = std::make_unique<uint32_t[]>(256);  // zeroed
    page[address & 0xFF] = owner;
    // One bit per address: 0x1234 is bit 20 of word 0x91.
    bitmap[address >> 5] |= 1u << (address & 31);
    ++changes;
}

void IoMap::Untrap(uint32_t address)
{
    address &= 0xFFFF;
    bitmap[address >> 5] &= ~(1u << (address & 31));
    ++changes;
}

void IoMap::Clear()
{
    bitmap.fill(0);
    for (auto& page : pages)
        page.reset();
    ++changes;
}
