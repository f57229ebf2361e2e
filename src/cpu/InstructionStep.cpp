#include "cpu/InstructionStep.h"

#include "cpu/InstructionSet.h"

// The instantiations of the instruction set on the processor's bus.
// Flattened: every mode template and the bus's inline accesses are expanded
// into the opcode switch, so an instruction makes no calls on the plain path.
[[gnu::flatten]] void InstructionStep(CpuState& state, CpuBus& bus)
{
    LocalBus local(bus);
    ExecuteInstruction(state, local);
}

[[gnu::flatten]] void RunInstructions(CpuState& state, CpuBus& bus, const PageMap* const* regionMaps,
                                      const uint32_t& syncCounter, const bool& registersPending,
                                      void (*const& step)(CpuState&, CpuBus&))
{
    CpuState regs;
    LocalBus local(bus, state, regs);
    do {
        local.SetMap(regionMaps[regs.PC >> 13]);
        ExecuteInstruction(regs, local);
    } while (syncCounter == 0 && !registersPending && step == InstructionStep);
}
