// Whole-machine speed on Acorn's own operating system and BASIC: BASIC's
// `FOR I%=1 TO 100000:A=A+SIN(I%):NEXT` in screen mode 6 and in mode 0, a
// multi-file tape loaded at normal speed (four 4 KB files made by the tape
// tests' writer, *LOADed one after the other), and the OS idle at BASIC's
// prompt. Each runs headless (dummy video and audio drivers) frame by frame
// against a virtual clock. Prints the ratio to real time (50 frames a
// second) with every frame drawn, as a window draws them, and with none
// drawn, as a headless run goes; the tape's figure is emulated seconds of
// loading per wall second, with no frame drawn.
//
// The ROM images are read from OMBRIX_REAL_ROMS or ../shared/roms/acorn
// beside the project; without them the benchmark says so and does nothing.
//
//   bench_real_software [frames [a|b|c|d]]   (default 3000 frames a
//                                            workload; all four workloads)
#include <SDL.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fixtures/MachineHarness.h"
#include "fixtures/ScreenText.h"
#include "tape/TestTape.h"

namespace {

using WallClock = std::chrono::steady_clock;

std::string RealRomFolder()
{
    std::string folder;
    if (const char* named = std::getenv("OMBRIX_REAL_ROMS"); named && *named)
        folder = named;
    else
        folder = std::string(OMBRIX_SOURCE_DIR) + "/../shared/roms/acorn";
    struct stat s;
    const std::string os = folder + "/os.rom", basic = folder + "/basic.rom";
    if (::stat(os.c_str(), &s) != 0 || !S_ISREG(s.st_mode) || ::stat(basic.c_str(), &s) != 0 ||
        !S_ISREG(s.st_mode))
        return "";
    return folder;
}

Settings RealRomSettings()
{
    Settings s;
    s.Plus3 = false;
    s.FastTape = false;
    s.Autoconfigure = false;
    s.Autoload = false;
    return s;
}

class Run {
public:
    explicit Run(const std::string& roms) : harness(RealRomSettings(), roms) { harness.Reset(); }

