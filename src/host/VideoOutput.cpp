/*
 * Puts the emulated picture on the screen: it picks an SDL video mode, tells the Display which
 * pixel format to draw in, and copies the changed rows of finished frames either into a hardware
 * YUV overlay or into the Presentation's picture. SetUpVideo and ReleaseVideo bracket a mode; a
 * change of window size, depth, shape or full screen stores the new values, then releases and sets
 * up again. FrameDone drops frames while videoReady is false and finds changed rows by comparing
 * against seenFrame. One mutex, shared with the Presentation, covers the screen and the picture,
 * so it is created before the Presentation and destroyed after it.
 */
#include "host/VideoOutput.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "display/Display.h"
#include "host/PngWriter.h"
#include "host/Presentation.h"
#include "machine/Log.h"
#include "machine/Machine.h"
#include "machine/Messages.h"
#include "machine/Settings.h"

namespace {

constexpr int OVERLAY_ROW = 1280;  // 640 pixels, two bytes each

// Holds the display lock for a scope (SDL's mutexes may be taken again by
// the thread that holds them).
class LockGuard {
public:
    // The lock really does nest: SetUpVideo holds it while it calls ShowAgain, which can take it a
    // second time. A mutex that does not count its owner's locks would deadlock there.
    explicit LockGuard(SDL_mutex* m) : mutex(m) { SDL_mutexP(mutex); }
    ~LockGuard() { SDL_mutexV(mutex); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    SDL_mutex* mutex;
};

// The window's pixel format as the Display takes it.
FrameFormat FormatOf(const SDL_PixelFormat* f)
{
    FrameFormat format;
    format.bytesPerPixel = f->BytesPerPixel;
    format.redMask = f->Rmask, format.greenMask = f->Gmask, format.blueMask = f->Bmask;
    format.alphaMask = f->Amask;
    // Only a one-byte surface looks its colours up in a palette; deeper ones are described by the
    // masks alone. A palette of fewer than 256 colours leaves the remaining entries as FrameFormat
    // initialises them.
    if (f->BytesPerPixel == 1 && f->palette)
        for (int i = 0; i < f->palette->ncolors && i < 256; ++i)
            format.palette[i] = {f->palette->colors[i].r, f->palette->colors[i].g, f->palette->colors[i].b};
    return format;
}

}  // namespace

VideoOutput::VideoOutput(Machine& m, const Settings& settings) : machine(m), display(m.GetDisplay())
{
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    // Stays 0 when SDL reports no format. SetUpVideo then asks for a depth of 0, which SDL takes
    // as the display's current one; 4 bytes here become a request for 32 bits.
    desktopBytesPerPixel = info && info->vfmt ? info->vfmt->BytesPerPixel : 0;
    // Before the first video mode this is the desktop's size: full screen
    // uses all of it (at least 640 x 512, else 800 x 600).
    if (info && info->current_w >= 640 && info->current_h >= 512) {
        fullScreenWidth = info->current_w;
        fullScreenHeight = info->current_h;
    }
    // (Only before the first video mode is it the desktop's size.)
    if (info && !SDL_GetVideoSurface() && info->current_w > WORK_AREA_MARGIN_X && info->current_h > WORK_AREA_MARGIN_Y) {
        // A 1920 x 1080 desktop gives a work area of 1888 x 984. When the condition fails both
        // values stay 0, which FitWindow reads as no limit.
        workWidth = info->current_w - WORK_AREA_MARGIN_X;
        workHeight = info->current_h - WORK_AREA_MARGIN_Y;
    }
    SDL_WM_SetCaption("Ombrix", nullptr);
    overlayAllowed = settings.AllowOverlay;
    fullScreen = settings.StartFullScreen;
    aspect = settings.Aspect;
    scaling = settings.Scaling;
    BaseWindowSize(aspect, windowWidth, windowHeight);
    // The mutex comes first because the Presentation is handed it and SetUpVideo locks it.
    // Registering the sink before the video exists does no harm, as FrameDone returns at once
    // until videoReady is set.
    lock = SDL_CreateMutex();
    presentation = std::make_unique<Presentation>(lock);
    presentation->SetShape(aspect, scaling);
    display.SetFrameSink(this);
    SetUpVideo();
}

VideoOutput::~VideoOutput()
{
    // The sink is taken away first, so that no frame end is sent to an object that is being torn
    // down.
    display.SetFrameSink(nullptr);
    if (fullScreen)
        ToggleFullScreen();
    ReleaseVideo();
    // Reset by hand because the Presentation was given the mutex: left to the member's own
    // destruction, it would outlive the lock destroyed just below.
    presentation.reset();
    if (lock)
        SDL_DestroyMutex(lock);
}

void VideoOutput::SetCaption(const std::string& title) { SDL_WM_SetCaption(title.c_str(), nullptr); }

bool VideoOutput::ApplicationActive()
{
    // Without a window system (the dummy driver, or no video at all) there
    // is no other application to give way to: always draw.
    char name[32];
    if (!SDL_VideoDriverName(name, sizeof name) || std::strcmp(name, "dummy") == 0)
        return true;
    // SDL_APPACTIVE is cleared when the window is iconified. Losing the keyboard or mouse focus
    // has flags of its own, so a visible window in the background is still drawn.
    return (SDL_GetAppState() & SDL_APPACTIVE) != 0;
}

void VideoOutput::FrameDone(const FrameBuffer& frame)
{
    if (!videoReady)
        return;
    const bool active = ApplicationActive();
    // Acts only when the state changes, not at every frame. Apart from a new video mode, this is
    // the one place that turns drawing on again, so frame ends must keep arriving while drawing is
    // off.
    if (!hidden && !active) {
        hidden = true;
        display.SetDrawing(false);
    } else if (hidden && active) {
        hidden = false;
        display.SetDrawing(true);
        ShowAgain();
    }
    // Nothing new to present: what was presented stands (and the next
    // change is looked for from the same frame on).
    if (!frame.ChangedSince(seenFrame))
        return;
    LockGuard guard(lock);
    // SDL keeps one video surface per process: a surface that another
    // SetVideoMode has since replaced is gone, so it counts as no screen.
    if (screen && screen != SDL_GetVideoSurface())
        screen = nullptr;
    if (!screen)
        return;
    const int rows = frame.Rows();
    bool changed[FrameBuffer::HEIGHT] = {};
    bool any = false;
    for (int row = 0; row < rows; ++row)
        any |= changed[row] = frame.RowChangedSince(row, seenFrame);
    // The palette test further down needs the old frame number, but seenFrame is moved on before
    // the overlay branch can return.
    const uint64_t looked = seenFrame;
    seenFrame = frame.FrameNumber();

    if (overlay) {
        if (!any || SDL_LockYUVOverlay(overlay) != 0)
            return;
        // Both tests keep the copy inside the overlay's memory. The pitch may be larger than the
        // 1280 bytes copied, so rows are found by the pitch and not by the copied length.
        if (overlay->pitches[0] >= OVERLAY_ROW && overlay->h >= rows)
            for (int row = 0; row < rows; ++row)
                if (changed[row])
                    std::memcpy(overlay->pixels[0] + row * overlay->pitches[0], frame.Row(row), OVERLAY_ROW);
        // Called before the unlock, because an overlay's pixels may be touched only while it is
        // locked.
        presentation->OverlayDrawn(changed);
        SDL_UnlockYUVOverlay(overlay);
        SDL_Rect rect = {overlayX, overlayY, overlayW, overlayH};
        SDL_DisplayYUVOverlay(overlay, &rect);
        return;
    }
    // Done before the test of changed rows: in a one-byte window a new palette alters the picture
    // even when no pixel row has changed.
    if (frame.PaletteChangedSince(looked))
        ApplyPalette(frame);
    SDL_Surface* picture = presentation->Picture();
    // The rows are copied without conversion, so a frame drawn at another depth than the picture's
    // has to be left out: its rows would have the wrong length.
    if (!any || !picture || picture->format->BytesPerPixel != frame.Format().bytesPerPixel)
        return;
    if (SDL_MUSTLOCK(picture) && SDL_LockSurface(picture) != 0)
        return;
    const size_t rowBytes = static_cast<size_t>(FrameBuffer::WIDTH) * frame.Format().bytesPerPixel;
    for (int row = 0; row < rows; ++row)
        if (changed[row])
            std::memcpy(static_cast<uint8_t*>(picture->pixels) + row * picture->pitch, frame.Row(row), rowBytes);
    if (SDL_MUSTLOCK(picture))
        SDL_UnlockSurface(picture);
    // Neighbouring changed rows are presented in one call. With rows 3, 4, 5 and 9 changed, the
    // calls are PresentRows(3, 3) and PresentRows(9, 1).
    for (int row = 0; row < rows;) {
        if (!changed[row]) {
            ++row;
            continue;
        }
        int end = row;
        while (end < rows && changed[end])
            ++end;
        presentation->PresentRows(row, end - row);
        row = end;
    }
}

void VideoOutput::ApplyPalette(const FrameBuffer& frame)
{
    if (frame.Format().bytesPerPixel != 1 || frame.Format().yuv)
        return;
    SDL_Color colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = {frame.Palette()[i].red, frame.Palette()[i].green, frame.Palette()[i].blue, 0};
    presentation->SetColors(colours, 0, 256);
}

void VideoOutput::ToggleFullScreen()
{
    // The release has to come first, since SetUpVideo returns without doing anything while
    // videoReady is set. The other callers that renew the mode keep the same order.
    ReleaseVideo();
    fullScreen = !fullScreen;
    SDL_ShowCursor(fullScreen ? 0 : 1);
    SetUpVideo();
}

SDL_Surface* VideoOutput::CopyScreen()
{
    // Held over the conversion so that a frame end on the run-loop thread cannot write rows into
    // the picture halfway through the copy.
    LockGuard guard(lock);
    SDL_Surface* picture = presentation->Picture();
    if (!screen || !picture)
        return nullptr;
    // Only the depth is filled in. With all masks zero, SDL chooses its standard layout for 24
    // bits, with red in the highest byte of the pixel value.
    SDL_PixelFormat bgr = {};
    bgr.BitsPerPixel = 24;
    return SDL_ConvertSurface(picture, &bgr, SDL_SWSURFACE);
}

bool VideoOutput::SaveScreenshot(const char* path, std::string* error)
{
    // The copy belongs to this call alone, so the PNG is written without the lock and a slow disk
    // does not hold up the frames.
    SDL_Surface* copy = CopyScreen();
    if (!copy) {
        if (error)
            *error = "there is no screen to copy";
        return false;
    }
    bool ok = WritePng(path, copy, 0, 0, 640, 512, error);
    SDL_FreeSurface(copy);
    return ok;
}

void VideoOutput::FitWindow(int& width, int& height, int maxWidth, int maxHeight)
{
    width = std::max(width, static_cast<int>(MIN_WINDOW_WIDTH));
    height = std::max(height, static_cast<int>(MIN_WINDOW_HEIGHT));
    // Width and height are compared with the limits by cross-multiplying, in 64 bits so the
    // products cannot overflow. For 1280 x 1024 within 1888 x 984 the height is the tighter limit,
    // and the result is 1230 x 984.
    if (maxWidth <= 0 || maxHeight <= 0 || (width <= maxWidth && height <= maxHeight))
        return;
    // The smaller of the two ratios, in whole pixels.
    if (static_cast<int64_t>(maxWidth) * height <= static_cast<int64_t>(maxHeight) * width) {
        // The height is worked out before the width is overwritten, because the ratio needs the
        // old width; the other branch does the same the other way round.
        height = static_cast<int>(static_cast<int64_t>(height) * maxWidth / width);
        width = maxWidth;
    } else {
        width = static_cast<int>(static_cast<int64_t>(width) * maxHeight / height);
        height = maxHeight;
    }
    // Scaling can push a side below the minimum again: 1600 x 128 within 800 x 600 becomes 800 x
    // 64, and the height is raised back to 128. The minimum wins over both the shape and the
    // limit.
    width = std::max(width, static_cast<int>(MIN_WINDOW_WIDTH));
    height = std::max(height, static_cast<int>(MIN_WINDOW_HEIGHT));
}

void VideoOutput::SetWindowMode(int width, int height, int bitsPerPixel)
{
    FitWindow(width, height, workWidth, workHeight);
    windowWidth = width;
    windowHeight = height;
    windowBitsPerPixel = bitsPerPixel;
    // In full screen the values are only stored; they take effect when SetUpVideo next runs.
    if (videoReady && !fullScreen) {
        ReleaseVideo();
        SetUpVideo();
    }
}

void VideoOutput::SetWindowSize(int width, int height) { SetWindowMode(width, height, windowBitsPerPixel); }

void VideoOutput::BaseWindowSize(Settings::PictureAspect shape, int& width, int& height)
{
    width = shape == Settings::PictureAspect::Tv ? Presentation::TV_HEIGHT * 4 / 3 : Presentation::WIDTH;
    height = shape == Settings::PictureAspect::Tv ? Presentation::TV_HEIGHT : Presentation::HEIGHT;
}

int VideoOutput::BaseWindowWidth() const
{
    int width, height;
    BaseWindowSize(aspect, width, height);
    return width;
}

int VideoOutput::BaseWindowHeight() const
{
    int width, height;
    BaseWindowSize(aspect, width, height);
    return height;
}

void VideoOutput::SetPictureShape(Settings::PictureAspect nextAspect, Settings::PictureScaling nextScaling)
{
    if (nextAspect == aspect && nextScaling == scaling)
        return;
    int oldWidth, oldHeight, newWidth, newHeight;
    // Both base sizes are taken before the aspect is overwritten, as the old one is needed to tell
    // whether the window is at a whole multiple.
    BaseWindowSize(aspect, oldWidth, oldHeight);
    BaseWindowSize(nextAspect, newWidth, newHeight);
    aspect = nextAspect;
    scaling = nextScaling;
    {
        LockGuard guard(lock);
        presentation->SetShape(aspect, scaling);
    }
    // Going from 640 x 512 to 768 x 576, a 1280 x 1024 window gives 2 and becomes 1536 x 1152,
    // then is fitted to the work area. A 700 x 512 window gives 1 but is not 640 wide, so it
    // stays; one narrower than the base gives 0.
    const int times = windowWidth / oldWidth;
    if (times >= 1 && windowWidth == oldWidth * times && windowHeight == oldHeight * times) {
        int width = newWidth * times, height = newHeight * times;
        FitWindow(width, height, workWidth, workHeight);
        windowWidth = width;
        windowHeight = height;
    }
    // The picture is laid out again on the new (or the same) video mode.
    if (videoReady) {
        ReleaseVideo();
        SetUpVideo();
    }
}

bool VideoOutput::TryVideoMode(int width, int height, int bpp, uint32_t flags)
{
    logging::Write(logging::Category::Video, logging::Level::Detail, "Try for Mode %d %d %d 0x%x", width, height,
                   bpp, flags);
    // An overlay is tied to the surface it was created on, so it goes before SDL_SetVideoMode
    // replaces that surface.
    if (overlay) {
        presentation->DetachOverlay();
        SDL_FreeYUVOverlay(overlay);
        overlay = nullptr;
    }
    struct Attempt {
        int bpp;
        uint32_t flags;
    };
    // Tried from the most specific request to the plainest. The last entry asks for depth 0, so
    // SDL may use the current depth, and callers must read the real format from the screen.
    Attempt attempts[4];
    int count;
    if (bpp == 8) {
        attempts[0] = {8, flags | SDL_HWPALETTE | SDL_HWSURFACE};
        attempts[1] = {8, flags | SDL_HWSURFACE};
        attempts[2] = {8, flags | SDL_HWPALETTE};
        attempts[3] = {0, flags};
        count = 4;
    } else {
        attempts[0] = {bpp, flags | SDL_HWSURFACE};
        attempts[1] = {bpp, flags};
        attempts[2] = {0, flags};
        count = 3;
    }
    // Cleared because the loop runs until it is set. The old surface is not freed here: SDL owns
    // the video surface.
    screen = nullptr;
    for (int i = 0; i < count && !screen; ++i)
        screen = SDL_SetVideoMode(width, height, attempts[i].bpp, attempts[i].flags);
    if (!screen)
        return false;
    logging::Write(logging::Category::Video, logging::Level::Detail, "flags: %08x, Bpp:%d", screen->flags,
                   screen->format->BytesPerPixel);
    return true;
}

bool VideoOutput::TryOverlay(FrameFormat& format)
{
    const uint32_t kinds[3] = {SDL_UYVY_OVERLAY, SDL_YUY2_OVERLAY, SDL_YVYU_OVERLAY};
    for (uint32_t kind : kinds) {
        SDL_Overlay* o = SDL_CreateYUVOverlay(640, 256, kind, screen);
        // Only overlays done by the hardware are accepted, and only with room for 256 full rows. A
        // refused one is freed before the next kind is tried.
        if (o && o->hw_overlay && o->planes >= 1 && o->pitches[0] >= OVERLAY_ROW && o->h >= 256) {
            overlay = o;
            break;
        }
        if (o)
            SDL_FreeYUVOverlay(o);
    }
    if (!overlay)
        return false;
    format = {};
    format.yuv = true;
    format.bytesPerPixel = 2;
    // The positions are byte offsets within the four bytes that two neighbouring pixels share.
    // YUY2, for example, lies in memory as Y, U, Y, V.
    switch (overlay->format) {
    case SDL_YUY2_OVERLAY: format.y0Pos = 0, format.uPos = 1, format.y1Pos = 2, format.vPos = 3; break;
    case SDL_YVYU_OVERLAY: format.y0Pos = 0, format.vPos = 1, format.y1Pos = 2, format.uPos = 3; break;
    default: format.uPos = 0, format.y0Pos = 1, format.vPos = 2, format.y1Pos = 3; break;  // UYVY
    }
    return true;
}

void VideoOutput::SetUpVideo()
{
    if (videoReady)
        return;
    // The screen changes under CopyScreen's feet otherwise.
    LockGuard guard(lock);
    ReleaseVideo();
    FrameFormat format;
    if (overlayAllowed && fullScreen && TryVideoMode(1024, 768, 32, SDL_FULLSCREEN))
        TryOverlay(format);
    if (!overlay) {
        bool ok = false;
        // If the wanted kind of mode fails, the second pass tries the other one, and fullScreen
        // then tells what was really obtained. When both fail it has been flipped twice and is
        // back at its first value.
        for (int attempt = 0; attempt < 2 && !ok; ++attempt) {
            const bool full = fullScreen;
            // Full screen takes the window's depth too: at 8 bits the
            // interface's colours would go to the nearest of the palette.
            const int bpp = windowBitsPerPixel ? windowBitsPerPixel : desktopBytesPerPixel * 8;
            ok = TryVideoMode(full ? fullScreenWidth : windowWidth, full ? fullScreenHeight : windowHeight, bpp,
                              full ? SDL_FULLSCREEN : SDL_ANYFORMAT | SDL_RESIZABLE);
            // The picture is scaled to fit; full screen needs it whole.
            ok = ok && (full ? screen->w >= 640 && screen->h >= 512
                             : screen->w >= MIN_WINDOW_WIDTH && screen->h >= MIN_WINDOW_HEIGHT);
            if (!ok)
                fullScreen = !fullScreen;
        }
        ok = ok && presentation->Attach(screen);
        if (!ok) {
            screen = nullptr;
            presentation->Detach();
            // Nobody can see a picture: the frames go undrawn.
            display.SetDrawing(false);
            // Copied at once, because SDL keeps the message in a buffer of its own that later
            // calls may overwrite.
            const std::string why = SDL_GetError();
            logging::Write(logging::Category::Video, logging::Level::Detail, "No video mode: %s", why.c_str());
            machine.ReportFatal(FatalError::Display, why);
            return;
        }
        format = FormatOf(screen->format);
    }
    // The overlay's picture lies where the picture would on the screen.
    const SDL_Rect where = Presentation::FitPicture(screen->w, screen->h, aspect, scaling);
    overlayX = where.x, overlayY = where.y, overlayW = where.w, overlayH = where.h;
    if (overlay) {
        const int where[4] = {overlayX, overlayY, overlayW, overlayH};
        presentation->AttachOverlay(overlay, format.y0Pos, format.y1Pos, format.uPos, format.vPos, where);
        overlayLuma[0] = format.y0Pos, overlayLuma[1] = format.y1Pos;
    }
    videoReady = true;
    // Every line is drawn again at the next frame; the black rows of the new
    // buffer are not shown meanwhile, so a paused picture stays.
    display.SetFrameFormat(format);
    seenFrame = display.Frame().FrameNumber();
    ApplyPalette(display.Frame());
    // A new mode is taken to be visible; if the window is in fact hidden, the next FrameDone turns
    // the drawing off again.
    hidden = false;
    display.SetDrawing(true);
    ShowAgain();
}

void VideoOutput::ShowAgain()
{
    if (overlay) {
        if (SDL_LockYUVOverlay(overlay) == 0) {
            // Black: Y 16, U and V 128.
            for (int row = 0; row < overlay->h; ++row) {
                uint8_t* p = overlay->pixels[0] + row * overlay->pitches[0];
                for (int x = 0; x + 1 < overlay->w; x += 2) {
                    // Two pixels take four bytes, so the pair at x starts at byte 2 * x: the last
                    // pair of a 640-pixel row, x = 638, fills bytes 1276 to 1279.
                    uint8_t* group = p + 2 * x;
                    group[0] = group[1] = group[2] = group[3] = 128;
                    group[overlayLuma[0]] = group[overlayLuma[1]] = 16;
                }
            }
            SDL_UnlockYUVOverlay(overlay);
        }
    } else if (screen) {
        // The window is drawn again from the picture kept apart from it.
        LockGuard guard(lock);
        presentation->PresentAll();
    }
}

void VideoOutput::ReleaseVideo()
{
    if (overlay) {
        // The Presentation lets go of the overlay before it is freed, so that it is not left with
        // a dangling pointer. The screen pointer is kept, as SDL owns that surface.
        presentation->DetachOverlay();
        SDL_FreeYUVOverlay(overlay);
        overlay = nullptr;
    }
    videoReady = false;
}
