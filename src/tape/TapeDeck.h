#pragma once
// PLACEHOLDER: the tape issue replaces this component. It answers as the
// component table says (no traps, Run returns FRAME_CYCLES, accepts no tape).
#include <cstdint>

#include "machine/Component.h"

class Settings;

class TapeDeck final : public Component {
public:
    explicit TapeDeck(const Settings& settings);
    ~TapeDeck() override;

    int Attach(Machine* machine, int index) override;
    bool Write(uint32_t address, uint32_t time, uint8_t value, uint32_t companion) override;
    bool Read(uint32_t address, uint32_t time, uint8_t& value, uint32_t& companion) override;
    bool Notify(uint32_t kind, void* pointer, uint32_t time) override;
    uint32_t Run(uint32_t cycles, uint8_t skipFrame) override;

    // Cassette mode (0 input, 1 output, 2 neither) and motor, from 0xFE07.
    bool SetMode(uint32_t time, int mode, bool motor);
    bool OpenTape(const char* path);
    void EjectTape();
    // The keys that load the inserted tape, or null.
    const char* AutoloadText() const;

private:
    Machine* machine = nullptr;
    int index = 0;
};
