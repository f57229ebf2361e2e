// Runs the self-checking 6502 program (cpu_selftest.s) on the recording bus.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "cpu/InstructionTestBus.h"

namespace {

bool LoadImage(const char* path, uint8_t* memory) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    size_t n = std::fread(memory, 1, 65536, f);
    std::fclose(f);
    return n == 65536;
}

TEST(InstructionSelfTest, PassesOnFlatMemory) {
    CpuState s;
    auto bus = std::make_unique<RecordingBus>(s);
    ASSERT_TRUE(LoadImage(OMBRIX_FIXTURE_DIR "/cpu_selftest.bin", bus->memory));
    bus->recording = false;
    s.resetRequest = 1;  // the first instruction runs at PC 0, then the reset is taken
    int steps = 0;
    while (bus->memory[0x200] == 0 && steps < 1000000) {
        ExecuteInstruction(s, *bus);
        ++steps;
    }
    EXPECT_EQ(bus->memory[0x200], 0x5A) << "first failing check " << (bus->memory[0x201] | bus->memory[0x202] << 8)
                                        << " (PC " << std::hex << s.PC << ")";
    EXPECT_EQ(bus->halts, 0);
}

}  // namespace

#include "cpu/Cpu.h"
#include "fixtures/PlainMemory.h"
#include "machine/Machine.h"

namespace {

// The same program on the processor core inside a Machine, with 64 KB of
// flat RAM mapped through the memory store: at 2 MHz and at 1 MHz (waits of 2
// at even and 1 at odd columns) run by frames, and at 1 MHz in slices of 1 to
// 13 cycles, so that the core parks inside instructions at every point.
TEST(InstructionSelfTest, PassesOnTheCpuInAMachine) {
    auto image = std::make_unique<uint8_t[]>(65536);
    ASSERT_TRUE(LoadImage(OMBRIX_FIXTURE_DIR "/cpu_selftest.bin", image.get()));
    enum Mode { Fast, Slow, SlowInSlices };
    for (Mode mode : {Fast, Slow, SlowInSlices}) {
        SCOPED_TRACE(mode == Fast ? "2 MHz" : mode == Slow ? "1 MHz" : "1 MHz in short slices");
        bool oneMhz = mode != Fast;
        uint32_t row[128];
        for (int c = 0; c < 128; ++c) row[c] = oneMhz && c % 2 == 0 ? 2 : 1;
        WaitTable table;
        for (const uint32_t*& r : table.rows) r = row;

        Machine machine{Settings()};
        Cpu& cpu = machine.GetCpu();
        ASSERT_TRUE(GivePlainMemory(cpu));
        cpu.LoadStore(0, 0x10000, image.get(), nullptr);
        cpu.SetWaitTable(0, &table, 0x10000);
        cpu.Notify(Message::Reset(), 0);

        uint8_t status = 0;
        if (mode == SlowInSlices) {
            for (uint32_t slice = 0; slice < 100000 && status == 0; ++slice) {
                cpu.Run(slice % 13 + 1, 0);
                cpu.PeekMemoryByte(0, 0x200, status);
            }
        } else {
            for (int frame = 0; frame < 50 && status == 0; ++frame) {
                machine.RunFrames(1);
                cpu.PeekMemoryByte(0, 0x200, status);
            }
        }
        uint8_t lo = 0, hi = 0;
        cpu.PeekMemoryByte(0, 0x201, lo);
        cpu.PeekMemoryByte(0, 0x202, hi);
        EXPECT_EQ(status, 0x5A) << "first failing check " << (lo | hi << 8);
    }
}

}  // namespace
