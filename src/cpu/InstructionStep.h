#pragma once
#include "cpu/CpuBus.h"
#include "cpu/CpuState.h"

// One pass of the instruction loop after the map choice: fetch, execute,
// interrupt and reset sequences (ExecuteInstruction on the processor's bus).
void InstructionStep(CpuState& state, CpuBus& bus);

// The instruction loop itself: choose each instruction's map by its region
// and run it, with the clocks in locals throughout, for as long as the
// core's step is InstructionStep, no synchronisation is asked for and no
// registers wait to be set at the next instruction boundary.
void RunInstructions(CpuState& state, CpuBus& bus, const PageMap* const* regionMaps, const uint32_t& syncCounter,
                     const bool& registersPending, void (*const& step)(CpuState&, CpuBus&));
