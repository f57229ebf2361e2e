#pragma once
// One medium checked at one speed, on the calling thread: the machine built,
// the medium opened with autoload, run frame by frame until the Judge gives
// a verdict or the time limit passes, and the last screen drawn. The checker
// calls it in a child process of its own for each medium.
#include <cstdint>
#include <string>
#include <vector>

#include "app/check/CheckJudge.h"

namespace check {

struct RunResult {
    std::string kind;  // as the machine took the medium, "unknown" when refused
    Outcome outcome;
    std::vector<uint8_t> rgb;  // the last screen, when asked for
    int width = 0, height = 0;
};

// `file` is the medium on disk; `seconds` the emulated time limit. Only for
// a process that ends with _exit once it has the result: the machine is
// never destroyed.
RunResult RunMedium(const std::string& file, bool fastTape, int seconds, bool picture);

}  // namespace check
