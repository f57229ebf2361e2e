#pragma once
#include <atomic>
#include <cstdint>

// The 6502's registers, flags and companion words, and the interrupt inputs,
// as the instruction set sees them. Flags live in five bytes rather than a
// packed P: C is `carry`, Z is set when `zeroResult` is 0, N is bit 7 of
// `negative`, V is bit 7 of `overflow`, and I, D, B and bit 5 sit in
// `flagByte` in their P positions.
struct CpuState {
    uint8_t A = 0, X = 0, Y = 0, S = 0;
    uint16_t PC = 0;
    // Where the instruction in progress began: its opcode fetch is the read
    // of this address with PC equal to it (the read of the next byte, with
    // PC already moved on, is not).
    uint16_t opcodeAddress = 0;
    uint32_t aCompanion = 0, xCompanion = 0, yCompanion = 0;
    uint32_t carryCompanion = 0;  // low 4 bits only

    uint8_t carry = 0;
    uint8_t negative = 0;
    uint8_t overflow = 0;
    uint8_t zeroResult = 0;
    uint8_t flagByte = 0;

    // Inputs stored by messages, possibly from another thread; read at polls
    // and instruction boundaries.
    std::atomic<uint8_t> irqLine{0};
    std::atomic<uint8_t> resetLine{0};
    std::atomic<uint8_t> resetRequest{0};

    bool irqPending = false;

    CpuState() = default;
    CpuState(const CpuState&) = delete;
    CpuState& operator=(const CpuState&) = delete;

    void Poll() { irqPending = irqLine.load(std::memory_order_relaxed) && !(flagByte & 0x04); }
};
