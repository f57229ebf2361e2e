#pragma once
// PLACEHOLDER: the display issue replaces this component. It answers as the
// component table says (no traps, Run returns FRAME_CYCLES); the public
// interface below is what other components use.
#include <cstdint>

#include "machine/Component.h"

class Settings;
struct SDL_Surface;

class Display final : public Component {
public:
    explicit Display(const Settings& settings);
    ~Display() override;

    int Attach(Machine* machine, int index) override;
    bool Write(uint32_t address, uint32_t time, uint8_t value, uint32_t companion) override;
    bool Read(uint32_t address, uint32_t time, uint8_t& value, uint32_t& companion) override;
    bool Notify(uint32_t kind, void* pointer, uint32_t time) override;
    uint32_t Run(uint32_t cycles, uint8_t skipFrame) override;

    void SetScreenMode(uint32_t time, int mode);
    uint32_t GetDisplayFlags() const;
    void SetDisplayFlags(uint32_t flags);
    void SetExtraPalette(const uint8_t* entries);  // 256 x {red, green, blue, unused}
    void ToggleFullScreen();
    SDL_Surface* CopyScreen();

private:
    Machine* machine = nullptr;
    int index = 0;
};
