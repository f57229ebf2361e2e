// PLACEHOLDER: replaced by the disc issue.
#include "disc/Plus3.h"

#include "machine/Messages.h"

Plus3::Plus3(const Settings&) {}
Plus3::~Plus3() = default;

int Plus3::Attach(Machine* m, int i)
{
    machine = m;
    index = i;
    return 1;
}

bool Plus3::Write(uint32_t, uint32_t, uint8_t, uint32_t) { return false; }

bool Plus3::Read(uint32_t, uint32_t, uint8_t& value, uint32_t& companion)
{
    value = 0;
    companion = 0;
    return false;
}

bool Plus3::Notify(uint32_t, void*, uint32_t) { return false; }
uint32_t Plus3::Run(uint32_t, uint8_t) { return FRAME_CYCLES; }
int Plus3::OpenDisc(const char*) { return 0; }
