// Disc-controller speed: a 6502 loop of our own (tests/disc/disc_track_bench.s)
// reads every sector of a double-density track, polling the WD1770's status
// for each byte, on the whole machine without a window, run frame by frame
// against a virtual clock. Each byte hands over to the controller's coroutine
// and back, so this measures that hand-over. Prints the speed as a multiple
// of real time (1x: 50 frames, 2,000,000 cycles a second), the best of three
// rounds (a shared machine's load shows as slower rounds), and the tracks read.
//
//   bench_disc_track_read [frames]      (frames a round; default 1000: twenty emulated seconds)
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "cpu/Cpu.h"
#include "disc/Plus3.h"
#include "display/Display.h"
#include "host/Host.h"
#include "machine/Clock.h"
#include "machine/Machine.h"
#include "machine/Messages.h"
#include "machine/Settings.h"
#include "support/TempDir.h"

int main(int argc, char** argv)
{
    int frames = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (frames <= 0) {
        std::fprintf(stderr, "usage: bench_disc_track_read [frames]\n");
        return 2;
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SDL_Init(SDL_INIT_EVERYTHING);

    TempDir dir;
    dir.Write("os.rom", TempDir::Read(std::string(OMBRIX_FIXTURE_DIR) + "/disc_track_bench.bin"));
    dir.Write("basic.rom", TempDir::Read(std::string(OMBRIX_ROM_DIR) + "/basic.rom"));
    std::string disc = dir.Write("bench.adf", std::string(327680, char(0xE5)));
    GetHost().SetPathVariable("%ROMPATH%", dir.path.c_str());

    Settings settings;
    settings.Plus3 = true;
    VirtualClock clock;
    auto machine = std::make_unique<Machine>(settings);
    machine->SetClock(&clock);
    if (machine->GetPlus3().OpenDisc(disc.c_str()) != 2) {
        std::fprintf(stderr, "the disc image %s did not open\n", disc.c_str());
        return 1;
    }
    machine->Reset();
    machine->RunFrames(100);  // spin-up and restore

    auto peek = [&](uint16_t address) {
        uint8_t byte = 0;
        machine->GetCpu().PeekMemoryByte(0xFFFF, address, byte);
        return byte;
    };
    const int tracksBefore = peek(0x80) | peek(0x81) << 8;
    double best = 0;
    std::string rounds;
    for (int round = 0; round < 3; ++round) {
        auto start = std::chrono::steady_clock::now();
        machine->RunFrames(uint64_t(frames));
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        double speed = double(frames) / 50.0 / seconds;
        best = speed > best ? speed : best;
        char text[32];
        std::snprintf(text, sizeof text, "%s%.1fx", round ? ", " : "", speed);
        rounds += text;
    }
    const int tracks = (peek(0x80) | peek(0x81) << 8) - tracksBefore;
    const int errors = peek(0x82);
    std::printf("disc: %.1fx real time reading whole tracks (rounds of %d frames: %s; %d tracks, %d bad sectors)\n",
                best, frames, rounds.c_str(), tracks, errors);
    machine.reset();
    SDL_Quit();
    return tracks > 0 && errors == 0 ? 0 : 1;
}
