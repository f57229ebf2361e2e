#pragma once
// PLACEHOLDER: the ULA issue replaces this component. It answers as the
// component table says (no traps, Run returns FRAME_CYCLES); the public
// interface below is what other components use.
#include <cstdint>

#include "machine/Component.h"

class Settings;

class Ula final : public Component {
public:
    explicit Ula(const Settings& settings);
    ~Ula() override;

    int Attach(Machine* machine, int index) override;
    bool Write(uint32_t address, uint32_t time, uint8_t value, uint32_t companion) override;
    bool Read(uint32_t address, uint32_t time, uint8_t& value, uint32_t& companion) override;
    bool Notify(uint32_t kind, void* pointer, uint32_t time) override;
    uint32_t Run(uint32_t cycles, uint8_t skipFrame) override;

    // Interrupts: status = (status & keep) | set, then the line is broadcast.
    void UpdateInterrupts(uint32_t time, uint8_t keep, uint8_t set);

    // Memory map, ROM slots and memory timing.
    void ConfigureMemory(int mode);
    bool LoadRom(const char* path, int romNumber);
    void SetContention(bool highBandwidth);
    void SetSlotType(int slot, int type);
    int SlotType(int slot) const;
    uint32_t RamBase(bool flag) const;

    // Key injection.
    void BeginKeySequence();
    void PressKey(int column, uint8_t bits);
    void ReleaseKey(int column, uint8_t bits);
    void SetStepDelay(uint32_t cycles);
    void TypeText(const char* text);

private:
    Machine* machine = nullptr;
    int index = 0;
};
