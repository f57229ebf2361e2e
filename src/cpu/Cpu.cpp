// PLACEHOLDER: replaced by the processor-core issue.
#include "cpu/Cpu.h"

#include "machine/Messages.h"

Cpu::Cpu() = default;
Cpu::~Cpu() = default;

int Cpu::Attach(Machine* m, int i)
{
    machine = m;
    index = i;
    return 1;
}

bool Cpu::Write(uint32_t, uint32_t, uint8_t, uint32_t) { return false; }

bool Cpu::Read(uint32_t, uint32_t, uint8_t& value, uint32_t& companion)
{
    value = 0;
    companion = 0;
    return false;
}

bool Cpu::Notify(uint32_t, void*, uint32_t) { return false; }

uint32_t Cpu::Run(uint32_t cycles, uint8_t)
{
    sliceCycles = cycles;
    return FRAME_CYCLES;
}

void Cpu::GetRegisters(CpuRegisters& registers) const { registers = CpuRegisters(); }
void Cpu::SetRegisters(const CpuRegisters&) {}
bool Cpu::AllocStore(uint32_t) { return true; }
uint32_t Cpu::StoreAlloc(uint32_t) { return 0; }
void Cpu::LoadStore(uint32_t, uint32_t, const uint8_t*, const uint32_t*) {}
void Cpu::AllocMaps(int) {}
void Cpu::EditMap(int) {}
void Cpu::MapRead(uint32_t, uint32_t, uint32_t) {}
void Cpu::MapWrite(uint32_t, uint32_t, uint32_t) {}
void Cpu::MapWriteSink(uint32_t, uint32_t, uint32_t) {}
void Cpu::SetWaitTable(uint32_t, const WaitTable*, uint32_t) {}
void Cpu::SetRegionMap(int, int) {}

void Cpu::PeekMemory(uint32_t, uint32_t, uint8_t& byte, uint32_t& companion) const
{
    byte = 0;
    companion = 0;
}

void Cpu::PeekMemoryByte(uint32_t, uint32_t, uint8_t& byte) const { byte = 0; }
void Cpu::PokeMemory(uint32_t, uint32_t, uint8_t, uint32_t) {}
void Cpu::PushStack(uint8_t, uint32_t) {}
void Cpu::SetGather(const uint16_t*, uint32_t*) {}
