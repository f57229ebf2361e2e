#pragma once
#include <cstdint>
#include <memory>

// How pixels are stored where the picture is drawn: a buffer of 1-4
// bytes per pixel, or a packed YUV overlay whose 4-byte groups hold two
// pixels (two Y bytes sharing one U and one V).
struct PixelFormat {
    bool overlay = false;
    uint32_t bytesPerPixel = 1;    // 2 on the overlay
    uint32_t tableShift = 2;       // 2, 3 or 4 for surfaces of 1, 2 or 3-4 bytes; 3 for the overlay
    uint32_t bytesPer8Pixels = 8;  // 8 x bytes per pixel; 16 on the overlay
    int y0Pos = 0, uPos = 1, y1Pos = 2, vPos = 3;  // byte positions in an overlay group
};

// The Electron's eight colours as packed YUV (Y << 16 | V << 8 | U), indexed
// by the inverted red, green and blue bits: (1 - r) * 4 + (1 - g) * 2 + (1 - b).
void ComputeYuvColours(uint32_t yuv[8]);
// Y, U, V bytes of an RGB colour with components 0..1.
void RgbToYuv(double red, double green, double blue, uint8_t& y, uint8_t& u, uint8_t& v);

// Lookup tables from a byte of screen memory (or of a companion word) to
// output pixels in the destination's format.
//
// pixelTable: per byte value a row of 16 output pixels in two halves of 8;
// a row is 4 << tableShift bytes, the second half starts at half of it.
// multiplexTable: per byte value a row of 2 (modes 0-3) or 4 (modes 4-6)
// output pixels, stride 1 << tableShift bytes.
//
// A few normal-display tables are kept, each for the mode and colours it was
// built with, so that a program that switches between palettes within every
// frame (a split screen) switches between tables rather than rebuilding one.
class PixelTables {
public:
    void Allocate(const PixelFormat& format);
    void Free();
    bool Ready() const { return current != nullptr; }
    const PixelFormat& Format() const { return format; }

    // Normal display: colours[16] are the logical colours C0..C15 as pixel
    // values (or packed YUV on the overlay). A kept table of that mode and
    // those colours becomes the current one; otherwise the least recently
    // used one is brought up to them, rewriting only the pixels of colours
    // that differ when it was of the same mode.
    void BuildNormal(int mode, const uint32_t colours[16]);
    // Multiplexed display: colours[256] is the colour of each entry n.
    void BuildMultiplexed(int mode, const uint32_t colours[256]);

    const uint8_t* PixelRow(uint32_t byte) const { return current->pixels.get() + (byte << (format.tableShift + 2)); }
    const uint8_t* MultiplexRow(uint32_t byte) const { return multiplexTable.get() + (byte << format.tableShift); }
    uint32_t HalfSize() const { return 2u << format.tableShift; }

private:
    // One pixelTable: its mode (-1: nothing yet), the colours it was built
    // with, the logical colour of each of every row's 16 pixels, and when it
    // was last made current.
    struct Table {
        std::unique_ptr<uint8_t[]> pixels;
        int mode = -1;
        uint32_t colours[16] = {};
        uint8_t logicalRows[256][16] = {};
        uint32_t used = 0;
    };
    static constexpr int KEPT = 4;

    void Update(Table& table, int mode, const uint32_t colours[16]) const;
    // Writes `count` output pixels of the given colours at dst.
    void WritePixels(uint8_t* dst, const uint32_t* colours, int count) const;

    PixelFormat format;
    Table kept[KEPT];
    Table* current = nullptr;
    uint32_t uses = 0;
    std::unique_ptr<uint8_t[]> multiplexTable;
};
