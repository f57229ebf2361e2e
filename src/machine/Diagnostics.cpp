#include "machine/Diagnostics.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
std::atomic<bool> verbose{false};
}

namespace diagnostics {

void SetVerbose(bool on) { verbose = on; }

bool Verbose() { return verbose; }

void Print(const char* format, ...)
{
    if (!verbose)
        return;
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fflush(stderr);
}

}  // namespace diagnostics
