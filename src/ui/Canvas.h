#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct SDL_Surface;

// Drawing on the interface's layer (a 640 x 512 surface of 32-bit pixels
// with alpha): filled boxes, framed boxes and text in the ROM's font, each
// glyph 8 pixels wide and 16 high (rows doubled, as the Electron's own text
// looks in the picture). Colours are 0xAARRGGBB; alpha 0 shows the picture.
// Used on the main thread, between Presentation::BeginLayer and EndLayer.
class Canvas {
public:
    static constexpr int GLYPH_WIDTH = 8, GLYPH_HEIGHT = 16;

    // Interface colours.
    static constexpr uint32_t CLEAR = 0x00000000;
    static constexpr uint32_t PANEL = 0xFF000060;
    static constexpr uint32_t BORDER = 0xFFFFFFFF;
    static constexpr uint32_t TEXT = 0xFFFFFFFF;
    static constexpr uint32_t GREYED = 0xFF8080A0;
    static constexpr uint32_t HIGHLIGHT = 0xFF00C0C0;
    static constexpr uint32_t HIGHLIGHT_TEXT = 0xFF000000;
    static constexpr uint32_t BAR = 0xFF303090;

    explicit Canvas(SDL_Surface* layer) : surface(layer) {}

    void Clear();
    void Fill(int x, int y, int width, int height, uint32_t colour);
    // A picture of width x height pixels (0xFFRRGGBB, rows top down) with
    // its top left at (x, y); clipped to the layer.
    void Picture(int x, int y, int width, int height, const std::vector<uint32_t>& pixels);
    // A filled box with a one-pixel border.
    void Box(int x, int y, int width, int height, uint32_t fill, uint32_t border = BORDER);
    // Text from (x, y), its top left; clipped to maxWidth pixels when given.
    // Control characters show escaped (a file's name may hold any byte), as
    // diagnostics::Shown gives them, and TextWidth counts them so.
    void Text(int x, int y, const std::string& text, uint32_t colour, int maxWidth = 0);
    static int TextWidth(const std::string& text);
    // Text as it is shown (diagnostics::Shown), cut to at most `characters`
    // glyphs by leaving out its middle for "...", so that both its start and
    // its end (a file name's extension) stay in sight.
    static std::string CutMiddle(const std::string& text, size_t characters);

    int Width() const;
    int Height() const;
    uint32_t Pixel(int x, int y) const;  // tests and checks

private:
    SDL_Surface* surface;
};
