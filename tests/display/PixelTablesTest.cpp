#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "display/PixelTables.h"

namespace {

constexpr uint32_t BLACK_YUV = 0x108080, GREEN_YUV = 0x902235;

PixelFormat Yuy2()
{
    PixelFormat f;
    f.overlay = true;
    f.bytesPerPixel = 2;
    f.tableShift = 3;
    f.bytesPer8Pixels = 16;
    f.y0Pos = 0, f.uPos = 1, f.y1Pos = 2, f.vPos = 3;
    return f;
}

}  // namespace

// Two overlay pixels share one U and one V: their averages.
TEST(PixelTables, OverlayGroupsAverageUAndV)
{
    PixelTables tables;
    tables.Allocate(Yuy2());
    uint32_t colours[16] = {};
    colours[0] = BLACK_YUV;
    colours[8] = GREEN_YUV;

    tables.BuildNormal(0, colours);
    const uint8_t* row = tables.PixelRow(0x80);  // green, then seven black pixels
    const uint8_t mixed[4] = {0x90, (0x35 + 0x80) / 2, 0x10, (0x22 + 0x80) / 2};
    const uint8_t black[4] = {0x10, 0x80, 0x10, 0x80};
    EXPECT_EQ(std::memcmp(row, mixed, 4), 0);
    EXPECT_EQ(std::memcmp(row + 4, black, 4), 0);
    EXPECT_EQ(std::memcmp(row + tables.HalfSize(), mixed, 4), 0);  // modes 0-3: both halves alike

    tables.BuildNormal(4, colours);  // each logical pixel two wide: no mixing
    const uint8_t green[4] = {0x90, 0x35, 0x90, 0x22};
    EXPECT_EQ(std::memcmp(tables.PixelRow(0x80), green, 4), 0);
    EXPECT_EQ(std::memcmp(tables.PixelRow(0x80) + 4, black, 4), 0);
    EXPECT_EQ(std::memcmp(tables.PixelRow(0x08) + tables.HalfSize(), green, 4), 0);  // pixel 4: second half

    uint32_t extra[256] = {};
    extra[0x0] = BLACK_YUV;
    extra[0x9] = GREEN_YUV;
    tables.BuildMultiplexed(0, extra);
    const uint8_t pair[4] = {0x90, (0x35 + 0x80) / 2, 0x10, (0x22 + 0x80) / 2};
    EXPECT_EQ(std::memcmp(tables.MultiplexRow(0x90), pair, 4), 0);
}

// Surface rows hold little-endian pixel values; a 24-bit half is 8 packed
// 3-byte pixels and leaves the rest of its 32 bytes alone.
TEST(PixelTables, SurfaceRowsInEachPixelSize)
{
    for (uint32_t bytes : {1u, 2u, 3u, 4u}) {
        PixelFormat f;
        f.bytesPerPixel = bytes;
        f.bytesPer8Pixels = 8 * bytes;
        f.tableShift = bytes == 1 ? 2 : bytes == 2 ? 3 : 4;
        PixelTables tables;
        tables.Allocate(f);
        uint32_t colours[16] = {};
        colours[8] = 0x44332211;
        tables.BuildNormal(0, colours);
        const uint8_t* row = tables.PixelRow(0xA0);  // pixels 0 and 2 in C8
        for (uint32_t k = 0; k < bytes; ++k) {
            EXPECT_EQ(row[k], 0x11 + 0x11 * k) << bytes;
            EXPECT_EQ(row[bytes + k], 0) << bytes;
            EXPECT_EQ(row[2 * bytes + k], 0x11 + 0x11 * k) << bytes;
        }
        for (uint32_t k = 8 * bytes; k < tables.HalfSize(); ++k)
            EXPECT_EQ(row[k], 0) << bytes;
    }
}

// Whatever the order of palettes, the table in use equals one built afresh
// for the mode and colours, in every mode and pixel format: palettes met
// again (as a split screen switches within each frame), palettes beyond
// those kept, and tables brought up to date from other colours (the
// overlay's groups mix two pixels, so a change of one redoes its neighbour).
TEST(PixelTables, EveryPaletteSequenceGivesTheTablesOfAFreshBuild)
{
    PixelFormat formats[5];
    for (uint32_t bytes = 1; bytes <= 4; ++bytes) {
        formats[bytes - 1].bytesPerPixel = bytes;
        formats[bytes - 1].bytesPer8Pixels = 8 * bytes;
        formats[bytes - 1].tableShift = bytes == 1 ? 2 : bytes == 2 ? 3 : 4;
    }
    formats[4] = Yuy2();
    // Six palettes, each one colour away from the one before.
    uint32_t palettes[6][16];
    for (uint32_t n = 0; n < 16; ++n)
        palettes[0][n] = 0x101010u * n + 0x0F0E0D;
    const int changedColour[5] = {0, 8, 2, 15, 10};
    for (int p = 1; p < 6; ++p) {
        std::copy(palettes[p - 1], palettes[p - 1] + 16, palettes[p]);
        palettes[p][changedColour[p - 1]] ^= 0x00A5A5A5;
    }
    const int sequence[] = {0, 1, 0, 1, 2, 3, 4, 5, 0, 2, 5};
    for (const PixelFormat& f : formats) {
        for (int mode = 0; mode <= 6; ++mode) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", " + std::to_string(f.bytesPerPixel) + " bytes" +
                         (f.overlay ? " (overlay)" : ""));
            PixelTables tables;
            tables.Allocate(f);
            tables.BuildNormal(mode == 0 ? 1 : 0, palettes[0]);  // another mode first
            for (int p : sequence) {
                tables.BuildNormal(mode, palettes[p]);
                PixelTables fresh;
                fresh.Allocate(f);
                fresh.BuildNormal(mode, palettes[p]);
                const uint32_t rowBytes = 4u << f.tableShift;
                EXPECT_EQ(std::memcmp(tables.PixelRow(0), fresh.PixelRow(0), 256 * rowBytes), 0) << "palette " << p;
            }
        }
    }
}
