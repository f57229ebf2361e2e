/*
 * Lays a 640 x 512 picture, with an alpha layer over it, onto a window surface or a YUV overlay.
 * Attach sets up the surfaces and the view; PresentRows, PresentAll and EndLayer then go through
 * Compose, which blits straight onto the window when the view has the picture's own size, and
 * otherwise builds the rows in `composed` for ScaleRows to spread out. With an overlay attached,
 * OverlayDrawn and EndLayer work through ComposeOverlay, which keeps a copy of the bare frame so
 * that the layer can be lifted off again. BeginLayer, EndLayer and WindowToPicture take or release
 * the lock themselves; the other methods leave it to their callers.
 */
#include "host/Presentation.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "display/PixelTables.h"

namespace {

// OVERLAY_ROW is in bytes: two per pixel, 1280 a row.
constexpr int OVERLAY_WIDTH = 640, OVERLAY_HEIGHT = 256, OVERLAY_ROW = OVERLAY_WIDTH * 2;

// Linear blend, rounded down: alpha 0 gives `under`, 255 gives `over`. With under 16, over 235 and
// alpha 128 it is (2032 + 30080) / 255 = 125.
uint8_t Mix(uint8_t under, uint8_t over, uint32_t alpha)
{
    return static_cast<uint8_t>((under * (255 - alpha) + over * alpha) / 255);
}

}  // namespace

// The mutex is borrowed and not destroyed here. If the layer cannot be created it stays null, and
// the picture is then shown alone.
Presentation::Presentation(SDL_mutex* displayLock) : lock(displayLock)
{
    // The layer outlives video mode changes: its format is its own.
    layer = SDL_CreateRGBSurface(SDL_SWSURFACE | SDL_SRCALPHA, WIDTH, HEIGHT, 32, 0x00FF0000, 0x0000FF00,
                                 0x000000FF, 0xFF000000);
    // Zero includes alpha 0, so the layer lets everything through until it is drawn on.
    if (layer)
        SDL_FillRect(layer, nullptr, 0);
}

Presentation::~Presentation()
{
    Detach();
    if (layer)
        SDL_FreeSurface(layer);
}

// A non-null `window` implies a picture surface, and a `composed` surface when the view needs one:
// each failure path leaves `window` null, and Compose then draws nothing.
bool Presentation::Attach(SDL_Surface* w)
{
    // The old picture waits in `previous` for PresentAll; one still waiting from an earlier call
    // is dropped. When there is no picture, as after Attach(nullptr), `previous` is left alone, so
    // the image survives a spell without a window.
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
    // An 8-bit surface has a palette of its own; with the window's colours copied, an index means
    // the same colour in both.
    if (f->BitsPerPixel == 8 && f->palette)
        SDL_SetColors(picture, f->palette->colors, 0, f->palette->ncolors);
    window = w;
    view = FitPicture(w->w, w->h, aspect, scaling);
    if (composed)
        SDL_FreeSurface(composed);
    composed = nullptr;
    // Only a view of another size needs the intermediate surface. An empty view gets one too, with
    // no columns, and ScaleRows then returns at once.
    if (view.w != WIDTH || view.h != HEIGHT) {
        composed = SDL_CreateRGBSurface(SDL_SWSURFACE, WIDTH, HEIGHT, f->BitsPerPixel, f->Rmask, f->Gmask,
                                        f->Bmask, f->Amask);
        if (!composed) {
            window = nullptr;
            return false;
        }
        if (f->BitsPerPixel == 8 && f->palette)
            SDL_SetColors(composed, f->palette->colors, 0, f->palette->ncolors);
        columnOf.resize(view.w);
        // Worked out once here so that the row loops need no division. For a view 1280 wide,
        // columns 0 and 1 give 0 and column 1279 gives 639; the result stays below WIDTH because x
        // < view.w.
        for (int x = 0; x < view.w; ++x)
            columnOf[x] = x * WIDTH / view.w;
    }
    SDL_FillRect(picture, nullptr, SDL_MapRGB(picture->format, 0, 0, 0));
    return true;
}

