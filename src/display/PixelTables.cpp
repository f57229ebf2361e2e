/*
 * Turns bytes of screen memory into ready-made output pixels, so that drawing a slot is a lookup
 * and a copy. Allocate must come first, since it fixes the pixel format and the row sizes. For
 * normal display, BuildNormal keeps several tables, each for one mode and set of 16 colours, and
 * makes the matching one current; Update rewrites only what differs in a reused table. Multiplexed
 * display has a single table that is rebuilt in full. Both kinds go through WritePixels, which
 * alone knows how a colour value is laid out as surface bytes or overlay groups.
 */
#include "display/PixelTables.h"

#include <algorithm>
#include <cstring>

namespace {

uint8_t ClampByte(double x)
{
    // The cast drops the fraction, so 81.481 becomes 81.
    return static_cast<uint8_t>(std::clamp(x, 0.0, 255.0));
}

uint32_t Bit(uint32_t b, int n) { return (b >> n) & 1; }

// The logical colours of the four pixel values of modes 1 and 5.
constexpr uint32_t kFourColours[4] = {0, 2, 8, 10};

// The logical colour of each of the 16 output pixels of byte b in a mode
// (both halves equal in modes 0-3).
void LogicalPixels(int mode, uint32_t b, uint32_t out[16])
{
    // In modes 1 and 5, b = 0x88 sets both bits of the first pixel, giving value 3 and colour 10.
    // In mode 2, b = 0x82 gives colour 8 + 1 = 9, then colour 0.
    uint32_t logical[8];
    int count, repeat;
    switch (mode) {
    case 1:
    case 5:
        for (int i = 0; i < 4; ++i)
            logical[i] = kFourColours[2 * Bit(b, 7 - i) + Bit(b, 3 - i)];
        count = 4;
        break;
    case 2:
        logical[0] = 8 * Bit(b, 7) + 4 * Bit(b, 5) + 2 * Bit(b, 3) + Bit(b, 1);
        logical[1] = 8 * Bit(b, 6) + 4 * Bit(b, 4) + 2 * Bit(b, 2) + Bit(b, 0);
        count = 2;
        break;
    default:  // 0, 3, 4, 6
        for (int i = 0; i < 8; ++i)
            logical[i] = Bit(b, 7 - i) ? 8 : 0;
        count = 8;
        break;
    }
    const bool twoSlots = mode >= 4;
    // Stretches the pixels over 16 outputs when the byte lasts two slots, otherwise over 8. Mode 5
    // repeats each of its four pixels four times, mode 1 twice.
    repeat = (twoSlots ? 16 : 8) / count;
    int n = 0;
    for (int i = 0; i < count; ++i)
        for (int k = 0; k < repeat; ++k)
            out[n++] = logical[i];
    // DrawNormal alternates halves in every mode, so a one-slot byte needs the same pixels in
    // both.
    if (!twoSlots)
        std::copy(out, out + 8, out + 8);
}

}  // namespace

void RgbToYuv(double red, double green, double blue, uint8_t& y, uint8_t& u, uint8_t& v)
{
    // Inputs run from 0 to 1. Pure red gives y 81, u 90 and v 240.
    y = ClampByte(16 + 65.481 * red + 128.553 * green + 24.966 * blue);
    u = ClampByte(128 - 37.797 * red - 74.203 * green + 112 * blue);
    v = ClampByte(128 + 112 * red - 93.786 * green - 18.214 * blue);
}

void ComputeYuvColours(uint32_t yuv[8])
{
    for (int r = 0; r < 2; ++r)
        for (int g = 0; g < 2; ++g)
            for (int b = 0; b < 2; ++b) {
                uint8_t y, u, v;
                RgbToYuv(r, g, b, y, u, v);
                // The index bits are inverted, set meaning off, so white is entry 0 and black
                // entry 7. Pure red lands in entry 3 as 0x51F05A, with y on top, then v, then u.
                yuv[(1 - r) * 4 + (1 - g) * 2 + (1 - b)] = uint32_t(y) << 16 | uint32_t(v) << 8 | u;
            }
}

void PixelTables::Allocate(const PixelFormat& f)
{
    format = f;
    for (Table& table : kept) {
        table.pixels = std::make_unique<uint8_t[]>((256u << f.tableShift) * 4);
        // No real mode is -1, so the first Update of each table writes every pixel in the new
        // format.
        table.mode = -1;
        table.used = 0;
    }
    current = &kept[0];
    uses = 0;
    multiplexTable = std::make_unique<uint8_t[]>(256u << f.tableShift);
}

void PixelTables::Free()
{
    for (Table& table : kept) {
        table.pixels.reset();
        table.mode = -1;
    }
    current = nullptr;
    multiplexTable.reset();
}

