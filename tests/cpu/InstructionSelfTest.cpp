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
