// Tape loading speed: a 20 KB machine-code program loaded from a UEF tape (and
// the same tape as CSW 2.00) by
// the tape tests' cassette loader ROM, headless against a virtual clock, at
// normal speed (motor on: the run loop unthrottled, a slice per bit) and with
// fast loading. Prints emulated seconds of tape per wall second for normal
// speed, and the wall time from the *RUN typed to the program running for
// fast loading.
//
//   bench_tape_load
#include <SDL.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "host/Host.h"
#include "machine/Clock.h"
#include "machine/Machine.h"
#include "machine/Messages.h"
#include "machine/Settings.h"
#include "cpu/Cpu.h"
#include "tape/CswWriter.h"
#include "tape/TestTape.h"
#include "TapeBenchFolder.h"

using namespace testtape;
using WallClock = std::chrono::steady_clock;

namespace {

constexpr uint16_t PHASE = 0x70, RETURNS = 0x84, RAN = 0x80;

uint8_t Peek(Machine& m, uint16_t address)
{
    uint8_t byte = 0;
    m.GetCpu().PeekMemoryByte(0xFFFF, address, byte);
    return byte;
}

struct Result {
    bool loaded = false;
    double tapeSeconds = 0, loadWall = 0, runWall = 0;
};

Result Load(const std::string& tape, bool fast)
{
    Settings settings;
    settings.FastTape = fast;
    VirtualClock clock;
    auto machine = std::make_unique<Machine>(settings);
    machine->SetClock(&clock);
    machine->Reset();
    machine->RunFrames(2);
    machine->OpenMedia(tape.c_str());

    Result r;
    uint64_t loadFrames = 0;
    WallClock::time_point typed{}, started = WallClock::now();
    bool counting = false;
    for (int frame = 0; frame < 20000 && Peek(*machine, RAN) != 0xA5; ++frame) {
        if (!counting && Peek(*machine, RETURNS) >= 1) {
            counting = true;  // the first RETURN is down: *RUN is being typed
            typed = WallClock::now();
        }
        WallClock::time_point before = WallClock::now();
        machine->RunFrames(1);
        if (Peek(*machine, PHASE) == 1) {
            r.loadWall += std::chrono::duration<double>(WallClock::now() - before).count();
            ++loadFrames;
        }
    }
    r.loaded = Peek(*machine, RAN) == 0xA5;
    r.runWall = std::chrono::duration<double>(WallClock::now() - (counting ? typed : started)).count();
    r.tapeSeconds = double(loadFrames) * FRAME_CYCLES / 2000000.0;
    return r;
}

void Report(const char* kind, const std::string& tape)
{
    Result normal = Load(tape, false);
    Result fast = Load(tape, true);
    std::printf("%s normal speed: %s, %.1f s of tape in %.3f s wall: %.0fx real time\n", kind,
                normal.loaded ? "loaded" : "NOT LOADED", normal.tapeSeconds, normal.loadWall,
                normal.loadWall > 0 ? normal.tapeSeconds / normal.loadWall : 0.0);
    std::printf("%s fast loading: %s, *RUN typed to program running in %.4f s wall\n", kind,
                fast.loaded ? "loaded" : "NOT LOADED", fast.runWall);
}

}  // namespace

int main()
{
    const std::string dir = tapebench::MakeRomFolder();
    if (dir.empty())
        return 1;
    Bytes program = tapebench::TestProgram(20 * 1024);
    // The program's code comes first, at its execution address.
    Chunks chunks = TapeChunks({{"BIG", 0x2000, 0x2000, program}});
    WriteBytes(dir + "/big.uef", UefImage(chunks));

    CswWriter csw(44100);
    csw.Pulses(HalfWaves(chunks, 44100));
    csw.Write(dir + "/big.csw", CswWriter::CSW_2_ZRLE);

    Report("UEF", dir + "/big.uef");
    Report("CSW", dir + "/big.csw");

    std::filesystem::remove_all(dir);
    SDL_Quit();
    return 0;
}
