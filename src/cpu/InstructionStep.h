#pragma once
#include "cpu/CpuBus.h"
#include "cpu/CpuState.h"

// One pass of the instruction loop after the map choice: fetch, execute,
// interrupt and reset sequences (ExecuteInstruction on the processor's bus).
void InstructionStep(CpuState& state, CpuBus& bus);

