#pragma once
// What the operating system has written on the screen, read back from screen
// memory, and where its text cursor is: the checker's way of seeing the
// OS's messages in every screen mode without looking at pixels.
//
// The OS keeps its screen mode at 0x0355, its text window's left and top
// edges at 0x0308 and 0x030B and the text cursor, within the window, at
// 0x0318 (column) and 0x0319 (row). Each character cell of the mode's
// screen memory, from the screen start the display fetches (so hardware
// scrolling is followed), is matched against the OS's own font at 0xC000
// (characters 32-127, eight bytes each) and its inverse: a pixel of any
// colour but logical colour 0 is ink. A cell that matches nothing reads as
// '?'.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace check {

using PeekFunction = std::function<uint8_t(uint16_t)>;

struct ScreenText {
    std::vector<std::string> rows;  // trailing blanks removed
    int cursorRow = 0;              // on the screen, 0 at the top
    int cursorColumn = 0;
    int mode = 0;
};

// The rows above the cursor's that the checker reads, besides its own.
constexpr int NEAR_CURSOR_ROWS = 2;

// Every row, or (allRows false) only the cursor's and the NEAR_CURSOR_ROWS
// above it, the others left empty.
ScreenText ReadScreen(const PeekFunction& peek, uint16_t screenStart, bool allRows = false);

}  // namespace check
