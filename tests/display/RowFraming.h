#pragma once
// The row-framing program (row_framing.inc) as the picture shows it: after
// each display end it waits N1 passes of its delay, turns MODE 4's two
// colours yellow on blue, waits N2 passes and turns them black, so that of
// the text on character rows 6-8 only what lies between the two palette
// changes shows. The program runs in RAM at 0x3000; its first four bytes
// point at the immediate operands of its LDX #low : LDY #high of N1 and N2.
#include <SDL.h>

#include <string>
#include <vector>

#include "DisplayTestSupport.h"
#include "fixtures/MachineHarness.h"

namespace row_framing {

constexpr uint16_t COUNTS = 0x3000;  // where N1 is, then where N2 is
constexpr uint16_t ENTRY = 0x3004;
constexpr uint16_t SCREEN = 0x5800;  // MODE 4, not scrolled
constexpr int FIRST_LINE = 6 * 8;    // displayed lines of rows 6, 7 and 8
constexpr int LINES = 3 * 8;
constexpr Rgb YELLOW{255, 255, 0};

// The counts measured on a real Electron.
constexpr uint16_t REAL_N1 = 710, REAL_N2 = 46;

inline void SetCounts(const MachineHarness& h, uint16_t n1, uint16_t n2)
{
    const uint16_t counts[2] = {n1, n2};
    for (int k = 0; k < 2; ++k) {
        const uint16_t at = uint16_t(h.Peek(uint16_t(COUNTS + 2 * k)) | h.Peek(uint16_t(COUNTS + 2 * k + 1)) << 8);
        h.Poke(at, uint8_t(counts[k]));                     // LDX #
        h.Poke(uint16_t(at + 2), uint8_t(counts[k] >> 8));  // LDY #
    }
}

// The screen memory of character row `row` holds ink (without it a shown
// row could not be told from blank paper).
inline bool RowHasInk(const MachineHarness& h, int row)
{
    for (int a = 0; a < 320; ++a)
        if (h.Peek(uint16_t(SCREEN + row * 320 + a)))
            return true;
    return false;
}

// One character for each displayed line of rows 6-8 in the last picture
// drawn, compared with the screen memory pixel by pixel:
//   '.'  the whole line is black;
//   '#'  every pixel shows the screen memory in yellow on blue;
//   '+'  the line shows its text, not all of it in those colours: no pixel
//        is black and in every character cell the ink differs from the
//        paper (the palette's two registers are written one after the
//        other, so a line may begin with one of them new);
//   '?'  anything else: part of the line black, or ink like paper.
// Empty when there is no picture.
inline std::string FramedLines(const MachineHarness& h)
{
    SDL_Surface* picture = h.Video().CopyScreen();
    if (!picture)
        return "";
    std::string lines;
    if (picture->w == 640 && picture->h == 512) {
        SDL_LockSurface(picture);
        for (int line = FIRST_LINE; line < FIRST_LINE + LINES; ++line) {
            const uint16_t row = uint16_t(SCREEN + (line / 8) * 320 + line % 8);
            bool black = true, exact = true, legible = true;
            for (int cell = 0; cell < 40; ++cell) {
                const uint8_t byte = h.Peek(uint16_t(row + cell * 8));
                std::vector<Rgb> inks, papers;
                for (int x = 16 * cell; x < 16 * cell + 16; ++x) {
                    const bool ink = (byte >> (7 - (x % 16) / 2)) & 1;
                    const Rgb pixel = SurfacePixel(picture, x, 2 * line);
                    black = black && pixel == BLACK;
                    exact = exact && pixel == (ink ? YELLOW : BLUE);
                    legible = legible && !(pixel == BLACK);
                    (ink ? inks : papers).push_back(pixel);
                }
                for (const Rgb& i : inks)
                    for (const Rgb& p : papers)
                        legible = legible && !(i == p);
            }
            lines += black ? '.' : exact ? '#' : legible ? '+' : '?';
        }
        SDL_UnlockSurface(picture);
    }
    SDL_FreeSurface(picture);
    return lines;
}

// Row 7 shows whole and rows 6 and 8 are hidden.
inline bool FramesRow7(const std::string& lines)
{
    if (lines.size() != size_t(LINES))
        return false;
    for (int k = 0; k < LINES; ++k) {
        const bool row7 = k >= 8 && k < 16;
        if (row7 ? (lines[k] != '#' && lines[k] != '+') : lines[k] != '.')
            return false;
    }
    return true;
}

// The lines of `frames` frames in a row, one string each.
inline std::vector<std::string> FramedLinesOver(MachineHarness& h, int frames)
{
    std::vector<std::string> seen;
    for (int f = 0; f < frames; ++f) {
        h.RunFrames(1);
        seen.push_back(FramedLines(h));
    }
    return seen;
}

// The frames of `seen` that frame row 7.
inline int FramedFrames(const std::vector<std::string>& seen)
{
    int n = 0;
    for (const std::string& lines : seen)
        n += FramesRow7(lines);
    return n;
}

}  // namespace row_framing
