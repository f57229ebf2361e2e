#include "display/GatherList.h"

#include <algorithm>
#include <cstring>

namespace {

struct Layout {
    uint32_t base;  // the default start address
    uint32_t size;  // subtracted once from addresses that reach 0x8000
};

Layout LayoutOf(int mode)
{
    switch (GatherList::Kind(mode)) {
    case 0: return {0x3000, 0x5000};
    case 1: return {0x4000, 0x4000};
    case 2: return {0x5800, 0x2800};
    default: return {0x6000, 0x2000};
    }
}

bool TenLineRows(int mode) { return mode == 3 || mode == 6; }

}  // namespace

void GatherList::Clear()
{
    std::memset(gatherSource, 0, sizeof gatherSource);
    std::memset(rawAddress, 0, sizeof rawAddress);
    std::memset(blankLine, 0, sizeof blankLine);
    for (GatherLine& line : lines)
        line = GatherLine{};
    rowPhase = 0;
    lowestPage = 0;
}

void GatherList::Build(int mode, uint32_t position, uint16_t listStart, bool multiplexed)
{
    uint32_t firstLine = 0, firstColumn = 0;
    uint32_t lineAddress, current;
    if (position <= TOP_CYCLES) {
        rowPhase = 0;
        lineAddress = current = listStart;
    } else {
        if (position >= FRAME_CYCLES) {
            listMode = static_cast<uint8_t>(mode);
            return;
        }
        uint32_t f = position / 128;
        if (blankLine[f - FIRST_LINE]) {
            firstLine = f - FIRST_LINE + 1;
            position = (f + 1) * 128;
        } else {
            firstLine = f - FIRST_LINE;
            firstColumn = position % 128;
        }
        if (firstLine >= LINES) {
            listMode = static_cast<uint8_t>(mode);
            return;
        }
        lineAddress = rawAddress[(firstLine + FIRST_LINE) * 128];
        // Lists of two-cycle bytes only record the address at the even slot.
        uint32_t at = GatherList::Kind(listMode) >= 2 ? position & ~1u : position;
        current = rawAddress[at];
        // Between 8- and 10-line character rows the line being shown keeps
        // its place within its row.
        if (TenLineRows(mode) != TenLineRows(listMode)) {
            uint32_t d = firstLine - rowPhase;
            if (TenLineRows(mode))
                rowPhase += d & ~7u;
            else
                rowPhase = firstLine - d % 10;
        }
    }
    listMode = static_cast<uint8_t>(mode);

    const Layout layout = LayoutOf(mode);
    if (lineAddress == 0)
        lineAddress = layout.base;
    if (current == 0)
        current = layout.base;
    auto wrap = [&](uint32_t a) { return a >= 0x8000 ? a - layout.size : a; };

    const int kind = Kind(mode);
    // A build from the top names every displayed entry anew.
    uint32_t lowest = firstLine == 0 && firstColumn == 0 ? 0xFFFF : lowestPage;
    for (uint32_t j = firstLine; j < LINES; ++j) {
        const uint32_t r = j - rowPhase;
        const uint32_t s = (FIRST_LINE + j) * 128;
        uint32_t a = j == firstLine ? current : lineAddress;
        const uint32_t c0 = j == firstLine ? firstColumn : 0;
        // The pages the line names: a line built from its start names only
        // this build's. Those of a line that is not blank hold the floor.
        uint32_t low = c0 == 0 ? 0xFF : lines[j].lowPage, high = c0 == 0 ? 0 : lines[j].highPage;
        auto names = [&](uint32_t address) {
            low = std::min(low, address >> 8);
            high = std::max(high, address >> 8);
        };
        auto keepPages = [&] {
            lines[j].lowPage = uint8_t(low);
            lines[j].highPage = uint8_t(high);
            if (!blankLine[j])
                lowest = std::min(lowest, low);
        };
        if (kind <= 1) {
            blankLine[j] = kind == 1 && (r % 10 > 7 || j > 249);
            for (uint32_t c = c0; c < 80; ++c) {
                a = wrap(a);
                gatherSource[s + c] = WordIndex(a, multiplexed);
                rawAddress[s + c] = static_cast<uint16_t>(a);
                names(a);
                a += 8;
            }
            keepPages();
            lines[j].step = blankLine[j] ? 0 : 1;
            if (kind == 0)
                lineAddress += r % 8 == 7 ? 633 : 1;
            else
                lineAddress += r % 10 == 9 ? 631 : 1;
        } else {
            if (kind == 3 && (r % 10 > 7 || j > 249)) {
                // No entries, and the address stays: the line keeps those it
                // had, which nobody reads.
                blankLine[j] = true;
                lines[j].step = 0;
                continue;
            }
            blankLine[j] = false;
            lines[j].step = c0 == 0 || lines[j].step == 2 ? 2 : 1;
            for (uint32_t c = c0 / 2; c < 40; ++c) {
                a = wrap(a);
                gatherSource[s + 2 * c] = gatherSource[s + 2 * c + 1] = WordIndex(a, multiplexed);
                rawAddress[s + 2 * c] = static_cast<uint16_t>(a);
                names(a);
                a += 8;
            }
            keepPages();
            uint32_t rowEnd = kind == 2 ? r % 8 == 7 : r % 10 == 7;
            lineAddress += rowEnd ? 313 : 1;
        }
    }
    lowestPage = lowest;
}
