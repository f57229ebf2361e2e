#include <cstdio>

#include "machine/Machine.h"

// Placeholder until the UEF, tape and disc work lands: reports the file and
// accepts nothing.
bool Machine::OpenMedia(const char* path)
{
    std::printf("open: %s\n", path);
    std::fflush(stdout);
    return false;
}

bool Machine::ApplyStateChunk(UefChunk*)
{
    return false;
}

bool Machine::ChooseDiscRom(bool, const char* name, int id)
{
    if (name)
        return false;
    return id >= 2 && id <= 4;
}
