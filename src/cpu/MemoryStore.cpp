/*
 * Allocates the store and fills it page by page. Alloc must come first: it restarts the cursor
 * Take advances and creates the pages Load requires.
 */
#include "cpu/MemoryStore.h"

#include <cstring>
#include <new>

bool MemoryStore::Alloc(uint32_t requested)
{
    storage.reset();
    size = 0;
    cursor = 0;
    // Computed in 64 bits so that 0xFFFFFFFF rounds to 0x100000000 and is refused below, not
    // wrapped to 0; a request of 5 gives 8 addresses in 10 words.
    uint64_t rounded = (uint64_t(requested) + 3) & ~uint64_t(3);
    // Five bytes of storage per store address: the byte and its companion word.
    uint64_t words = rounded * 5 / 4;
    if (rounded > 0xFFFFFFFFu || words > SIZE_MAX / 4)
        return false;
    storage.reset(new (std::nothrow) uint32_t[words]());
    if (!storage)
        return false;
    size = uint32_t(rounded);
    return true;
}

uint32_t MemoryStore::Take(uint32_t length)
{
    uint32_t address = cursor;
    cursor += length;
    return address;
}

void MemoryStore::Load(uint32_t storeAddress, uint32_t length, const uint8_t* bytes, const uint32_t* companions)
{
    if (!bytes)
        return;
    // An address inside a page rounds down: 300 starts at page 1.
    uint32_t first = storeAddress / 256;
    for (uint32_t k = 0; k < length / 256; ++k) {
        if (!HasPage(first + k))
            return;
        std::memcpy(Data(first + k), bytes + k * 256, 256);
        if (companions)
            std::memcpy(Companions(first + k), companions + k * 256, 256 * 4);
    }
}
