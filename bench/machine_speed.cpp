// Whole-machine speed on three workloads built from our own ROMs: the busy
// program of tests/machine (an interpreter-like loop in RAM with 100
// interrupts a second) in screen mode 6 and in mode 0, and the free ROM's
// start-up screen. Each runs headless (dummy video and audio drivers) on the
// complete machine, frame by frame through Machine::RunFrames against a
// virtual clock, with every frame drawn. Prints frames per wall second, the
// ratio to real time (50 frames a second) and the emulated MHz (real time
// is 2 MHz); then the ratio when no frame is drawn, as in a headless run
// without a screenshot.
//
//   bench_machine_speed [frames [a|b|c]]   (default 3000 frames, a minute of
//                                          emulated time; all three workloads)
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "display/Display.h"
#include "fixtures/MachineHarness.h"

namespace {

struct Workload {
    const char* name;
    const char* osRom;  // a fixture, or null for the free OS ROM
};

constexpr Workload WORKLOADS[] = {
    {"(a) busy program in RAM, mode 6", "busy_mode6"},
    {"(b) busy program in RAM, mode 0", "busy_mode0"},
    {"(c) free ROM, start-up screen", nullptr},
};

// Frames per wall second over `frames` frames, after a start-up of 100:
// first with every frame drawn, then as a headless run goes, drawing none.
bool FramesPerSecond(const Workload& w, int frames, double& drawn, double& undrawn)
{
    const std::string romDir = OMBRIX_ROM_DIR;
    const std::string os = TempDir::Read(w.osRom ? std::string(OMBRIX_FIXTURE_DIR) + "/" + w.osRom + ".bin"
                                                 : romDir + "/os.rom");
    const std::string basic = TempDir::Read(romDir + "/basic.rom");
    if (os.empty() || basic.empty()) {
        // Without them the machine runs nothing and the figures mean nothing.
        std::fprintf(stderr, "bench_machine_speed: the workload's ROM images are missing\n");
        return false;
    }
    RomFolder roms;
    roms.Add("os.rom", os);
    roms.Add("basic.rom", basic);
    MachineHarness h(Settings{}, roms.path);
    Machine& machine = h.GetMachine();
    machine.GetDisplay().SetDrawEveryFrame(true);
    h.Reset();
    h.RunFrames(100);
    if (machine.FramesCompleted() < 100)
        return false;
    auto seconds = [&] {
        auto start = std::chrono::steady_clock::now();
        h.RunFrames(uint64_t(frames));
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    drawn = frames / seconds();
    machine.GetDisplay().SetDrawEveryFrame(false);
    machine.DrawOnlyLastFrame(true);  // and no frame limit: none
    undrawn = frames / seconds();
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    int frames = argc > 1 ? std::atoi(argv[1]) : 3000;
    const char* only = argc > 2 ? argv[2] : nullptr;
    if (frames <= 0 || (only && (only[0] < 'a' || only[0] > 'c' || only[1]))) {
        std::fprintf(stderr, "usage: bench_machine_speed [frames [a|b|c]]\n");
        return 2;
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SDL_Init(SDL_INIT_EVERYTHING);
    int status = 0;
    for (const Workload& w : WORKLOADS) {
        if (only && w.name[1] != only[0])
            continue;
        double fps = 0, headless = 0;
        if (!FramesPerSecond(w, frames, fps, headless)) {
            std::fprintf(stderr, "%s: the machine did not run (ROMs in %s?)\n", w.name, OMBRIX_ROM_DIR);
            status = 1;
            continue;
        }
        std::printf("%-34s %8.0f frames/s %7.1fx real time %7.1f emulated MHz (none drawn: %7.1fx)\n", w.name, fps,
                    fps / 50, fps * FRAME_CYCLES / 1e6, headless / 50);
        std::fflush(stdout);
    }
    SDL_Quit();
    return status;
}
