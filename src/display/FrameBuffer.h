#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The picture the Display renders: 640 x 512 pixels in memory, two rows per
// displayed line, with a note of the frame each row last changed in so that
// a consumer can tell which rows changed since it last looked. Written by
// the Display on the run-loop thread at each frame end; read by its sink
// (FrameSink) on the same thread, or by anyone with the run loop stopped.
//
// Its pixel format is the owner's choice (FrameFormat). The default is
// XRGB8888, what a test or a frame-buffer front end wants; a desktop window
// asks for its own depth so that presenting is a copy. A one-byte format
// indexes the buffer's palette, which the Display changes (the eight
// Electron colours, an extra palette) and the consumer applies. The packed
// YUV format is 640 x 256, one row per line, two pixels to each group of
// four bytes (two Y bytes sharing one U and one V), as a video overlay
// takes it.
struct FrameColour {
    uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const FrameColour&) const = default;
};

struct FrameFormat {
    uint32_t bytesPerPixel = 4;  // 1 (palette indices), 2, 3 or 4; 2 in packed YUV
    uint32_t redMask = 0x00FF0000, greenMask = 0x0000FF00, blueMask = 0x000000FF;
    uint32_t alphaMask = 0;  // set in every pixel, as the window's format asks
    bool yuv = false;
    int y0Pos = 0, uPos = 1, y1Pos = 2, vPos = 3;  // byte positions in a YUV group
    // One byte per pixel: the palette the pixels index when the format is set.
    FrameColour palette[256] = {};

    static FrameFormat Xrgb8888() { return {}; }

    // The pixel value nearest to a colour: the components shifted into their
    // masks (low bits dropped), or the first palette entry nearest to it.
    uint32_t MapRgb(uint8_t red, uint8_t green, uint8_t blue) const;
    // The colour a pixel value shows (not for YUV).
    FrameColour Colour(uint32_t pixel) const;
};

class FrameBuffer {
public:
    static constexpr int WIDTH = 640, HEIGHT = 512;

    FrameBuffer() { SetFormat(FrameFormat::Xrgb8888()); }

    // Allocates the pixels for `format`, all black, every row changed.
    void SetFormat(const FrameFormat& format);
    const FrameFormat& Format() const { return format; }

    int Rows() const { return format.yuv ? HEIGHT / 2 : HEIGHT; }
    uint32_t Pitch() const { return pitch; }
    uint8_t* Pixels() { return pixels.data(); }
    const uint8_t* Pixels() const { return pixels.data(); }
    const uint8_t* Row(int row) const { return pixels.data() + static_cast<size_t>(row) * pitch; }
    size_t Bytes() const { return pixels.size(); }
    // The colour of pixel (x, y) of the 640 x 512 picture (not for YUV).
    FrameColour Pixel(int x, int y) const;

    // Change tracking. Each finished frame has a number; a row remembers the
    // number of the frame that last changed it. A consumer keeps the number
    // it last looked at and asks which rows changed since.
    uint64_t FrameNumber() const { return frame; }
    bool RowChangedSince(int row, uint64_t seen) const { return rowChanged[row] > seen; }
    bool PaletteChangedSince(uint64_t seen) const { return paletteChanged > seen; }
    // Whether any row or the palette changed since.
    bool ChangedSince(uint64_t seen) const { return anyRowChanged > seen || paletteChanged > seen; }

    // One byte per pixel: the colours of the 256 indices now.
    const FrameColour* Palette() const { return palette; }

    // The Display's side.
    void BeginFrame() { ++frame; }
    void MarkRows(int first, int count);
    void MarkAllRows() { MarkRows(0, Rows()); }
    void SetPalette(const FrameColour* colours, int first, int count);

private:
    FrameFormat format;
    std::vector<uint8_t> pixels;
    uint32_t pitch = 0;
    uint64_t frame = 1;
    uint64_t rowChanged[HEIGHT] = {};
    uint64_t anyRowChanged = 0;  // the latest of rowChanged
    uint64_t paletteChanged = 0;
    FrameColour palette[256] = {};
};

// Who is handed each finished frame: the owner of the core (a window, a
// test, another front end). Called on the run-loop thread at every frame
// end, after the last row is in the buffer; a frame that was not drawn
// (skipped, or drawing off) changes no row.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void FrameDone(const FrameBuffer& frame) = 0;
};
