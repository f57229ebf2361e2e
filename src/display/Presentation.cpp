#include "display/Presentation.h"

#include <SDL.h>

#include <cstring>

#include "display/PixelTables.h"

namespace {

constexpr int OVERLAY_WIDTH = 640, OVERLAY_HEIGHT = 256, OVERLAY_ROW = OVERLAY_WIDTH * 2;

uint8_t Mix(uint8_t under, uint8_t over, uint32_t alpha)
{
    return static_cast<uint8_t>((under * (255 - alpha) + over * alpha) / 255);
}

}  // namespace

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
    if (window)
        SDL_SetColors(window, copy, first, count);
    if (picture)
        SDL_SetColors(picture, copy, first, count);
}

void Presentation::Compose(int first, int count)
{
    if (first < 0) {
        count += first;
        first = 0;
    }
    if (first + count > HEIGHT)
        count = HEIGHT - first;
    if (!window || !picture || count <= 0 || window != SDL_GetVideoSurface())
        return;
    SDL_Rect source = {0, static_cast<Sint16>(first), WIDTH, static_cast<Uint16>(count)};
    SDL_Rect target = {static_cast<Sint16>(x0), static_cast<Sint16>(y0 + first), 0, 0};
    SDL_BlitSurface(picture, &source, window, &target);
    if (layerVisible && layer) {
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

void Presentation::AttachOverlay(SDL_Overlay* o, int y0At, int y1At, int uAt, int vAt, const int where[4])
{
    overlay = o;
    y0Pos = y0At, y1Pos = y1At, uPos = uAt, vPos = vAt;
    std::memcpy(overlayWhere, where, sizeof overlayWhere);
    // Black until the first frame is drawn.
    overlayPicture.assign(static_cast<size_t>(OVERLAY_ROW) * OVERLAY_HEIGHT, 128);
    for (size_t i = 0; i < overlayPicture.size(); i += 4)
        overlayPicture[i + y0Pos] = overlayPicture[i + y1Pos] = 16;
    layerOnOverlay = false;
}

void Presentation::DetachOverlay()
{
    overlay = nullptr;
    overlayPicture.clear();
    layerOnOverlay = false;
}

void Presentation::OverlayDrawn(const bool* changedRows)
{
    if (overlay)
        ComposeOverlay(changedRows);
}

void Presentation::ComposeOverlay(const bool* changedRows)
{
    if (overlay->w < OVERLAY_WIDTH || overlay->h < OVERLAY_HEIGHT || overlay->pitches[0] < OVERLAY_ROW)
        return;
    const bool showLayer = layerVisible && layer;
    for (int row = 0; row < OVERLAY_HEIGHT; ++row) {
        uint8_t* pixels = overlay->pixels[0] + row * overlay->pitches[0];
        uint8_t* kept = &overlayPicture[static_cast<size_t>(row) * OVERLAY_ROW];
        if (changedRows && changedRows[row])
            std::memcpy(kept, pixels, OVERLAY_ROW);
        if (!showLayer && !layerOnOverlay)
            continue;
        std::memcpy(pixels, kept, OVERLAY_ROW);
        if (!showLayer)
            continue;
        // The layer's even rows, a pair of pixels to each group of four bytes.
        const auto* over = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(layer->pixels) +
                                                             2 * row * layer->pitch);
        for (int x = 0; x < OVERLAY_WIDTH; x += 2) {
            const uint32_t a = over[x], b = over[x + 1];
            const uint32_t alphaA = a >> 24, alphaB = b >> 24;
            if (!alphaA && !alphaB)
                continue;
            uint8_t ya, ua, va, yb, ub, vb;
            RgbToYuv(((a >> 16) & 0xFF) / 255.0, ((a >> 8) & 0xFF) / 255.0, (a & 0xFF) / 255.0, ya, ua, va);
            RgbToYuv(((b >> 16) & 0xFF) / 255.0, ((b >> 8) & 0xFF) / 255.0, (b & 0xFF) / 255.0, yb, ub, vb);
            uint8_t* group = pixels + 2 * x;
            const uint32_t alpha = (alphaA + alphaB) / 2;
            group[y0Pos] = Mix(group[y0Pos], ya, alphaA);
            group[y1Pos] = Mix(group[y1Pos], yb, alphaB);
            group[uPos] = Mix(group[uPos], static_cast<uint8_t>((ua + ub) / 2), alpha);
            group[vPos] = Mix(group[vPos], static_cast<uint8_t>((va + vb) / 2), alpha);
        }
    }
    layerOnOverlay = showLayer;
}

void Presentation::ShowOverlay()
{
    if (SDL_LockYUVOverlay(overlay) != 0)
        return;
    ComposeOverlay(nullptr);
    SDL_UnlockYUVOverlay(overlay);
    SDL_Rect rect = {static_cast<Sint16>(overlayWhere[0]), static_cast<Sint16>(overlayWhere[1]),
                     static_cast<Uint16>(overlayWhere[2]), static_cast<Uint16>(overlayWhere[3])};
    SDL_DisplayYUVOverlay(overlay, &rect);
}

SDL_Surface* Presentation::BeginLayer()
{
    SDL_mutexP(lock);
    return layer;
}

void Presentation::EndLayer(bool visible)
{
    layerVisible = visible && layer;
    if (overlay)
        ShowOverlay();
    else
        Compose(0, HEIGHT);
    SDL_mutexV(lock);
}

bool Presentation::WindowToPicture(int x, int y, int& pictureX, int& pictureY) const
{
    SDL_mutexP(lock);  // the run loop may be setting the video mode
    pictureX = x - x0;
    pictureY = y - y0;
    SDL_mutexV(lock);
    return pictureX >= 0 && pictureX < WIDTH && pictureY >= 0 && pictureY < HEIGHT;
}
