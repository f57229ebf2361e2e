#pragma once
// The three machine workloads the machine benchmarks share, built from our
// own ROMs: the busy program of tests/machine (an interpreter-like loop in
// RAM with 100 interrupts a second) in screen mode 6 and in mode 0, and the
// free ROM's start-up screen. Each runs on the complete machine, headless
// (dummy video and audio drivers), frame by frame through
// Machine::RunFrames against a virtual clock, with every frame drawn.
//
//   bench_NAME [frames [a|b|c]]   (default 3000 frames, a minute of emulated
//                                 time; all three workloads)
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "display/Display.h"
#include "fixtures/MachineHarness.h"

namespace workloads {

struct Workload {
    const char* name;
    const char* osRom;  // a fixture, or null for the free OS ROM
    char letter;
};

constexpr Workload ALL[] = {
    {"(a) busy program in RAM, mode 6", "busy_mode6", 'a'},
    {"(b) busy program in RAM, mode 0", "busy_mode0", 'b'},
    {"(c) free ROM, start-up screen", nullptr, 'c'},
};

// The frames to run and the one workload asked for (0: all), from the
// command line; false after the usage line.
inline bool Arguments(int argc, char** argv, const char* program, int& frames, char& only)
{
    frames = argc > 1 ? std::atoi(argv[1]) : 3000;
    const char* letter = argc > 2 ? argv[2] : nullptr;
    only = letter ? letter[0] : 0;
    if (frames <= 0 || argc > 3 || (letter && (only < 'a' || only > 'c' || letter[1]))) {
        std::fprintf(stderr, "usage: %s [frames [a|b|c]]\n", program);
        return false;
    }
    return true;
}

// Headless SDL for the run of a benchmark program.
class HeadlessSdl {
public:
    HeadlessSdl()
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        SDL_Init(SDL_INIT_EVERYTHING);
    }
    ~HeadlessSdl() { SDL_Quit(); }
    HeadlessSdl(const HeadlessSdl&) = delete;
    HeadlessSdl& operator=(const HeadlessSdl&) = delete;
};

// One workload's machine, every frame drawn. One at a time: they share the
// video surface.
class Run {
public:
    // False, said on standard error, when the workload's ROM images are
    // missing: without them the machine runs nothing and the figures mean
    // nothing.
    bool Build(const Workload& w, const char* program)
    {
        const std::string romDir = OMBRIX_ROM_DIR;
        const std::string os = TempDir::Read(w.osRom ? std::string(OMBRIX_FIXTURE_DIR) + "/" + w.osRom + ".bin"
                                                     : romDir + "/os.rom");
        const std::string basic = TempDir::Read(romDir + "/basic.rom");
        if (os.empty() || basic.empty()) {
            std::fprintf(stderr, "%s: the workload's ROM images are missing (in %s?)\n", program, OMBRIX_ROM_DIR);
            return false;
        }
        roms.Add("os.rom", os);
        roms.Add("basic.rom", basic);
        harness = std::make_unique<MachineHarness>(Settings{}, roms.path);
        GetMachine().GetDisplay().SetDrawEveryFrame(true);
        return true;
    }
    // The reset and 100 frames of start-up; false when the machine did not
    // run them.
    bool Start()
    {
        harness->Reset();
        harness->RunFrames(100);
        return GetMachine().FramesCompleted() >= 100;
    }
    // Frames per wall second over the next `frames`.
    double FramesPerSecond(int frames)
    {
        const auto start = std::chrono::steady_clock::now();
        harness->RunFrames(uint64_t(frames));
        return frames / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Machine& GetMachine() const { return harness->GetMachine(); }

private:
    RomFolder roms;
    std::unique_ptr<MachineHarness> harness;
};

}  // namespace workloads
