// PLACEHOLDER: replaced by the tape issue.
#include "tape/TapeDeck.h"

#include "machine/Messages.h"

TapeDeck::TapeDeck(const Settings&) {}
TapeDeck::~TapeDeck() = default;

int TapeDeck::Attach(Machine* m, int i)
{
    machine = m;
    index = i;
    return 1;
}

bool TapeDeck::Write(uint32_t, uint32_t, uint8_t, uint32_t) { return false; }

bool TapeDeck::Read(uint32_t, uint32_t, uint8_t& value, uint32_t& companion)
{
    value = 0;
    companion = 0;
    return false;
}

bool TapeDeck::Notify(uint32_t, void*, uint32_t) { return false; }
uint32_t TapeDeck::Run(uint32_t, uint8_t) { return FRAME_CYCLES; }
bool TapeDeck::SetMode(uint32_t, int, bool) { return true; }
bool TapeDeck::OpenTape(const char*) { return false; }
void TapeDeck::EjectTape() {}
const char* TapeDeck::AutoloadText() const { return nullptr; }
