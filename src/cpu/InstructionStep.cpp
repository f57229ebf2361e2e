#include "cpu/InstructionStep.h"

#include "cpu/InstructionSet.h"

// The one instantiation of the instruction set on the processor's bus.
// Flattened: every mode template and the bus's inline accesses are expanded
// into the opcode switch, so an instruction makes no calls on the plain path.
[[gnu::flatten]] void InstructionStep(CpuState& state, CpuBus& bus) { ExecuteInstruction(state, bus); }
