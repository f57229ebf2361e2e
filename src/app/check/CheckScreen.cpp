/*
 * Turns raw screen memory into lines of text through nothing but the peek callback. ReadScreen
 * takes the mode first, because the geometry it selects decides the limit of the cursor row, the
 * wrap point and how pixels lie in a byte. It then copies the font once and, cell by cell, gathers
 * eight rows of pixels into bits that can be compared with a glyph directly. No state is kept
 * between calls.
 */
#include "app/check/CheckScreen.h"

namespace check {

namespace {

struct Geometry {
    int bitsPerPixel;
    int columns;
    int rows;
    uint16_t base;  // where the mode's screen memory begins (it ends at 0x8000)
};

Geometry GeometryOfMode(int mode)
{
    switch (mode) {
    case 0: return {1, 80, 32, 0x3000};
    case 1: return {2, 40, 32, 0x3000};
    case 2: return {4, 20, 32, 0x3000};
    case 3: return {1, 80, 25, 0x4000};
    case 4: return {1, 40, 32, 0x5800};
    case 5: return {2, 20, 32, 0x5800};
    default: return {1, 40, 25, 0x6000};
    }
}

}  // namespace

ScreenText ReadScreen(const PeekFunction& peek, uint16_t screenStart, bool allRows)
{
    ScreenText text;
    text.mode = peek(0x0355) & 7;
    const Geometry g = GeometryOfMode(text.mode);
    text.cursorColumn = peek(0x0308) + peek(0x0318);
    text.cursorRow = peek(0x030B) + peek(0x0319);
    if (text.cursorRow >= g.rows)
        text.cursorRow = g.rows - 1;
    uint8_t font[96][8];
    for (int c = 0; c < 96; ++c)
        for (int r = 0; r < 8; ++r)
            font[c][r] = peek(uint16_t(0xC000 + c * 8 + r));

    uint32_t start = screenStart;
    if (start < g.base || start >= 0x8000)
        start = g.base;
    // Screen memory wraps from 0x8000 back to the mode's base.
    auto screenByte = [&](uint32_t address) {
        // In mode 4 the base is 0x5800, so address 0x8000 reads 0x5800 and 0x8010 reads 0x5810.
        while (address >= 0x8000)
            address -= 0x8000u - g.base;
        return peek(uint16_t(address));
    };
    const int pixelsPerByte = 8 / g.bitsPerPixel;
    const uint32_t cellBytes = uint32_t(8 * g.bitsPerPixel);
    for (int row = 0; row < g.rows; ++row) {
        std::string line;
        // Skipped rows are still pushed, so an index into rows stays a screen row. With the cursor
        // on row 10, rows 8, 9 and 10 are read.
        if (!allRows && (row > text.cursorRow || row < text.cursorRow - NEAR_CURSOR_ROWS)) {
            text.rows.push_back(line);
            continue;
        }
        for (int col = 0; col < g.columns; ++col) {
            const uint32_t cell = start + uint32_t(row * g.columns + col) * cellBytes;
            uint8_t pixels[8];
            for (int r = 0; r < 8; ++r) {
                uint8_t bits = 0;
                for (int x = 0; x < 8; ++x) {
                    // A cell is stored as columns of eight bytes. In mode 1 a byte holds four
                    // pixels, so x = 5 is in the second column (offset 8 + r) as pixel 1, whose
                    // colour bits are 6 and 2.
                    const uint8_t byte = screenByte(cell + uint32_t((x / pixelsPerByte) * 8 + r));
                    const int p = x % pixelsPerByte;  // pixel p of a byte: bits 7-p, 7-p-ppb, ...
                    bool ink = false;
                    for (int b = 7 - p; b >= 0; b -= pixelsPerByte)
                        ink = ink || ((byte >> b) & 1);
                    if (ink)
                        bits = uint8_t(bits | (0x80 >> x));
                }
                pixels[r] = bits;
            }
            char found = '?';
            for (int c = 0; c < 96 && found == '?'; ++c) {
                bool plain = true, inverse = true;
                for (int r = 0; r < 8; ++r) {
                    plain = plain && pixels[r] == font[c][r];
                    inverse = inverse && pixels[r] == uint8_t(~font[c][r]);
                }
                // The first match wins, so where two characters share a glyph the lower code is
                // given.
                if (plain || inverse)
                    found = char(32 + c);
            }
            line += found;
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        text.rows.push_back(line);
    }
    return text;
}

}  // namespace check
