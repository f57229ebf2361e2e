// The cost of rewinding on the three machine workloads of machine_speed
// (the busy program in RAM in mode 6 and in mode 0, the free ROM's start-up
// screen): frames per wall second with every frame drawn, without and with
// a Rewinder recording (a snapshot every half second, the keys by frame),
// the slowdown, the memory the recording holds after a minute (the
// default RewindSeconds), and the mean and worst wall time of one step back
// (a restore and a re-run of up to half a second), which must stay under a
// frame's 20 ms for rewinding at real speed to cost under one core.
//
//   bench_rewind_cost [frames [a|b|c]]   (default 3000 frames: a minute)
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "display/Display.h"
#include "fixtures/MachineHarness.h"
#include "machine/Rewinder.h"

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

struct Figures {
    double fps = 0;
    size_t bytes = 0;
    double stepMean = 0, stepWorst = 0;  // ms
};

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// One machine at a time: they share the video surface.
bool Measure(const Workload& w, int frames, bool rewinding, Figures& out)
{
    const std::string romDir = OMBRIX_ROM_DIR;
    const std::string os = TempDir::Read(w.osRom ? std::string(OMBRIX_FIXTURE_DIR) + "/" + w.osRom + ".bin"
                                                 : romDir + "/os.rom");
    const std::string basic = TempDir::Read(romDir + "/basic.rom");
    if (os.empty() || basic.empty()) {
        std::fprintf(stderr, "bench_rewind_cost: the workload's ROM images are missing\n");
        return false;
    }
    RomFolder roms;
    roms.Add("os.rom", os);
    roms.Add("basic.rom", basic);
    MachineHarness h(Settings{}, roms.path);
    Machine& machine = h.GetMachine();
    machine.GetDisplay().SetDrawEveryFrame(true);
    FileSnapshotMedia media;
    std::unique_ptr<Rewinder> rewinder;
    if (rewinding)
        rewinder = std::make_unique<Rewinder>(machine, media, Settings{}.RewindSeconds);
    h.Reset();
    h.RunFrames(100);
    if (machine.FramesCompleted() < 100)
        return false;
    auto start = std::chrono::steady_clock::now();
    h.RunFrames(uint64_t(frames));
    out.fps = frames / Seconds(start);
    if (!rewinder)
        return true;
    out.bytes = rewinder->Bytes();
    // Two seconds of stepping back, drawing as rewinding does.
    machine.GetDisplay().SetDrawEveryFrame(false);
    rewinder->BeginRewind();
    int steps = 0;
    double total = 0;
    for (; steps < 100; ++steps) {
        auto step = std::chrono::steady_clock::now();
        if (!rewinder->StepBack())
            break;
        const double ms = Seconds(step) * 1000;
        total += ms;
        out.stepWorst = std::max(out.stepWorst, ms);
    }
    rewinder->PlayOn();
    out.stepMean = steps ? total / steps : 0;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    int frames = argc > 1 ? std::atoi(argv[1]) : 3000;
    const char* only = argc > 2 ? argv[2] : nullptr;
    if (frames <= 0 || (only && (only[0] < 'a' || only[0] > 'c' || only[1]))) {
        std::fprintf(stderr, "usage: bench_rewind_cost [frames [a|b|c]]\n");
        return 2;
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SDL_Init(SDL_INIT_EVERYTHING);
    int status = 0;
    for (const Workload& w : WORKLOADS) {
        if (only && w.name[1] != only[0])
            continue;
        Figures plain, recorded;
        if (!Measure(w, frames, false, plain) || !Measure(w, frames, true, recorded)) {
            std::fprintf(stderr, "%s: the machine did not run (ROMs in %s?)\n", w.name, OMBRIX_ROM_DIR);
            status = 1;
            continue;
        }
        std::printf("%-34s %7.0f frames/s, recording %7.0f (%+5.1f %%); %5.2f MB held (%d s kept); "
                    "a step back %5.2f ms (worst %5.2f)\n",
                    w.name, plain.fps, recorded.fps, (plain.fps / recorded.fps - 1) * 100, recorded.bytes / 1048576.0,
                    std::min(frames / 50, int(Settings{}.RewindSeconds)), recorded.stepMean, recorded.stepWorst);
        std::fflush(stdout);
    }
    SDL_Quit();
    return status;
}
