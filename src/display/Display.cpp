// PLACEHOLDER: replaced by the display issue.
#include "display/Display.h"

#include "machine/Messages.h"

Display::Display(const Settings&) {}
Display::~Display() = default;

int Display::Attach(Machine* m, int i)
{
    machine = m;
    index = i;
    return 1;
}

bool Display::Write(uint32_t, uint32_t, uint8_t, uint32_t) { return false; }

bool Display::Read(uint32_t, uint32_t, uint8_t& value, uint32_t& companion)
{
    value = 0;
    companion = 0;
    return false;
}

bool Display::Notify(uint32_t, void*, uint32_t) { return false; }
uint32_t Display::Run(uint32_t, uint8_t) { return FRAME_CYCLES; }
void Display::SetScreenMode(uint32_t, int) {}
uint32_t Display::GetDisplayFlags() const { return 0; }
void Display::SetDisplayFlags(uint32_t) {}
void Display::SetExtraPalette(const uint8_t*) {}
void Display::ToggleFullScreen() {}
SDL_Surface* Display::CopyScreen() { return nullptr; }
