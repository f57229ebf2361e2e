// PLACEHOLDER: the UEF container work replaces this file with the shared open
// UEF files. Until then no UEF file opens.
#include "host/Host.h"

UefCursor* Host::OpenUef(const char*, uint16_t)
{
    return nullptr;
}

void Host::CloseUef(UefCursor*) {}

void Host::CloseAllUefs() {}