// For a 1920 x 1080 window, Integer gives 1280 x 1024 at (320, 28); Stretch gives 1350 x 1080 at
// (285, 0) for the full shape, and for Tv a 1440 x 1080 area whose picture part is 1107 x 960 at
// (406, 60).
SDL_Rect Presentation::FitPicture(int w, int h, Aspect aspect, Scaling scaling)
{
    int width = 0, height = 0;
    // Zero when the window is smaller than the picture either way, which sends integer scaling on
    // to the shape rules below.
    const int whole = w > 0 && h > 0 ? std::min(w / WIDTH, h / HEIGHT) : 0;
    if (scaling == Scaling::Integer && whole >= 1) {
        width = WIDTH * whole;
        height = HEIGHT * whole;
    } else if (aspect == Aspect::Tv) {
        // The widest 4:3 area that fits, and the picture's part of it.
        int areaWidth = w, areaHeight = w * 3 / 4;
        if (areaHeight > h) {
            areaHeight = h;
            areaWidth = h * 4 / 3;
        }
        width = areaWidth * WIDTH / TV_WIDTH;
        height = areaHeight * HEIGHT / TV_HEIGHT;
    } else {
        // The widest 5:4 rectangle that fits.
        width = w, height = w * HEIGHT / WIDTH;
        if (height > h) {
            height = h;
            width = h * WIDTH / HEIGHT;
        }
    }
    // A window too small for any shows nothing.
    if (width <= 0 || height <= 0)
        return {0, 0, 0, 0};
    return {static_cast<Sint16>((w - width) / 2), static_cast<Sint16>((h - height) / 2),
            static_cast<Uint16>(width), static_cast<Uint16>(height)};
}

// Unlike Attach(nullptr), this also drops a picture waiting in `previous`, so nothing is carried
// over to the next Attach. The layer and the view stay.
void Presentation::Detach()
{
    if (picture)
        SDL_FreeSurface(picture);
    if (previous)
        SDL_FreeSurface(previous);
    picture = previous = nullptr;
    if (composed)
        SDL_FreeSurface(composed);
    composed = nullptr;
    window = nullptr;
}

// The surfaces must agree entry by entry, because ScaleRows copies raw indexes from `composed` to
// the window without matching colours. The local copy is there because SDL_SetColors takes a
// non-const pointer.
void Presentation::SetColors(const SDL_Color* colours, int first, int count)
{
    SDL_Color copy[256];
    for (int i = 0; i < count && i < 256; ++i)
        copy[i] = colours[i];
    if (window)
        SDL_SetColors(window, copy, first, count);
    if (picture)
        SDL_SetColors(picture, copy, first, count);
    if (composed)
        SDL_SetColors(composed, copy, first, count);
}

void Presentation::Compose(int first, int count)
{
    // Clips the range to the picture: rows -4 to 5 (first -4, count 10) become first 0, count 6,
    // and first 510, count 10 becomes count 2.
    if (first < 0) {
        count += first;
        first = 0;
    }
    if (first + count > HEIGHT)
        count = HEIGHT - first;
    // Setting a video mode can replace SDL's video surface, so a pointer kept from before is
    // compared, not followed.
    if (!window || !picture || count <= 0 || window != SDL_GetVideoSurface())
        return;
    // Unscaled straight onto the window; scaled through `composed`.
    SDL_Surface* target = composed ? composed : window;
    const int x = composed ? 0 : view.x, y = composed ? 0 : view.y;
    SDL_Rect source = {0, static_cast<Sint16>(first), WIDTH, static_cast<Uint16>(count)};
    SDL_Rect at = {static_cast<Sint16>(x), static_cast<Sint16>(y + first), 0, 0};
    SDL_BlitSurface(picture, &source, target, &at);
    if (layerVisible && layer) {
        // The blit writes its clipped area back into `at`, so both rectangles are set afresh. The
        // picture's rows have to go down first each time, or a translucent layer would build up on
        // itself.
        source = {0, static_cast<Sint16>(first), WIDTH, static_cast<Uint16>(count)};
        at = {static_cast<Sint16>(x), static_cast<Sint16>(y + first), 0, 0};
        SDL_BlitSurface(layer, &source, target, &at);
    }
    if (composed)
        ScaleRows(first, count);
    else
        SDL_UpdateRect(window, view.x, view.y + first, WIDTH, count);
}

namespace {

// Copies raw pixel values, which works because `composed` was created in the window's format.
// `Pixel` only has to match the pixel size; three-byte pixels have no such type and use
// ScaleRow24.
template <typename Pixel>
void ScaleRow(const uint8_t* source, uint8_t* target, const int* columnOf, int width)
{
    const Pixel* from = reinterpret_cast<const Pixel*>(source);
    Pixel* to = reinterpret_cast<Pixel*>(target);
    for (int x = 0; x < width; ++x)
        to[x] = from[columnOf[x]];
}

void ScaleRow24(const uint8_t* source, uint8_t* target, const int* columnOf, int width)
{
    for (int x = 0; x < width; ++x)
        std::memcpy(target + 3 * x, source + 3 * columnOf[x], 3);
}

}  // namespace

