/*
 * Draws boxes, pictures and text into a 32-bit SDL surface it is given and does not free. Text and
 * both measuring functions pass strings through diagnostics::Shown first, so a width from
 * TextWidth matches the glyphs Text puts down. Fill leaves clipping to SDL, while Picture and Text
 * write pixels straight to memory and must test each coordinate themselves. With a null surface
 * drawing does nothing, and sizes and Pixel give 0.
 */
#include "ui/Canvas.h"

#include <SDL.h>

#include "machine/Diagnostics.h"
#include "ui/Font.h"

int Canvas::TextWidth(const std::string& text)
{
    return static_cast<int>(diagnostics::Shown(text).size()) * GLYPH_WIDTH;
}

std::string Canvas::CutMiddle(const std::string& text, size_t characters)
{
    std::string shown = diagnostics::Shown(text);
    if (shown.size() <= characters || characters < 5)
        return shown;
    // Three glyphs go to the dots and an odd one left over goes to the end: a limit of 10 leaves
    // 7, so head is 3 and tail 4.
    const size_t head = (characters - 3) / 2;
    const size_t tail = characters - 3 - head;
    return shown.substr(0, head) + "..." + shown.substr(shown.size() - tail);
}

int Canvas::Width() const { return surface ? surface->w : 0; }
int Canvas::Height() const { return surface ? surface->h : 0; }

void Canvas::Clear()
{
    if (surface)
        SDL_FillRect(surface, nullptr, CLEAR);
}

void Canvas::Fill(int x, int y, int width, int height, uint32_t colour)
{
    // Sizes of zero or less stop here, since the Uint16 casts below would turn -1 into 65535.
    if (!surface || width <= 0 || height <= 0)
        return;
    // SDL clips the rectangle to the surface.
    SDL_Rect r = {static_cast<Sint16>(x), static_cast<Sint16>(y), static_cast<Uint16>(width),
                  static_cast<Uint16>(height)};
    SDL_FillRect(surface, &r, colour);
}

void Canvas::Box(int x, int y, int width, int height, uint32_t fill, uint32_t border)
{
    // The border is what the inner fill leaves uncovered. At 2 pixels or less in either direction
    // the inner fill does nothing, so the box is all border.
    Fill(x, y, width, height, border);
    Fill(x + 1, y + 1, width - 2, height - 2, fill);
}

void Canvas::Picture(int x, int y, int width, int height, const std::vector<uint32_t>& picture)
{
    // The size test keeps every index into the picture below within the vector.
    if (!surface || width <= 0 || height <= 0 || picture.size() < static_cast<size_t>(width) * height)
        return;
    auto* pixels = static_cast<uint8_t*>(surface->pixels);
    for (int row = 0; row < height; ++row) {
        const int py = y + row;
        if (py < 0 || py >= surface->h)
            continue;
        // The pitch counts bytes and may include padding, so the row is found on a byte pointer
        // before the cast.
        auto* line = reinterpret_cast<uint32_t*>(pixels + py * surface->pitch);
        for (int column = 0; column < width; ++column) {
            const int px = x + column;
            if (px >= 0 && px < surface->w)
                line[px] = picture[static_cast<size_t>(row) * width + column];
        }
    }
}

void Canvas::Text(int x, int y, const std::string& text, uint32_t colour, int maxWidth)
{
    if (!surface)
        return;
    auto* pixels = static_cast<uint8_t*>(surface->pixels);
    const int pitch = surface->pitch;
    const int right = maxWidth > 0 ? x + maxWidth : surface->w;
    for (char c : diagnostics::Shown(text)) {
        // Only whole glyphs are drawn: a maxWidth of 20 takes two, as a third would end at 24.
        if (x + GLYPH_WIDTH > right)
            break;
        const uint8_t* glyph = FontGlyph(c);
        for (int row = 0; row < GLYPH_HEIGHT; ++row) {
            const int py = y + row;
            if (py < 0 || py >= surface->h)
                continue;
            auto* line = reinterpret_cast<uint32_t*>(pixels + py * pitch);
            // Each font byte serves two rows, so rows 6 and 7 both use byte 3; its top bit is the
            // leftmost pixel.
            const uint8_t bits = glyph[row / 2];
            for (int i = 0; i < GLYPH_WIDTH; ++i) {
                const int px = x + i;
                if ((bits & (0x80 >> i)) && px >= 0 && px < surface->w)
                    line[px] = colour;
            }
        }
        x += GLYPH_WIDTH;
    }
}

uint32_t Canvas::Pixel(int x, int y) const
{
    if (!surface || x < 0 || y < 0 || x >= surface->w || y >= surface->h)
        return 0;
    const auto* line = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(surface->pixels) +
                                                         y * surface->pitch);
    return line[x];
}
