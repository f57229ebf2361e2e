/*
 * Converts colours to and from pixel values, and keeps a pixel buffer whose changes are stamped
 * with a frame number. SetFormat sizes the buffer, fills it with black and stamps every row and
 * the palette. After that, MarkRows and SetPalette stamp only what they are told about. Masked
 * formats go through ChannelOf in both directions, while one-byte formats use a 256-entry palette,
 * held both in the format and in the buffer.
 */
#include "display/FrameBuffer.h"

#include <algorithm>
#include <cstring>

namespace {

// The defaults describe an absent channel: a loss of 8 shifts any 8-bit value down to 0.
struct Channel {
    uint32_t shift = 0, loss = 8;
};

Channel ChannelOf(uint32_t mask)
{
    if (!mask)
        return {};
    const uint32_t shift = static_cast<uint32_t>(__builtin_ctz(mask));
    const uint32_t bits = static_cast<uint32_t>(__builtin_popcount(mask));
    return {shift, bits >= 8 ? 0 : 8 - bits};
}

uint8_t Expand(uint32_t pixel, uint32_t mask)
{
    const Channel c = ChannelOf(mask);
    if (!mask)
        return 0;
    // With a 5-bit mask loss is 3, so 31 gives 248 + (31 >> 2) = 255.
    const uint32_t v = (pixel & mask) >> c.shift;
    // The dropped low bits are filled from the high ones, so full is 255.
    return static_cast<uint8_t>((v << c.loss) + (c.loss ? v >> (8 - 2 * std::min(c.loss, 4u)) : 0));
}

}  // namespace

uint32_t FrameFormat::MapRgb(uint8_t red, uint8_t green, uint8_t blue) const
{
    if (bytesPerPixel == 1) {
        // The first entry of the smallest distance.
        uint32_t best = 0, smallest = ~0u;
        for (uint32_t i = 0; i < 256; ++i) {
            const int dr = palette[i].red - red, dg = palette[i].green - green, db = palette[i].blue - blue;
            const uint32_t distance = static_cast<uint32_t>(dr * dr + dg * dg + db * db);
            if (distance < smallest) {
                // Set before the exact-match test, so that leaving the loop early still returns
                // this entry.
                best = i;
                if (distance == 0)
                    break;
                smallest = distance;
            }
        }
        return best;
    }
    const Channel r = ChannelOf(redMask), g = ChannelOf(greenMask), b = ChannelOf(blueMask);
    // With a 5-bit red mask at bit 11, red 255 becomes 31 << 11. The alpha bits are set in every
    // pixel.
    return uint32_t(red >> r.loss) << r.shift | uint32_t(green >> g.loss) << g.shift |
           uint32_t(blue >> b.loss) << b.shift | alphaMask;
}

FrameColour FrameFormat::Colour(uint32_t pixel) const
{
    if (bytesPerPixel == 1)
        return palette[pixel & 0xFF];
    return {Expand(pixel, redMask), Expand(pixel, greenMask), Expand(pixel, blueMask)};
}

void FrameBuffer::SetFormat(const FrameFormat& f)
{
    format = f;
    // Packed YUV stores two pixels in four bytes, so the pitch must be worked out from 2.
    if (format.yuv)
        format.bytesPerPixel = 2;
    format.bytesPerPixel = std::clamp(format.bytesPerPixel, 1u, 4u);
    pitch = WIDTH * format.bytesPerPixel;
    pixels.assign(static_cast<size_t>(pitch) * Rows(), 0);
    if (format.yuv) {
        // Black: Y 16, U and V 128.
        for (size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i + format.uPos] = pixels[i + format.vPos] = 128;
            pixels[i + format.y0Pos] = pixels[i + format.y1Pos] = 16;
        }
    } else if (format.bytesPerPixel > 1) {
        // Black can be non-zero through alphaMask; a zero value is already there from assign.
        const uint32_t black = format.MapRgb(0, 0, 0);
        if (black)
            for (size_t i = 0; i < pixels.size(); i += format.bytesPerPixel)
                for (uint32_t k = 0; k < format.bytesPerPixel; ++k)
                    pixels[i + k] = static_cast<uint8_t>(black >> (8 * k));
    } else {
        std::fill(pixels.begin(), pixels.end(), static_cast<uint8_t>(format.MapRgb(0, 0, 0)));
    }
    std::copy(format.palette, format.palette + 256, palette);
    // The number advances first, so that the stamps below differ from those of the previous frame.
    ++frame;
    paletteChanged = frame;
    MarkAllRows();
}

FrameColour FrameBuffer::Pixel(int x, int y) const
{
    if (format.yuv || x < 0 || y < 0 || x >= WIDTH || y >= HEIGHT)
        return {};
    // Bytes are joined lowest first, the order in which SetFormat stores them.
    const uint8_t* p = Row(y) + x * format.bytesPerPixel;
    uint32_t v = 0;
    for (uint32_t k = 0; k < format.bytesPerPixel; ++k)
        v |= uint32_t(p[k]) << (8 * k);
    return format.bytesPerPixel == 1 ? palette[v] : format.Colour(v);
}

void FrameBuffer::MarkRows(int first, int count)
{
    // Rows outside the buffer are ignored, so a range may overlap either edge.
    for (int row = std::max(first, 0); row < first + count && row < Rows(); ++row) {
        rowChanged[row] = frame;
        anyRowChanged = frame;
    }
}

void FrameBuffer::SetPalette(const FrameColour* colours, int first, int count)
{
    for (int i = 0; i < count && first + i < 256; ++i)
        palette[first + i] = colours[i];
    // The format's palette is what MapRgb looks colours up in.
    std::copy(palette, palette + 256, format.palette);
    // No row is marked, since the stored indices stay as they are.
    paletteChanged = frame;
}
