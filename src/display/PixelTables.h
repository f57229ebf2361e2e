#pragma once
#include <cstdint>
#include <memory>

// How pixels are stored where the picture is drawn: an SDL surface of 1-4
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
class PixelTables {
public:
    void Allocate(const PixelFormat& format);
    void Free();
    bool Ready() const { return pixelTable != nullptr; }
    const PixelFormat& Format() const { return format; }

    // Normal display: colours[16] are the logical colours C0..C15 as pixel
    // values (or packed YUV on the overlay). In the mode last built only the
    // pixels of colours that changed are written again.
    void BuildNormal(int mode, const uint32_t colours[16]);
    // Multiplexed display: colours[256] is the colour of each entry n.
    void BuildMultiplexed(int mode, const uint32_t colours[256]);

    const uint8_t* PixelRow(uint32_t byte) const { return pixelTable.get() + (byte << (format.tableShift + 2)); }
    const uint8_t* MultiplexRow(uint32_t byte) const { return multiplexTable.get() + (byte << format.tableShift); }
    uint32_t HalfSize() const { return 2u << format.tableShift; }

private:
    // Writes `count` output pixels of the given colours at dst.
    void WritePixels(uint8_t* dst, const uint32_t* colours, int count) const;

    PixelFormat format;
    // What pixelTable holds: its mode (-1: nothing yet), the colours it was
    // built with, and the logical colour of each of every row's 16 pixels.
    int builtMode = -1;
    uint32_t builtColours[16] = {};
    uint8_t logicalRows[256][16] = {};
    std::unique_ptr<uint8_t[]> pixelTable;
    std::unique_ptr<uint8_t[]> multiplexTable;
};
