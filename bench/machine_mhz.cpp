// Whole-machine speed: the free start-up ROM (build/roms) on the complete
// machine (processor, ULA with keyboard and sound, display drawing every
// frame) without a window, run frame by frame through Machine::RunFrames
// against a virtual clock. Prints emulated MHz (the real machine's clock is
// 2 MHz, so 1x speed is 2) and emulated frames per second (1x is 50).
//
//   bench_machine_mhz [frames]      (default 500: ten emulated seconds)
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "display/Display.h"
#include "host/Host.h"
#include "machine/Clock.h"
#include "machine/Machine.h"
#include "machine/Messages.h"
#include "machine/Settings.h"

int main(int argc, char** argv)
{
    int frames = argc > 1 ? std::atoi(argv[1]) : 500;
    if (frames <= 0) {
        std::fprintf(stderr, "usage: bench_machine_mhz [frames]\n");
        return 2;
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SDL_Init(SDL_INIT_EVERYTHING);
    GetHost().SetPathVariable("%ROMPATH%", OMBRIX_ROM_DIR);

    Settings settings;
    VirtualClock clock;
    auto machine = std::make_unique<Machine>(settings);
    machine->SetClock(&clock);
    machine->GetDisplay().SetDrawEveryFrame(true);
    machine->Broadcast(MSG_RESET, nullptr, 0);
    machine->RunFrames(2);  // start-up: ROM images read, video set up
    if (machine->FramesCompleted() < 2) {
        std::fprintf(stderr, "the machine did not run (ROMs in %s?)\n", OMBRIX_ROM_DIR);
        return 1;
    }

    auto start = std::chrono::steady_clock::now();
    machine->RunFrames(uint64_t(frames));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double cycles = double(frames) * FRAME_CYCLES;
    std::printf("machine: %.1f emulated MHz, %.0f frames/s (%d frames in %.3f s; real time is 2 MHz, 50 frames/s)\n",
                cycles / seconds / 1e6, frames / seconds, frames, seconds);
    machine.reset();
    SDL_Quit();
    return 0;
}
