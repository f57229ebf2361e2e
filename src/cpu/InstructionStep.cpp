#include "cpu/InstructionStep.h"

#include <array>
#include <utility>

#include "cpu/Cpu.h"
#include "cpu/InstructionSet.h"

// The instantiations of the instruction set on the processor's bus.
// Flattened: every mode template and the bus's inline accesses are expanded,
// so an instruction makes no calls on the plain path.
[[gnu::flatten]] void InstructionStep(CpuState& state, CpuBus& bus)
{
    LocalBus local(bus);
    ExecuteInstruction(state, local);
}

// The loop runs one function per opcode, each the opcode's execution
// followed by the next fetch, called through a table by the next opcode.
// Split so, each function is small enough for the compiler to keep the
// frame position, the map and the registers' addresses in registers; as
// one function over all opcodes, those were reloaded from the stack at
// nearly every access.

void Cpu::UpdateLeaveLoop()
{
    leaveLoop = syncCounter != 0 || registersPending || instructionStep != InstructionStep;
}

// The first two cycles of the next instruction, on the caller's LocalBus.
static inline uint8_t Fetch(CpuState& state, LocalBus& local, const PageMap* const* regionMaps, Fetched& fetched)
{
    local.SetMap(regionMaps[state.PC >> 13]);
    fetched = FetchInstruction(state, local);
    return fetched.opcode;
}

[[gnu::flatten]] int Cpu::FetchNext(Cpu& cpu)
{
    LocalBus local(cpu.bus, LocalBus::InLoop{});
    return Fetch(cpu.state, local, cpu.regionMaps, cpu.fetched);
}

[[gnu::flatten, gnu::noinline]] void Cpu::FinishInstruction(Cpu& cpu)
{
    LocalBus local(cpu.bus, LocalBus::InLoop{});
    ::FinishInstruction(cpu.state, local);
}

// The branches and JMP, which close most loops.
static constexpr bool JumpsBack(uint8_t opcode)
{
    return (opcode & 0x1F) == 0x10 || opcode == 0x4C;
}

template <uint8_t Opcode>
[[gnu::flatten]] int Cpu::Execute(Cpu& cpu)
{
    LocalBus local(cpu.bus, LocalBus::InLoop{});
    ExecuteOpcodeAs<Opcode>(cpu.state, local, Opcode, cpu.fetched);
    if (InstructionEndDue(cpu.state)) [[unlikely]]
        local.Aside([&] { FinishInstruction(cpu); });
    if (!cpu.StayInLoop())
        return -1;
    if constexpr (JumpsBack(Opcode)) {
        // A backward jump may close a polling loop's pass.
        if (cpu.state.PC <= cpu.state.opcodeAddress && cpu.pollingLoop.Candidate(cpu.state)) [[unlikely]] {
            bool stay = true;
            local.Aside([&] { stay = PollingLoop::Run(cpu); });
            if (!stay)
                return -1;
        }
    }
    return Fetch(cpu.state, local, cpu.regionMaps, cpu.fetched);
}

// Each instruction dispatches the next itself, so that each opcode's own
// jump learns which opcodes follow it. The compiler makes the call a jump;
// where it does not (an unoptimised build), the chain's bound keeps the
// stack short.
template <uint8_t Opcode>
int Cpu::Dispatch(Cpu& cpu)
{
    const int opcode = Execute<Opcode>(cpu);
    if (opcode >= 0 && --cpu.chainLeft != 0) [[likely]]
        return execute[opcode](cpu);
    return opcode;
}

constinit std::array<int (*)(Cpu&), 256> Cpu::execute = []<size_t... N>(std::index_sequence<N...>) {
    return std::array<int (*)(Cpu&), 256>{&Cpu::Dispatch<uint8_t(N)>...};
}(std::make_index_sequence<256>());

// Chains of instructions until one ends the loop.
void Cpu::RunInstructions()
{
    bus.EnterLoop();
    for (int opcode = FetchNext(*this); opcode >= 0;) {
        chainLeft = CHAIN;
        opcode = execute[opcode](*this);
    }
    bus.LeaveLoop(bus.framePosition);
}
