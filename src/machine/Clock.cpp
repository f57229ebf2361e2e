/*
 * Passes the run loop's requests for the time and for sleep straight to SDL's millisecond timer.
 */
#include "machine/Clock.h"

#include <SDL.h>

uint32_t SdlClock::Ticks()
{
    return SDL_GetTicks();
}

void SdlClock::Delay(uint32_t ms)
{
    SDL_Delay(ms);
}
