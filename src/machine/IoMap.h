#pragma once
#include <array>
#include <cstdint>
#include <memory>

// Routes processor accesses of trapped addresses to their owning component:
// a 65536-bit bitmap the processor tests on every access, and per-page owner
// tables allocated only for pages that hold a trap.
class IoMap {
public:
    IoMap();

    // Marks address as trapped and owned by component index `owner`.
    void Trap(uint32_t address, uint32_t owner);
    // Clears the bitmap bit only; the owner stays recorded.
    void Untrap(uint32_t address);
    // Frees all page tables and clears the bitmap.
    void Clear();

    bool IsTrapped(uint32_t address) const
    {
        address &= 0xFFFF;
        return (bitmap[address >> 5] >> (address & 31)) & 1;
    }
    // Owner table of page address/256, or null when nothing was ever trapped there.
    const uint32_t* PageTable(uint32_t address) const { return pages[(address >> 8) & 0xFF].get(); }

    // The bitmap as the processor receives it with MSG_IOMAP, and the count
    // of its changes, which moves whenever a bit does.
    const uint32_t* Bitmap() const { return bitmap.data(); }
    const uint32_t* Changes() const { return &changes; }

private:
    uint32_t changes = 0;
    std::array<uint32_t, 65536 / 32> bitmap;
    std::array<std::unique_ptr<uint32_t[]>, 256> pages;
};
