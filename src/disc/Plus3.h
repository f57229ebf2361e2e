#pragma once
// PLACEHOLDER: the disc issue replaces this component. It answers as the
// component table says (no traps, Run returns FRAME_CYCLES, accepts no disc).
#include <cstdint>

#include "machine/Component.h"

class Settings;

class Plus3 final : public Component {
public:
    explicit Plus3(const Settings& settings);
    ~Plus3() override;

    int Attach(Machine* machine, int index) override;
    bool Write(uint32_t address, uint32_t time, uint8_t value, uint32_t companion) override;
    bool Read(uint32_t address, uint32_t time, uint8_t& value, uint32_t& companion) override;
    bool Notify(uint32_t kind, void* pointer, uint32_t time) override;
    uint32_t Run(uint32_t cycles, uint8_t skipFrame) override;

    // 0: not a disc image; 1: single density (DFS); 2: double density (ADFS).
    int OpenDisc(const char* path);

private:
    Machine* machine = nullptr;
    int index = 0;
};
