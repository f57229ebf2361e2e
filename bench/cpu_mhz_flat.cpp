// The instruction set's own ceiling: the benchmark loop of cpu_mhz on a bare
// flat-memory bus (one cycle per access, no waits, routing or gathering).
// Prints emulated MHz; compare with bench_cpu_mhz, which runs the real Cpu.
#include <chrono>
#include <cstdio>
#include <cstring>

#include "cpu/InstructionSet.h"

namespace {

struct FlatBus {
    uint8_t memory[65536];
    uint32_t companions[65536];
    uint64_t cycles = 0;
    CpuState* state;

    template <Route R = Route::TrapBitmap>
    uint8_t Read(uint16_t a) { ++cycles; return memory[a]; }
    template <Route R = Route::TrapBitmap, bool Poll = false>
    uint8_t ReadC(uint16_t a, uint32_t& c) {
        c = companions[a];
        if (Poll) state->Poll();
        ++cycles;
        return memory[a];
    }
    template <Route R = Route::TrapBitmap>
    void Write(uint16_t a, uint8_t v, uint32_t c) { memory[a] = v; companions[a] = c; ++cycles; }
    template <Route R = Route::TrapBitmap>
    void WriteB(uint16_t a, uint8_t v) { memory[a] = v; ++cycles; }
    void Idle(uint16_t) { ++cycles; }
    void Halt() {}
};

}  // namespace

int main() {
    static FlatBus bus;
    CpuState state;
    bus.state = &state;
    FILE* f = std::fopen(OMBRIX_FIXTURE_DIR "/cpu_benchloop.bin", "rb");
    if (!f || std::fread(bus.memory, 1, 65536, f) != 65536) {
        std::fprintf(stderr, "cannot read %s\n", OMBRIX_FIXTURE_DIR "/cpu_benchloop.bin");
        return 1;
    }
    std::fclose(f);
    state.PC = uint16_t(bus.memory[0xFFFC] | bus.memory[0xFFFD] << 8);
    const uint64_t target = 400000000;  // 200 emulated seconds at 2 MHz
    auto start = std::chrono::steady_clock::now();
    while (bus.cycles < target) ExecuteInstruction(state, bus);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("flat bus: %.1f emulated MHz (%llu cycles in %.3f s)\n", bus.cycles / seconds / 1e6,
                (unsigned long long)bus.cycles, seconds);
    return 0;
}
