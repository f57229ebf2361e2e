#pragma once
#include <cstdint>

// What the owner of the gather lists tells the processor about one line of
// the frame: which of its cycles' words are read (`step` 0: none, 1: all,
// 2: the even ones), and the lowest and highest store page its entries
// name, so that a line whose pages nobody wrote keeps its words.
struct GatherLine {
    uint8_t step = 1;
    uint8_t lowPage = 0;
    uint8_t highPage = 0;
};
