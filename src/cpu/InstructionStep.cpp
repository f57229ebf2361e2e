#include "cpu/InstructionStep.h"

#include "cpu/Cpu.h"
#include "cpu/InstructionSet.h"

// The instantiations of the instruction set on the processor's bus.
// Flattened: every mode template and the bus's inline accesses are expanded
// into the opcode switch, so an instruction makes no calls on the plain path.
[[gnu::flatten]] void InstructionStep(CpuState& state, CpuBus& bus)
{
    LocalBus local(bus);
    ExecuteInstruction(state, local);
}

[[gnu::flatten]] void Cpu::RunInstructions()
{
    LocalBus local(bus);
    do {
        local.SetMap(regionMaps[state.PC >> 13]);
        ExecuteInstruction(state, local);
    } while (syncCounter == 0 && !registersPending && instructionStep == InstructionStep);
}
