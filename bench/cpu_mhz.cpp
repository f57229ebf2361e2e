// Emulated speed of the processor core: the benchmark loop (cpu_benchloop.s,
// a mix of addressing modes) on the real Cpu, with 64 KB of RAM at 2 MHz
// (every wait value 1) and video gathering on, run frame by frame as the run
// loop does. Prints emulated MHz (the real machine runs at 2).
//
// As on the machine, the gather lists' owner tells the Cpu the lowest page
// they read (the screen's first), so that only writes to screen memory
// gather first; a floor of 0 would send every write down the cold path, and
// the figure would measure that path rather than the instruction loop.
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "cpu/Cpu.h"
#include "fixtures/PlainMemory.h"
#include "machine/Messages.h"

int main(int argc, char** argv) {
    int frames = argc > 1 ? std::atoi(argv[1]) : 5000;  // 100 emulated seconds
    auto image = std::make_unique<uint8_t[]>(65536);
    FILE* f = std::fopen(OMBRIX_FIXTURE_DIR "/cpu_benchloop.bin", "rb");
    if (!f || std::fread(image.get(), 1, 65536, f) != 65536) {
        std::fprintf(stderr, "cannot read %s\n", OMBRIX_FIXTURE_DIR "/cpu_benchloop.bin");
        return 1;
    }
    std::fclose(f);

    uint32_t row[128];
    for (uint32_t& w : row) w = 1;
    WaitTable fast;
    for (const uint32_t*& r : fast.rows) r = row;

    Cpu cpu;
    if (!GivePlainMemory(cpu))
        return 1;
    cpu.LoadStore(0, 0x10000, image.get(), nullptr);
    cpu.SetWaitTable(0, &fast, 0x10000);
    cpu.Attach(nullptr, 0);
    cpu.Notify(Message::Reset(), 0);

    // A gather list over 20 KB of screen memory, one word per cycle.
    std::vector<uint16_t> source(FRAME_CYCLES);
    std::vector<uint32_t> target(FRAME_CYCLES);
    for (uint32_t k = 0; k < FRAME_CYCLES; ++k) source[k] = uint16_t(k % 5120 + 0x3000 / 4);

    cpu.SetGatherFloor(0x3000 / 256);

    auto start = std::chrono::steady_clock::now();
    uint64_t cycles = 0;
    for (int i = 0; i < frames; ++i) {
        cpu.SetGather(source.data(), target.data());
        cpu.Run(FRAME_CYCLES / 2, 0);  // the run loop's slices end at each half frame
        cycles += cpu.SliceCycles();
        cpu.Run(FRAME_CYCLES / 2, 0);
        cycles += cpu.SliceCycles();
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("cpu core: %.1f emulated MHz (%llu cycles in %.3f s)\n", cycles / seconds / 1e6,
                (unsigned long long)cycles, seconds);
    return 0;
}
