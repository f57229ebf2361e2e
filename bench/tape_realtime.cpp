// Real-time tape loading: a 2 KB machine-code program loaded from a UEF tape
// by the tape tests' cassette loader ROM at the real-time tape speed, paced
// by the wall clock as a windowed run is. Prints the tape's nominal length
// (from its first carrier to the end of its last block), the wall time the
// load took and the two's ratio, which should be within 2 % of 1.
//
//   bench_tape_realtime
#include <SDL.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "cpu/Cpu.h"
#include "host/Host.h"
#include "machine/Machine.h"
#include "machine/Messages.h"
#include "machine/Settings.h"
#include "tape/TestTape.h"
#include "TapeBenchFolder.h"

using namespace testtape;
using WallClock = std::chrono::steady_clock;

namespace {

constexpr uint16_t PHASE = 0x70;

uint8_t Peek(Machine& m, uint16_t address)
{
    uint8_t byte = 0;
    m.GetCpu().PeekMemoryByte(0xFFFF, address, byte);
    return byte;
}

}  // namespace

int main()
{
    const std::string dir = tapebench::MakeRomFolder();
    if (dir.empty())
        return 1;
    Bytes program = tapebench::TestProgram(2 * 1024);
    Chunks chunks = TapeChunks({{"SMALL", 0x2000, 0x2000, program}});
    WriteBytes(dir + "/small.uef", UefImage(chunks));

    Settings settings;
    settings.SetTapeSpeed(Settings::TapeSpeed::RealTime);
    auto machine = std::make_unique<Machine>(settings);  // paced by the steady clock
    machine->Reset();
    machine->RunFrames(2);
    machine->OpenMedia((dir + "/small.uef").c_str());

    WallClock::time_point began{}, ended{};
    bool loading = false, loaded = false;
    for (int frame = 0; frame < 50 * 120 && !loaded; ++frame) {
        machine->RunFrames(1);
        const uint8_t phase = Peek(*machine, PHASE);
        if (phase == 1 && !loading) {
            loading = true;
            began = WallClock::now();
        }
        if (phase == 2) {
            loaded = true;
            ended = WallClock::now();
        }
    }
    const double nominal = double(CyclesToLastBlockEnd(chunks)) / 2000000.0;
    const double wall = loaded ? std::chrono::duration<double>(ended - began).count() : 0.0;
    const double ratio = nominal > 0 ? wall / nominal : 0.0;
    std::printf("real-time tape: %s, tape %.2f s, wall %.2f s, ratio %.4f (%s 2 %%)\n",
                loaded ? "loaded" : "NOT LOADED", nominal, wall, ratio,
                loaded && std::fabs(ratio - 1.0) <= 0.02 ? "within" : "NOT within");

    std::filesystem::remove_all(dir);
    SDL_Quit();
    return loaded ? 0 : 1;
}
