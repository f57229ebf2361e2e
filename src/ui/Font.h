#pragma once
#include <cstdint>

// The interface's 8 x 8 font: the free ROM's own (roms/font.inc), codes 32
// to 126; any other character shows as '?'. Each glyph is eight rows, top
// first, bit 7 the leftmost pixel.
const uint8_t* FontGlyph(char c);
