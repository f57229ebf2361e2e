// PLACEHOLDER: a stand-in until the instruction set lands. It runs every
// opcode as a two-cycle NOP (fetch, operand byte, poll) and takes resets,
// but no interrupts. When InstructionSet.h defines ExecuteInstruction, this
// whole file becomes:
//     void InstructionStep(CpuState& state, CpuBus& bus) { ExecuteInstruction(state, bus); }
#include "cpu/InstructionStep.h"

void InstructionStep(CpuState& state, CpuBus& bus)
{
    bus.Read(state.PC);
    state.PC = uint16_t(state.PC + 1);
    uint32_t companion = 0;
    bus.ReadC(state.PC, companion);
    state.Poll();
    if (state.resetLine.load(std::memory_order_relaxed) || state.resetRequest.load(std::memory_order_relaxed)) {
        for (int i = 0; i < 4; ++i)
            bus.Idle(0xFF);
        uint8_t low = bus.Read(0xFFFC);
        uint8_t high = bus.Read(0xFFFD);
        state.PC = uint16_t(high << 8 | low);
        state.resetLine = 0;
        state.resetRequest = 0;
    }
}
