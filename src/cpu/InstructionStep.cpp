#include "cpu/InstructionStep.h"

#include "cpu/InstructionSet.h"

// The one instantiation of the instruction set on the processor's bus.
void InstructionStep(CpuState& state, CpuBus& bus) { ExecuteInstruction(state, bus); }
