// Frames drawn per second by the Display: a frame in which every line
// changes, and an unchanged frame (the line checksums skip all drawing), on
// 8-bit and 32-bit surfaces of the dummy video driver (the VideoOutput
// showing each frame), in mode 1 (one slot a
// byte) and mode 4 (two slots a byte), in normal display.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "display/Display.h"
#include "host/VideoOutput.h"
#include "machine/Machine.h"

namespace {

// Frames per second for `frames` frames; `changing` alters every line each frame.
double Measure(Display& display, int frames, bool changing)
{
    uint32_t* target = display.GatherTarget();
    auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f) {
        if (changing)
            for (uint32_t k = 0; k < FRAME_CYCLES; ++k)
                target[k] = (k * 2654435761u) ^ (f * 0x01010101u);
        display.Run(FRAME_CYCLES / 2, 0);
        display.Run(FRAME_CYCLES / 2, 0);
    }
    std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    return frames / seconds.count();
}

}  // namespace

int main(int argc, char** argv)
{
    int frames = argc > 1 ? std::atoi(argv[1]) : 2000;
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    SDL_Init(SDL_INIT_VIDEO);
    Machine machine{Settings()};
    Display& display = machine.GetDisplay();
    VideoOutput video(machine, Settings());
    display.Run(0, 0);
    // A list from the top of the frame, and a palette with distinct colours.
    display.Write(0xFE03, 0, 0x18, 0);
    display.Write(0xFE08, 0, 0x78, 0);
    display.Write(0xFE09, 0, 0x3D, 0);
    int mode = 1;
    for (int bpp : {8, 32}) {
        video.SetWindowMode(640, 512, bpp);
        for (int m : {1, 4}) {
            if (m != mode) {
                display.SetScreenMode(0, m);
                mode = m;
            }
            Measure(display, 10, true);  // settle the mode change and the tables
            double changed = Measure(display, frames, true);
            double unchanged = Measure(display, frames, false);
            std::printf("%2d-bit mode %d: every line changed %8.0f frames/s, unchanged %9.0f frames/s\n",
                        bpp, m, changed, unchanged);
        }
    }
    SDL_Quit();
    return 0;
}