void Presentation::ScaleRows(int first, int count)
{
    if (view.w == 0 || view.h == 0)
        return;
    // The window rows whose picture row (y * HEIGHT / view.h) is in range.
    const int top = (first * view.h + HEIGHT - 1) / HEIGHT;
    // Both ends round up, so neighbouring ranges meet without gap or overlap. With view.h 1024,
    // picture row 10 gives top 20 and bottom 22: window rows 20 and 21, which both map back to row
    // 10.
    const int bottom = ((first + count) * view.h + HEIGHT - 1) / HEIGHT;
    if (SDL_MUSTLOCK(window) && SDL_LockSurface(window) != 0)
        return;
    const int bytes = window->format->BytesPerPixel;
    const uint8_t* pixels = static_cast<const uint8_t*>(composed->pixels);
    uint8_t* previous = nullptr;
    int previousRow = -1;
    for (int y = top; y < bottom; ++y) {
        const int row = y * HEIGHT / view.h;
        uint8_t* target = static_cast<uint8_t*>(window->pixels) + (view.y + y) * window->pitch + view.x * bytes;
        // When scaled up, several window rows show the same picture row; the repeats copy the
        // finished row above instead of looking up each column again.
        if (row == previousRow) {
            std::memcpy(target, previous, static_cast<size_t>(view.w) * bytes);
        } else {
            const uint8_t* source = pixels + row * composed->pitch;
            switch (bytes) {
            case 1: ScaleRow<uint8_t>(source, target, columnOf.data(), view.w); break;
            case 2: ScaleRow<uint16_t>(source, target, columnOf.data(), view.w); break;
            case 3: ScaleRow24(source, target, columnOf.data(), view.w); break;
            default: ScaleRow<uint32_t>(source, target, columnOf.data(), view.w); break;
            }
        }
        previous = target;
        previousRow = row;
    }
    // The surface has to be unlocked before SDL_UpdateRect is called on it.
    if (SDL_MUSTLOCK(window))
        SDL_UnlockSurface(window);
    SDL_UpdateRect(window, view.x, view.y + top, view.w, bottom - top);
}

// Does not bring back a picture waiting in `previous`; only PresentAll does.
void Presentation::PresentRows(int first, int count)
{
    Compose(first, count);
}

void Presentation::PresentAll()
{
    if (!window || window != SDL_GetVideoSurface())
        return;
    // The blit converts the old picture to the new pixel format and replaces all that `picture`
    // holds. Freeing it makes this happen once per mode change.
    if (previous && picture) {
        SDL_BlitSurface(previous, nullptr, picture, nullptr);
        SDL_FreeSurface(previous);
        previous = nullptr;
    }
    // The border around the picture (full screen) is black.
    SDL_FillRect(window, nullptr, SDL_MapRGB(window->format, 0, 0, 0));
    // Four zeros mean the whole window. Compose updates only the view, so the border has to be
    // shown here.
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
    // Luma 16 with both chroma bytes at 128 is video black.
    for (size_t i = 0; i < overlayPicture.size(); i += 4)
        overlayPicture[i + y0Pos] = overlayPicture[i + y1Pos] = 16;
    layerOnOverlay = false;
}

// The overlay is only forgotten, not freed: it belongs to whoever attached it.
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
        // Fresh rows are saved before the layer touches them, so `overlayPicture` holds the bare
        // frame. ShowOverlay passes null, as no row is new then.
        if (changedRows && changedRows[row])
            std::memcpy(kept, pixels, OVERLAY_ROW);
        // With no layer now and none before, the overlay is already right. If the layer has just
        // been hidden, the rows are still restored, which wipes it off.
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
            // The pair shares one U and one V, so these take the mean colour at the mean alpha,
            // while each Y uses its own. Alphas 255 and 0 replace the first Y, keep the second and
            // mix the chroma at 127.
            const uint32_t alpha = (alphaA + alphaB) / 2;
            group[y0Pos] = Mix(group[y0Pos], ya, alphaA);
            group[y1Pos] = Mix(group[y1Pos], yb, alphaB);
            group[uPos] = Mix(group[uPos], static_cast<uint8_t>((ua + ub) / 2), alpha);
            group[vPos] = Mix(group[vPos], static_cast<uint8_t>((va + vb) / 2), alpha);
        }
    }
    layerOnOverlay = showLayer;
}

// Needs an attached overlay. Its pixels may be touched only between lock and unlock, and it is
// displayed after the unlock.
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

// Returns with the lock held, even when the layer is null, so every call needs its EndLayer.
SDL_Surface* Presentation::BeginLayer()
{
    SDL_mutexP(lock);
    return layer;
}

// Redraws everything, since no record is kept of which layer rows changed. The lock is released
// only after the result is shown.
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
    const SDL_Rect v = view;
    SDL_mutexV(lock);
    if (v.w == 0 || v.h == 0)
        return false;
    const int dx = x - v.x, dy = y - v.y;
    // Tested before dividing because division rounds towards zero: dx = -1 in a view 1280 wide
    // would give column 0 and count as inside.
    pictureX = dx < 0 ? -1 : dx * WIDTH / v.w;
    pictureY = dy < 0 ? -1 : dy * HEIGHT / v.h;
    return pictureX >= 0 && pictureX < WIDTH && pictureY >= 0 && pictureY < HEIGHT;
}