void PixelTables::WritePixels(uint8_t* dst, const uint32_t* colours, int count) const
{
    if (format.overlay) {
        // Each pixel keeps its own brightness, but the pair shares one u and one v, the averages
        // of the two. The count must be even, or the last pixel is dropped.
        for (int i = 0; i + 1 < count; i += 2, dst += 4) {
            uint32_t a = colours[i], b = colours[i + 1];
            dst[format.y0Pos] = static_cast<uint8_t>(a >> 16);
            dst[format.y1Pos] = static_cast<uint8_t>(b >> 16);
            dst[format.uPos] = static_cast<uint8_t>(((a & 0xFF) + (b & 0xFF)) / 2);
            dst[format.vPos] = static_cast<uint8_t>((((a >> 8) & 0xFF) + ((b >> 8) & 0xFF)) / 2);
        }
        return;
    }
    for (int i = 0; i < count; ++i)
        for (uint32_t k = 0; k < format.bytesPerPixel; ++k)
            *dst++ = static_cast<uint8_t>(colours[i] >> (8 * k));
}

void PixelTables::BuildNormal(int mode, const uint32_t colours[16])
{
    if (!Ready())
        return;
    Table* chosen = nullptr;
    for (Table& table : kept)
        if (table.mode == mode && std::equal(colours, colours + 16, table.colours))
            chosen = &table;
    if (!chosen) {
        // No kept table fits, so the one used longest ago is given up. Tables not used since
        // Allocate have used = 0 and go first.
        chosen = &kept[0];
        for (Table& table : kept)
            if (table.used < chosen->used)
                chosen = &table;
        Update(*chosen, mode, colours);
    }
    chosen->used = ++uses;
    current = chosen;
}

void PixelTables::Update(Table& table, int mode, const uint32_t colours[16]) const
{
    const uint32_t half = HalfSize();
    // If only colour 8 changes in mode 0, the mask is 0x100, and for b = 0xF0 just the first four
    // pixels of each half are rewritten.
    uint32_t changed = 0;  // bit n: colour n is to be written
    if (mode != table.mode) {
        for (uint32_t b = 0; b < 256; ++b) {
            uint32_t logical[16];
            LogicalPixels(mode, b, logical);
            for (int i = 0; i < 16; ++i)
                table.logicalRows[b][i] = static_cast<uint8_t>(logical[i]);
            std::memset(table.pixels.get() + (b << (format.tableShift + 2)), 0, 2 * half);
        }
        table.mode = mode;
        changed = 0xFFFF;
    }
    // This comparison must come before the copy below, which replaces the colours the pixels were
    // last written with.
    for (int n = 0; n < 16; ++n)
        if (colours[n] != table.colours[n])
            changed |= 1u << n;
    std::copy(colours, colours + 16, table.colours);
    if (!changed)
        return;
    // On the overlay a 4-byte group holds two pixels: a group is written
    // when either of its pixels has a changed colour.
    const int step = format.overlay ? 2 : 1;
    const uint32_t groupBytes = format.overlay ? 4 : format.bytesPerPixel;
    for (uint32_t b = 0; b < 256; ++b) {
        const uint8_t* logical = table.logicalRows[b];
        uint8_t* row = table.pixels.get() + (b << (format.tableShift + 2));
        for (int i = 0; i < 16; i += step) {
            const uint32_t shows = 1u << logical[i] | 1u << logical[i + step - 1];
            if (!(shows & changed))
                continue;
            // On the overlay, i = 10 is the second group of the right half, at half + 4.
            uint8_t* dst = row + (i < 8 ? 0 : half) + (i % 8) / step * groupBytes;
            const uint32_t values[2] = {colours[logical[i]], colours[logical[i + step - 1]]};
            WritePixels(dst, values, step);
        }
    }
}

void PixelTables::BuildMultiplexed(int mode, const uint32_t colours[256])
{
    if (!Ready())
        return;
    const uint32_t stride = 1u << format.tableShift;
    // In modes 0, 3, 4 and 6 each nibble of n is a pixel: 0x3A shows colours 3 and 10, each
    // doubled in modes 4 and 6. In modes 1, 2 and 5 the whole byte picks one of the 256 colours.
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t values[4];
        int count;
        switch (mode) {
        case 0:
        case 3:
            values[0] = colours[n >> 4];
            values[1] = colours[n & 15];
            count = 2;
            break;
        case 1:
        case 2:
            values[0] = values[1] = colours[n];
            count = 2;
            break;
        case 5:
            values[0] = values[1] = values[2] = values[3] = colours[n];
            count = 4;
            break;
        default:  // 4, 6
            values[0] = values[1] = colours[n >> 4];
            values[2] = values[3] = colours[n & 15];
            count = 4;
            break;
        }
        uint8_t* row = multiplexTable.get() + n * stride;
        std::memset(row, 0, stride);
        WritePixels(row, values, count);
    }
}
