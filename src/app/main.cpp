// Program entry. PLACEHOLDER until the foundation's entry function lands.
#include <SDL.h>

#include <cstdio>

#include "machine/Machine.h"

int main(int, char**)
{
    SDL_Init(0);
    Settings settings;
    Machine machine(settings);
    SDL_Quit();
    return 0;
}
