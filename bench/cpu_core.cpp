// Costs of the processor core: the hand-over between the run loop and the
// core (two OS threads with a semaphore pair, against the same-thread
// Coroutine the Cpu uses), and plain bus accesses with video gathering on.
#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <semaphore>
#include <thread>
#include <vector>

#include "cpu/Coroutine.h"
#include "cpu/Cpu.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Run-loop side posts `run` and waits on `back`; the worker does the mirror image.
double SdlSemaphoreRoundTrips(int count)
{
    SDL_sem* run = SDL_CreateSemaphore(0);
    SDL_sem* back = SDL_CreateSemaphore(0);
    std::thread worker([&] {
        for (int i = 0; i < count; ++i) {
            SDL_SemWait(run);
            SDL_SemPost(back);
        }
    });
    auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        SDL_SemPost(run);
        SDL_SemWait(back);
    }
    double seconds = Seconds(start);
    worker.join();
    SDL_DestroySemaphore(run);
    SDL_DestroySemaphore(back);
    return count / seconds;
}

double StdSemaphoreRoundTrips(int count)
{
    std::binary_semaphore run(0), back(0);
    std::thread worker([&] {
        for (int i = 0; i < count; ++i) {
            run.acquire();
            back.release();
        }
    });
    auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        run.release();
        back.acquire();
    }
    double seconds = Seconds(start);
    worker.join();
    return count / seconds;
}

struct Yielder {
    Coroutine* self = nullptr;
    static void Body(void* p)
    {
        Yielder* y = static_cast<Yielder*>(p);
        for (;;)
            y->self->Yield();
    }
};

double CoroutineRoundTrips(int count)
{
    Yielder yielder;
    Coroutine coroutine(Yielder::Body, &yielder);
    yielder.self = &coroutine;
    auto start = Clock::now();
    for (int i = 0; i < count; ++i)
        coroutine.Resume();
    return count / Seconds(start);
}

// A mix of the access kinds over RAM: reads, reads with companions, writes.
void AccessStep(CpuState& s, CpuBus& bus)
{
    for (int i = 0; i < 8; ++i) {
        uint16_t a = s.PC;
        s.PC = uint16_t((s.PC + 0x0123) & 0x7FFF);
        uint32_t companion;
        s.A ^= bus.Read(a);
        s.X ^= bus.ReadC(uint16_t(a ^ 0x2040), companion);
        s.xCompanion ^= companion;
        bus.Write(uint16_t(a ^ 0x1010), s.A, s.xCompanion);
        s.Y ^= bus.Read<Route::ZeroPage>(uint8_t(a));
    }
}

// Accesses per second through a Cpu running whole frames, the gather
// lists restarted each frame as the Display does. With one-cycle waits
// every access gathers one word; with the 1 MHz RAM table most gather two.
double AccessesPerSecond(bool slowRam, int frames, double& cyclesPerAccess)
{
    uint32_t fastRow[128], slowRow[128];
    for (int c = 0; c < 128; ++c) {
        fastRow[c] = 1;
        slowRow[c] = (c & 1) ? 1 : 2;
    }
    WaitTable table;
    for (const uint32_t*& row : table.rows)
        row = slowRam ? slowRow : fastRow;

    Cpu cpu;
    cpu.AllocStore(0x8000);
    cpu.AllocMaps(1);
    cpu.EditMap(0);
    cpu.MapRead(0, 0, 0x8000);
    cpu.MapWrite(0, 0, 0x8000);
    cpu.SetWaitTable(0, &table, 0x10000);
    for (int r = 0; r < 8; ++r)
        cpu.SetRegionMap(r, 0);
    cpu.Attach(nullptr, 0);
    cpu.SetInstructionStep(AccessStep);
    std::vector<uint16_t> source(FRAME_CYCLES);
    std::vector<uint32_t> target(FRAME_CYCLES);
    for (uint32_t k = 0; k < FRAME_CYCLES; ++k)
        source[k] = uint16_t((k * 7) % (128 * 320));

    auto start = Clock::now();
    uint64_t cycles = 0;
    for (int f = 0; f < frames; ++f) {
        cpu.SetGather(source.data(), target.data());
        cpu.Run(FRAME_CYCLES, 0);
        cycles += cpu.SliceCycles();
    }
    double seconds = Seconds(start);
    // Slow RAM takes 2 cycles at even columns and 1 at odd ones; a 2-cycle
    // access ends on an even column again, so after the first every access
    // takes 2.
    cyclesPerAccess = slowRam ? 2.0 : 1.0;
    return double(cycles) / cyclesPerAccess / seconds;
}

