// PLACEHOLDER: replaced by the ULA issue.
#include "ula/Ula.h"

#include "machine/Messages.h"

Ula::Ula(const Settings&) {}
Ula::~Ula() = default;

int Ula::Attach(Machine* m, int i)
{
    machine = m;
    index = i;
    return 1;
}

bool Ula::Write(uint32_t, uint32_t, uint8_t, uint32_t) { return false; }

bool Ula::Read(uint32_t, uint32_t, uint8_t& value, uint32_t& companion)
{
    value = 0;
    companion = 0;
    return false;
}

bool Ula::Notify(uint32_t, void*, uint32_t) { return false; }
uint32_t Ula::Run(uint32_t, uint8_t) { return FRAME_CYCLES; }
void Ula::UpdateInterrupts(uint32_t, uint8_t, uint8_t) {}
void Ula::ConfigureMemory(int) {}
bool Ula::LoadRom(const char*, int) { return false; }
void Ula::SetContention(bool) {}
void Ula::SetSlotType(int, int) {}
int Ula::SlotType(int) const { return 0; }
uint32_t Ula::RamBase(bool) const { return 0; }
void Ula::BeginKeySequence() {}
void Ula::PressKey(int, uint8_t) {}
void Ula::ReleaseKey(int, uint8_t) {}
void Ula::SetStepDelay(uint32_t) {}
void Ula::TypeText(const char*) {}
