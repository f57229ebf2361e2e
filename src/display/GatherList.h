#pragma once
#include <cstdint>

#include "cpu/GatherLine.h"
#include "machine/Messages.h"

// The order in which the video circuitry reads screen memory, one entry per
// cycle of the frame: gatherSource names the storage word the processor
// copies at that cycle, rawAddress the 6502 address it stands for. Only the
// displayed cycles (lines 56-311, columns 0-79) are ever written.
class GatherList {
public:
    static constexpr uint32_t FIRST_LINE = 56;    // frame line of displayed line 0
    static constexpr uint32_t LINES = 256;        // displayed lines
    static constexpr uint32_t TOP_CYCLES = FIRST_LINE * 128;  // 7168

    // Storage word of screen address a: the word holding data byte a, or in
    // multiplexed display its companion word.
    static uint16_t WordIndex(uint32_t a, bool multiplexed)
    {
        return static_cast<uint16_t>((a >> 8) * 320 + (multiplexed ? 64 + (a & 0xFF) : (a & 0xFF) / 4));
    }
    // Modes sharing a memory layout: 0-2, 3, 4-5, 6.
    static int Kind(int mode) { return mode <= 2 ? 0 : mode == 3 ? 1 : mode <= 5 ? 2 : 3; }

    // Zeroes both lists and the blank flags (lowestPage 0).
    void Clear();
    // Rewrites the lists from cycle `position` of the frame on for `mode`.
    // From the top (position <= 7168) the frame starts at listStart;
    // otherwise the addresses continue from what the list showed there.
    void Build(int mode, uint32_t position, uint16_t listStart, bool multiplexed);

    uint16_t gatherSource[FRAME_CYCLES];
    uint16_t rawAddress[FRAME_CYCLES];
    bool blankLine[LINES];
    // Of each displayed line, which cycles the Display reads words of: 1
    // every one, 2 the even ones only (two-cycle bytes, where both cycles
    // show the first one's word), 0 none (a blank line); a line built in
    // two modes is read at every cycle. And the store pages its entries name.
    GatherLine lines[LINES];
    uint32_t rowPhase = 0;  // displayed line at which character rows are counted from
    // No entry of a displayed line that is not blank names a word of a store
    // page below this one, so a write there cannot change a word the Display
    // draws. (A blank line is drawn without its words, which may go stale.)
    uint32_t lowestPage = 0;
    uint8_t listMode = 0;   // the mode of the last build
};
