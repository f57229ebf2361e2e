// Whole-machine speed on the three workloads of Workloads.h: frames per wall
// second, the ratio to real time (50 frames a second) and the emulated MHz
// (real time is 2 MHz); then the ratio when no frame is drawn, as in a
// headless run without a screenshot.
//
//   bench_machine_speed [frames [a|b|c]]   (default 3000 frames, a minute of
//                                          emulated time; all three workloads)
#include <cstdio>

#include "Workloads.h"

int main(int argc, char** argv)
{
    int frames = 0;
    char only = 0;
    if (!workloads::Arguments(argc, argv, "bench_machine_speed", frames, only))
        return 2;
    workloads::HeadlessSdl sdl;
    int status = 0;
    for (const workloads::Workload& w : workloads::ALL) {
        if (only && w.letter != only)
            continue;
        workloads::Run run;
        if (!run.Build(w, "bench_machine_speed") || !run.Start()) {
            std::fprintf(stderr, "%s: the machine did not run\n", w.name);
            status = 1;
            continue;
        }
        const double fps = run.FramesPerSecond(frames);
        run.GetMachine().GetDisplay().SetDrawEveryFrame(false);
        run.GetMachine().DrawOnlyLastFrame(true);  // and no frame limit: none
        const double headless = run.FramesPerSecond(frames);
        std::printf("%-34s %8.0f frames/s %7.1fx real time %7.1f emulated MHz (none drawn: %7.1fx)\n", w.name, fps,
                    fps / 50, fps * FRAME_CYCLES / 1e6, headless / 50);
        std::fflush(stdout);
    }
    return status;
}