    Machine& GetMachine() { return harness.GetMachine(); }
    // The screen's rows run on into each other, as a long line typed does.
    bool ScreenHas(const char* text) const
    {
        std::string all;
        for (const std::string& row : ReadScreenText(harness))
            all += row;
        return all.find(text) != std::string::npos;
    }
    // Runs until `text` shows, checking every 10 frames; false if it never does.
    bool RunUntil(const char* text, int frames)
    {
        for (int done = 0; done < frames; done += 10) {
            if (ScreenHas(text))
                return true;
            harness.RunFrames(10);
        }
        return ScreenHas(text);
    }
    void Type(const char* text)
    {
        harness.GetUla().BeginKeySequence();
        harness.GetUla().TypeText(text);
    }
    // Wall seconds for `frames` frames.
    double Time(uint64_t frames)
    {
        const auto start = WallClock::now();
        harness.RunFrames(frames);
        return std::chrono::duration<double>(WallClock::now() - start).count();
    }
    // Real-time multiples over `frames` frames drawn, then as many undrawn.
    void Measure(uint64_t frames, double& drawn, double& undrawn)
    {
        GetMachine().GetDisplay().SetDrawEveryFrame(true);
        GetMachine().DrawOnlyLastFrame(false);
        drawn = frames / 50.0 / Time(frames);
        GetMachine().GetDisplay().SetDrawEveryFrame(false);
        GetMachine().DrawOnlyLastFrame(true);
        undrawn = frames / 50.0 / Time(frames);
    }

private:
    MachineHarness harness;
};

bool BasicLoop(const std::string& roms, int mode, uint64_t frames, double& drawn, double& undrawn)
{
    Run run(roms);
    if (!run.RunUntil(">", 400))
        return false;
    const std::string line =
        "MODE " + std::to_string(mode) + ":FOR I%=1 TO 100000:A=A+SIN(I%):NEXT:PRINT\"FIN\"+\"ISHED\"\r";
    run.Type(line.c_str());
    if (!run.RunUntil("NEXT", 1000))
        return false;
    run.Time(100);  // RETURN, the mode change, the loop under way
    run.Measure(frames, drawn, undrawn);
    return !run.ScreenHas("FINISHED");
}

bool Idle(const std::string& roms, uint64_t frames, double& drawn, double& undrawn)
{
    Run run(roms);
    if (!run.RunUntil(">", 400))
        return false;
    run.Time(100);
    run.Measure(frames, drawn, undrawn);
    return true;
}

// Emulated seconds of loading per wall second, from the line's RETURN to
// its last file loaded.
bool TapeLoad(const std::string& roms, double& ratio)
{
    using namespace testtape;
    TempDir dir;
    std::vector<File> files;
    for (int n = 1; n <= 4; ++n) {
        char name[4];
        std::snprintf(name, sizeof name, "F%d", n);
        files.push_back({name, 0x3000, 0x3000, Pattern(4096, n)});
    }
    const std::string tape = dir / "files.uef";
    WriteBytes(tape, UefImage(TapeChunks(files)));

    Run run(roms);
    if (!run.RunUntil(">", 400) || !run.GetMachine().OpenMedia(tape.c_str()))
        return false;
    run.Type("OSCLI\"LOAD F1\":OSCLI\"LOAD F2\":OSCLI\"LOAD F3\":OSCLI\"LOAD F4\":PRINT\"ALL\"+\"DONE\"\r");
    if (!run.RunUntil("+\"DONE\"", 1000))
        return false;
    run.GetMachine().GetDisplay().SetDrawEveryFrame(false);
    run.GetMachine().DrawOnlyLastFrame(true);
    uint64_t frames = 0;
    double wall = 0;
    while (!run.ScreenHas("ALLDONE")) {
        if (frames > 50 * 600)
            return false;  // ten minutes of tape: it never loaded
        wall += run.Time(10);
        frames += 10;
    }
    ratio = frames / 50.0 / wall;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    const int frames = argc > 1 ? std::atoi(argv[1]) : 3000;
    const char* only = argc > 2 ? argv[2] : nullptr;
    if (frames <= 0 || (only && (only[0] < 'a' || only[0] > 'd' || only[1]))) {
        std::fprintf(stderr, "usage: bench_real_software [frames [a|b|c|d]]\n");
        return 2;
    }
    const std::string roms = RealRomFolder();
    if (roms.empty()) {
        std::printf("bench_real_software: skipped, Acorn's ROM images are not here "
                    "(../shared/roms/acorn or OMBRIX_REAL_ROMS)\n");
        return 0;
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SDL_Init(SDL_INIT_EVERYTHING);
    int status = 0;
    auto report = [&](const char* name, bool ran, double drawn, double undrawn) {
        if (!ran) {
            std::printf("%-36s did not run as expected\n", name);
            status = 1;
        } else {
            std::printf("%-36s %7.1fx real time drawn %7.1fx none drawn\n", name, drawn, undrawn);
        }
        std::fflush(stdout);
    };
    double drawn = 0, undrawn = 0;
    if (!only || *only == 'a') {
        const bool ran = BasicLoop(roms, 6, uint64_t(frames), drawn, undrawn);
        report("(a) BASIC SIN loop, mode 6", ran, drawn, undrawn);
    }
    if (!only || *only == 'b') {
        const bool ran = BasicLoop(roms, 0, uint64_t(frames), drawn, undrawn);
        report("(b) BASIC SIN loop, mode 0", ran, drawn, undrawn);
    }
    if (!only || *only == 'c') {
        double ratio = 0;
        if (TapeLoad(roms, ratio)) {
            std::printf("%-36s %7.1fx real time (none drawn)\n", "(c) tape of four files, normal speed", ratio);
        } else {
            std::printf("%-36s did not load\n", "(c) tape of four files, normal speed");
            status = 1;
        }
        std::fflush(stdout);
    }
    if (!only || *only == 'd') {
        const bool ran = Idle(roms, uint64_t(frames), drawn, undrawn);
        report("(d) OS idle at BASIC's prompt", ran, drawn, undrawn);
    }
    SDL_Quit();
    return status;
}