// Emulated MHz of the instruction set on the real core: the benchmark loop
// program in 64 KB of one-cycle RAM, gathering on, whole-frame slices.
double EmulatedMhz(const std::vector<uint8_t>& image, int frames)
{
    uint32_t row[128];
    for (uint32_t& w : row)
        w = 1;
    WaitTable table;
    for (const uint32_t*& r : table.rows)
        r = row;
    Cpu cpu;
    cpu.AllocStore(0x10000);
    cpu.LoadStore(0, 0x10000, image.data(), nullptr);
    cpu.AllocMaps(1);
    cpu.EditMap(0);
    cpu.MapRead(0, 0, 0x10000);
    cpu.MapWrite(0, 0, 0x10000);
    cpu.SetWaitTable(0, &table, 0x10000);
    for (int r = 0; r < 8; ++r)
        cpu.SetRegionMap(r, 0);
    cpu.Attach(nullptr, 0);
    CpuRegisters registers;
    registers.PC = uint16_t(image[0xFFFC] | image[0xFFFD] << 8);
    cpu.SetRegisters(registers);
    std::vector<uint16_t> source(FRAME_CYCLES);
    std::vector<uint32_t> target(FRAME_CYCLES);
    for (uint32_t k = 0; k < FRAME_CYCLES; ++k)
        source[k] = uint16_t((k * 7) % (128 * 320));
    auto start = Clock::now();
    for (int f = 0; f < frames; ++f) {
        cpu.SetGather(source.data(), target.data());
        cpu.Run(FRAME_CYCLES, 0);
    }
    return double(frames) * FRAME_CYCLES / Seconds(start) / 1e6;
}

// The machine is shared: report the best of a few runs.
template <class F>
double Best(F measure)
{
    double best = 0;
    for (int i = 0; i < 5; ++i) {
        double r = measure();
        best = r > best ? r : best;
    }
    return best;
}

}  // namespace

int main()
{
    SDL_Init(0);
    const int handovers = 200000;
    std::printf("hand-over round trips per second:\n");
    std::printf("  SDL semaphore pair, two threads:  %12.0f\n", Best([&] { return SdlSemaphoreRoundTrips(handovers); }));
    std::printf("  std::binary_semaphore pair:       %12.0f\n", Best([&] { return StdSemaphoreRoundTrips(handovers); }));
    std::printf("  Coroutine, same thread:           %12.0f\n", Best([&] { return CoroutineRoundTrips(handovers * 20); }));

    double perAccess = 0;
    const int frames = 500;
    double fast = Best([&] { return AccessesPerSecond(false, frames, perAccess); });
    std::printf("plain accesses per second, gathering on:\n");
    std::printf("  2 MHz pages (1 cycle, 1 word each):  %12.0f\n", fast);
    double slow = Best([&] { return AccessesPerSecond(true, frames / 2, perAccess); });
    std::printf("  1 MHz RAM (2 cycles, 2 words each):  %12.0f\n", slow);
    std::printf("  (at 2 million accesses per emulated second: %.0fx real time)\n", fast / 2e6);

    std::vector<uint8_t> image(0x10000);
    FILE* f = std::fopen(OMBRIX_FIXTURE_DIR "/cpu_benchloop.bin", "rb");
    bool loaded = f && std::fread(image.data(), 1, image.size(), f) == image.size();
    if (f)
        std::fclose(f);
    if (loaded)
        std::printf("instruction set on the core, one-cycle RAM: %.1f emulated MHz\n",
                    Best([&] { return EmulatedMhz(image, 250); }));
    else
        std::printf("no %s: build the test fixtures first\n", OMBRIX_FIXTURE_DIR "/cpu_benchloop.bin");
    SDL_Quit();
    return 0;
}
