/*
 * Milliseconds elapsed since the SteadyClock was constructed, cut to 32 bits, so Ticks wraps after
 * about 49.7 days.
 */
#include "machine/Clock.h"

#include <thread>

uint32_t SteadyClock::Ticks()
{
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

void SteadyClock::Delay(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
