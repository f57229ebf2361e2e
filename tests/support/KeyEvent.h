#pragma once
// An SDL key event as the window delivers it, for pushing onto SDL's queue
// or handing to the code under test.
#include <SDL.h>

inline SDL_Event KeyEvent(SDLKey sym, bool down = true, SDLMod mod = KMOD_NONE)
{
    SDL_Event e = {};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.type = e.type;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    return e;
}
