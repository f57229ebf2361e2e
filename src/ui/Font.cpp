/*
 * Packs the text rows of the font into one byte per row and looks glyphs up by character. The
 * table is built on the first call and lasts until exit, so returned pointers stay usable.
 */
#include "ui/Font.h"

namespace {

// One string per glyph row, "#" for a lit pixel: 96 glyphs from code 32.
constexpr const char* kRows[] = {
#include "ui/FontRows.inc"
};
constexpr int GLYPHS = sizeof kRows / sizeof kRows[0] / 8;

struct Glyphs {
    uint8_t rows[GLYPHS][8] = {};
    Glyphs()
    {
        for (int g = 0; g < GLYPHS; ++g)
            for (int r = 0; r < 8; ++r) {
                uint8_t v = 0;
                // A short row ends early, leaving its right-hand pixels unlit.
                for (int i = 0; i < 8 && kRows[8 * g + r][i]; ++i)
                    if (kRows[8 * g + r][i] == '#')
                        v |= static_cast<uint8_t>(0x80 >> i);
                rows[g][r] = v;
            }
    }
};

}  // namespace

const uint8_t* FontGlyph(char c)
{
    static const Glyphs glyphs;
    int code = static_cast<unsigned char>(c);
    if (code < 32 || code > 126 || code - 32 >= GLYPHS)
        code = '?';
    return glyphs.rows[code - 32];
}
