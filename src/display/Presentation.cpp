/*
 * Keeps an off-screen picture in the window's own pixel format, plus a layer with per-pixel alpha,
 * and composes both into the middle of an SDL window. Attach follows each change of video mode;
 * PresentAll then repaints everything, and PresentRows copies just the changed rows. BeginLayer
 * and EndLayer bracket drawing on the layer and hold the display lock between them.
 */
#include "display/Presentation.h"

#include <SDL.h>

Presentation::Presentation(SDL_mutex* displayLock) : lock(displayLock)
{
    // The layer outlives video mode changes: its format is its own.
    layer = SDL_CreateRGBSurface(SDL_SWSURFACE | SDL_SRCALPHA, WIDTH, HEIGHT, 32, 0x00FF0000, 0x0000FF00,
                                 0x000000FF, 0xFF000000);
    if (layer)
        SDL_FillRect(layer, nullptr, 0);
}

Presentation::~Presentation()
{
    Detach();
    if (layer)
        SDL_FreeSurface(layer);
}

bool Presentation::Attach(SDL_Surface* w)
{
    // The old picture waits in previous until PresentAll can convert it to the new format. It
    // survives a failed or null Attach, and a newer picture replaces it.
    if (picture) {
        if (previous)
            SDL_FreeSurface(previous);
        previous = picture;
        picture = nullptr;
    }
    window = nullptr;
    if (!w)
        return false;
    const SDL_PixelFormat* f = w->format;
    picture = SDL_CreateRGBSurface(SDL_SWSURFACE, WIDTH, HEIGHT, f->BitsPerPixel, f->Rmask, f->Gmask, f->Bmask,
                                   f->Amask);
    if (!picture)
        return false;
    if (f->BitsPerPixel == 8 && f->palette)
        SDL_SetColors(picture, f->palette->colors, 0, f->palette->ncolors);
    window = w;
    x0 = w->w / 2 - WIDTH / 2;
    y0 = w->h / 2 - HEIGHT / 2;
    SDL_FillRect(picture, nullptr, SDL_MapRGB(picture->format, 0, 0, 0));
    return true;
}

void Presentation::Detach()
{
    // The window surface belongs to SDL, so only the pointer is dropped.
    if (picture)
        SDL_FreeSurface(picture);
    if (previous)
        SDL_FreeSurface(previous);
    picture = previous = nullptr;
    window = nullptr;
}

void Presentation::SetColors(const SDL_Color* colours, int first, int count)
{
    SDL_Color copy[256];
    for (int i = 0; i < count && i < 256; ++i)
        copy[i] = colours[i];
    // Window and picture get the same entries, so a pixel index means the same colour in both.
    if (window)
        SDL_SetColors(window, copy, first, count);
    if (picture)
        SDL_SetColors(picture, copy, first, count);
}

void Presentation::Compose(int first, int count)
{
    // Clips the range to the picture: first -3 with count 10 becomes first 0 with count 7.
    if (first < 0) {
        count += first;
        first = 0;
    }
    if (first + count > HEIGHT)
        count = HEIGHT - first;
    // SDL replaces its video surface on a mode change, so a window from before it must not be
    // touched.
    if (!window || !picture || count <= 0 || window != SDL_GetVideoSurface())
        return;
    SDL_Rect source = {0, static_cast<Sint16>(first), WIDTH, static_cast<Uint16>(count)};
    SDL_Rect target = {static_cast<Sint16>(x0), static_cast<Sint16>(y0 + first), 0, 0};
    SDL_BlitSurface(picture, &source, window, &target);
    if (layerVisible && layer) {
        // The first blit wrote its clipped rectangle into target, so it is set afresh.
        source = {0, static_cast<Sint16>(first), WIDTH, static_cast<Uint16>(count)};
        target = {static_cast<Sint16>(x0), static_cast<Sint16>(y0 + first), 0, 0};
        SDL_BlitSurface(layer, &source, window, &target);
    }
    SDL_UpdateRect(window, x0, y0 + first, WIDTH, count);
}

void Presentation::PresentRows(int first, int count)
{
    Compose(first, count);
}

void Presentation::PresentAll()
{
    if (!window || window != SDL_GetVideoSurface())
        return;
    // Overwrites whatever was drawn in the new picture since Attach.
    if (previous && picture) {
        SDL_BlitSurface(previous, nullptr, picture, nullptr);
        SDL_FreeSurface(previous);
        previous = nullptr;
    }
    // The border around the picture (full screen) is black.
    SDL_FillRect(window, nullptr, SDL_MapRGB(window->format, 0, 0, 0));
    SDL_UpdateRect(window, 0, 0, 0, 0);
    Compose(0, HEIGHT);
}

SDL_Surface* Presentation::BeginLayer()
{
    // Stays locked even when the layer is null, so EndLayer must always follow.
    SDL_mutexP(lock);
    return layer;
}

void Presentation::EndLayer(bool visible)
{
    layerVisible = visible && layer;
    Compose(0, HEIGHT);
    SDL_mutexV(lock);
}

// The coordinates are set even when the result is false.
bool Presentation::WindowToPicture(int x, int y, int& pictureX, int& pictureY) const
{
    pictureX = x - x0;
    pictureY = y - y0;
    return pictureX >= 0 && pictureX < WIDTH && pictureY >= 0 && pictureY < HEIGHT;
}
