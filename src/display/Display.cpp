#include "display/Display.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "cpu/Cpu.h"
#include "display/PngWriter.h"
#include "machine/Diagnostics.h"
#include "machine/Machine.h"
#include "machine/Messages.h"
#include "machine/Settings.h"
#include "ula/Ula.h"

namespace {

constexpr uint32_t HALF_FRAME = FRAME_CYCLES / 2;  // 19968: displayed line 100

// The logical colours a, b, c, d defined by each palette register pair.
constexpr int kPairColours[4][4] = {{0, 2, 8, 10}, {4, 6, 12, 14}, {5, 7, 13, 15}, {1, 3, 9, 11}};

uint32_t BitOf(uint8_t value, int n) { return (value >> n) & 1; }

// Holds the display lock for a scope (SDL's mutexes may be taken again by
// the thread that holds them).
class LockGuard {
public:
    explicit LockGuard(SDL_mutex* m) : mutex(m) { SDL_mutexP(mutex); }
    ~LockGuard() { SDL_mutexV(mutex); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    SDL_mutex* mutex;
};

}  // namespace

Display::Display(const Settings& settings)
{
    const SDL_VideoInfo* info = SDL_GetVideoInfo();
    desktopBytesPerPixel = info && info->vfmt ? info->vfmt->BytesPerPixel : 0;
    // Before the first video mode this is the desktop's size: full screen
    // uses all of it (at least 640 x 512, else 800 x 600).
    if (info && info->current_w >= 640 && info->current_h >= 512) {
        fullScreenWidth = info->current_w;
        fullScreenHeight = info->current_h;
    }
    // (Only before the first video mode is it the desktop's size.)
    if (info && !SDL_GetVideoSurface() && info->current_w > WORK_AREA_MARGIN_X && info->current_h > WORK_AREA_MARGIN_Y) {
        workWidth = info->current_w - WORK_AREA_MARGIN_X;
        workHeight = info->current_h - WORK_AREA_MARGIN_Y;
    }
    SDL_WM_SetCaption("Ombrix", nullptr);
    overlayAllowed = settings.AllowOverlay;
    multiplexAllowed = settings.DisplayMultiplexed;
    videoFlags = settings.StartFullScreen ? SDL_FULLSCREEN : 0;
    for (int i = 0; i < 256; ++i)
        colourMap[i] = i;
    ComputeYuvColours(yuvColour);
    lock = SDL_CreateMutex();
    presentation = std::make_unique<Presentation>(lock);
}

Display::~Display()
{
    if (videoFlags & SDL_FULLSCREEN)
        ToggleFullScreen();
    if (overlay)
        SDL_FreeYUVOverlay(overlay);
    presentation.reset();
    if (lock)
        SDL_DestroyMutex(lock);
    tables.Free();
}

int Display::Attach(Machine* m, int i)
{
    machine = m;
    index = i;
    m->SetTraps(i, 0xFE02, 0xFF0F);
    m->SetTraps(i, 0xFE03, 0xFF0F);
    for (uint32_t r = 0x08; r <= 0x0F; ++r)
        m->SetTraps(i, 0xFE00 | r, 0xFF0F);
    time = frameStart = 0;
    writeIndex = readIndex = 0;
    ula = &m->GetUla();
    framePosition = FRAME_CYCLES;  // the first Run ends a frame
    diagnostics::Print("Gathersource: %ld\nGathertarget: %ld\n",
                     static_cast<long>(reinterpret_cast<intptr_t>(lists.gatherSource)),
                     static_cast<long>(reinterpret_cast<intptr_t>(gatherTarget)));
    // The renderer reads the words of the displayed cycles only, and of
    // those the ones each line shows.
    m->GetCpu().SetGather(lists.gatherSource, gatherTarget, GatherList::TOP_CYCLES, 80, lists.lines);
    screenStart = listStart = builtStart = 0;
    lists.Clear();
    m->GetCpu().SetGatherFloor(lists.lowestPage);
    ++listBuilds;
    SetUpVideo();
    return 1;
}

bool Display::Write(uint32_t address, uint32_t t, uint8_t value, uint32_t)
{
    uint32_t reg = address & 0xF;
    if (reg == 2 || reg == 3)
        WriteScreenStart(reg, t, value);
    else if (reg >= 8)
        QueueEvent(EVENT_PALETTE_WRITE, value, static_cast<uint8_t>(reg - 8), t);
    return false;
}

bool Display::Read(uint32_t address, uint32_t t, uint8_t& value, uint32_t& companion)
{
    // The registers are write-only: reads see the memory behind them.
    return machine->GetCpu().Read(address, t, value, companion);
}

bool Display::Notify(const Message& message, uint32_t)
{
    switch (message.kind) {
    case MSG_STOPPED: ReleaseVideo(); return true;
    case MSG_STARTING: SetUpVideo(); return true;
    default: return false;
    }
}

uint32_t Display::Run(uint32_t cycles, uint8_t skipFrame)
{
    bool active = ApplicationActive();
    if (!suspended && !active)
        SetSuspended(true);
    else if (suspended && active)
        SetSuspended(false);

    framePosition += cycles;
    time += cycles;
    if (framePosition == HALF_FRAME)
        ula->UpdateInterrupts(time, 0xFF, 0x08);  // real-time clock
    if (framePosition >= FRAME_CYCLES) {
        machine->GetCpu().SetGather(lists.gatherSource, gatherTarget, GatherList::TOP_CYCLES, 80, lists.lines);
        ula->UpdateInterrupts(time, 0xFF, 0x04);  // display end
        RenderFrame(skipFrame && !drawEveryFrame);
        if (builtStart != screenStart || modeChanged) {
            builtStart = listStart;
            BuildGatherList(renderMode, 0);
        }
        modeChanged = false;
        frameStart = time;
        listStart = screenStart;
        lists.rowPhase = 0;
        framePosition -= FRAME_CYCLES;
    }
    return framePosition < HALF_FRAME ? HALF_FRAME - framePosition : FRAME_CYCLES - framePosition;
}

// Registers, palette and events.

void Display::WriteScreenStart(uint32_t reg, uint32_t t, uint8_t value)
{
    if (reg == 2)
        screenStart = static_cast<uint16_t>((screenStart & 0x7E00) | ((value & 0xE0) << 1));
    else
        screenStart = static_cast<uint16_t>((screenStart & 0x01C0) | ((value & 0x3F) << 9));
    if (t - frameStart < GatherList::TOP_CYCLES) {
        listStart = screenStart;
        // The layout in force is the one last announced, which a mode change
        // earlier in this frame may already have switched.
        if (screenStart != builtStart)
            BuildGatherList(gatherMode, 0);
    }
}

void Display::QueueEvent(uint32_t kind, uint8_t value, uint8_t reg, uint32_t t)
{
    queue[writeIndex] = {kind, value, reg, t};
    writeIndex = (writeIndex + 1) % QUEUE_SIZE;
    if (writeIndex == readIndex)
        readIndex = (readIndex + 1) % QUEUE_SIZE;  // full: the oldest change is lost
}

void Display::SetScreenMode(uint32_t t, int mode)
{
    if (mode == gatherMode)
        return;
    QueueEvent(EVENT_MODE_CHANGE, static_cast<uint8_t>(mode), 0, t);
    if (GatherList::Kind(mode) != GatherList::Kind(gatherMode))
        BuildGatherList(mode, t - frameStart);
    ula->SetContention(mode);
    gatherMode = static_cast<uint8_t>(mode);
}

void Display::BuildGatherList(int mode, uint32_t position)
{
    lists.Build(mode, position, listStart, multiplexed);
    machine->GetCpu().SetGatherFloor(lists.lowestPage);
    ++listBuilds;
}

void Display::MarkAllLinesStale() { std::memset(lineState, LINE_STALE, sizeof lineState); }

uint32_t Display::ColourValue(uint32_t bits) const
{
    if (overlay)
        return yuvColour[bits & 7];
    if (!screen)
        return 0;
    return SDL_MapRGB(screen->format, bits & 4 ? 0 : 255, bits & 2 ? 0 : 255, bits & 1 ? 0 : 255);
}

void Display::DecodePair(int pair)
{
    const uint8_t e = paletteRegister[2 * pair], o = paletteRegister[2 * pair + 1];
    const uint32_t bits[4] = {
        BitOf(o, 0) << 2 | BitOf(o, 4) << 1 | BitOf(e, 4),
        BitOf(o, 1) << 2 | BitOf(o, 5) << 1 | BitOf(e, 5),
        BitOf(o, 2) << 2 | BitOf(e, 2) << 1 | BitOf(e, 6),
        BitOf(o, 3) << 2 | BitOf(e, 3) << 1 | BitOf(e, 7),
    };
    for (int i = 0; i < 4; ++i) {
        int n = kPairColours[pair][i];
        colourBits[n] = bits[i];
        colourMap[n] = ColourValue(bits[i]);
    }
}

void Display::DecodePalette()
{
    for (int pair = 0; pair < 4; ++pair)
        DecodePair(pair);
}

void Display::ApplyNextEvent()
{
    const DisplayEvent e = queue[readIndex];
    readIndex = (readIndex + 1) % QUEUE_SIZE;
    if (e.kind == EVENT_MODE_CHANGE) {
        modeChanged = true;
        renderMode = e.value;
        slotMask = renderMode <= 3 ? 0xFFFFFFFFu : 0xFFFFFFFEu;
        tablesDirty = true;
        return;
    }
    const int r = e.reg & 7;
    if (paletteRegister[r] == e.value)
        return;
    paletteRegister[r] = e.value;
    if (renderMode == 2)
        tablesDirty = true;
    DecodePair(r / 2);
    // The two- and four-colour modes use only C0, C2, C8 and C10.
    if (r / 2 == 0)
        tablesDirty = true;
}

uint32_t Display::GetDisplayFlags() const
{
    return ((videoFlags & SDL_FULLSCREEN) ? 1u : 0u) | (overlayAllowed ? 2u : 0u) | (multiplexRequested ? 4u : 0u);
}

void Display::SetMultiplexAllowed(bool allowed)
{
    multiplexAllowed = allowed;
    SetDisplayFlags(GetDisplayFlags());
}

void Display::SetDisplayFlags(uint32_t flags)
{
    bool changed = false;
    const bool allow = flags & 2, full = flags & 1;
    multiplexRequested = flags & 4;
    const bool mux = multiplexRequested && multiplexAllowed;
    if (allow != overlayAllowed) {
        overlayAllowed = allow;
        std::fprintf(stderr, "Overlay state changed\n");
        changed = true;
    }
    if (mux != multiplexed) {
        multiplexed = mux;
        changed = true;
        // The lists name data words or companion words: switch them over now.
        BuildGatherList(gatherMode, 0);
    }
    if (full != ((videoFlags & SDL_FULLSCREEN) != 0)) {
        videoFlags ^= SDL_FULLSCREEN;
        SDL_ShowCursor(full ? 0 : 1);
        ReleaseVideo();
        SetUpVideo();
    } else if (changed) {
        ReleaseVideo();
        SetUpVideo();
    }
}

void Display::SetExtraPalette(const uint8_t* entries)
{
    if (!entries)
        return;
    for (int i = 0; i < 256; ++i) {
        extraPalette[i].red = entries[4 * i];
        extraPalette[i].green = entries[4 * i + 1];
        extraPalette[i].blue = entries[4 * i + 2];
    }
    ApplyExtraPalette();
    // The line checks do not cover these colours: draw every line again.
    MarkAllLinesStale();
}

void Display::ApplyExtraPalette()
{
    SDL_Color colours[256];
    for (int i = 0; i < 256; ++i) {
        ExtraColour& c = extraPalette[i];
        c.host = screen ? SDL_MapRGB(screen->format, c.red, c.green, c.blue) : 0;
        RgbToYuv(c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.y, c.u, c.v);
        colours[i] = {c.red, c.green, c.blue, 0};
    }
    if (!overlay && screen && screen->format->BitsPerPixel == 8)
        presentation->SetColors(colours, 0, 256);
    BuildPixelTables();
}

void Display::ToggleFullScreen()
{
    ReleaseVideo();
    videoFlags ^= SDL_FULLSCREEN;
    SDL_ShowCursor((videoFlags & SDL_FULLSCREEN) ? 0 : 1);
    SetUpVideo();
}

SDL_Surface* Display::CopyScreen()
{
    LockGuard guard(lock);
    SDL_Surface* picture = presentation->Picture();
    if (!screen || !picture)
        return nullptr;
    SDL_PixelFormat bgr = {};
    bgr.BitsPerPixel = 24;
    return SDL_ConvertSurface(picture, &bgr, SDL_SWSURFACE);
}

bool Display::SaveScreenshot(const char* path, std::string* error)
{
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

void Display::FitWindow(int& width, int& height, int maxWidth, int maxHeight)
{
    width = std::max(width, static_cast<int>(MIN_WINDOW_WIDTH));
    height = std::max(height, static_cast<int>(MIN_WINDOW_HEIGHT));
    if (maxWidth <= 0 || maxHeight <= 0 || (width <= maxWidth && height <= maxHeight))
        return;
    // The smaller of the two ratios, in whole pixels.
    if (static_cast<int64_t>(maxWidth) * height <= static_cast<int64_t>(maxHeight) * width) {
        height = static_cast<int>(static_cast<int64_t>(height) * maxWidth / width);
        width = maxWidth;
    } else {
        width = static_cast<int>(static_cast<int64_t>(width) * maxHeight / height);
        height = maxHeight;
    }
    width = std::max(width, static_cast<int>(MIN_WINDOW_WIDTH));
    height = std::max(height, static_cast<int>(MIN_WINDOW_HEIGHT));
}

void Display::SetWindowMode(int width, int height, int bitsPerPixel)
{
    FitWindow(width, height, workWidth, workHeight);
    windowWidth = width;
    windowHeight = height;
    windowBitsPerPixel = bitsPerPixel;
    if (videoReady && !(videoFlags & SDL_FULLSCREEN)) {
        ReleaseVideo();
        SetUpVideo();
    }
}

void Display::SetWindowSize(int width, int height) { SetWindowMode(width, height, windowBitsPerPixel); }

// Video set-up.

bool Display::ApplicationActive()
{
    // Without a window system (the dummy driver, or no video at all) there
    // is no other application to give way to: always draw.
    char name[32];
    if (!SDL_VideoDriverName(name, sizeof name) || std::strcmp(name, "dummy") == 0)
        return true;
    return (SDL_GetAppState() & SDL_APPACTIVE) != 0;
}

bool Display::TryVideoMode(int width, int height, int bpp, uint32_t flags)
{
    diagnostics::Print("Try for Mode %d %d %d 0x%x\n", width, height, bpp, flags);
    if (overlay) {
        presentation->DetachOverlay();
        SDL_FreeYUVOverlay(overlay);
        overlay = nullptr;
    }
    struct Attempt {
        int bpp;
        uint32_t flags;
    };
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
    screen = nullptr;
    for (int i = 0; i < count && !screen; ++i)
        screen = SDL_SetVideoMode(width, height, attempts[i].bpp, attempts[i].flags);
    if (!screen)
        return false;
    diagnostics::Print("flags: %08x, Bpp:%d\n", screen->flags, screen->format->BytesPerPixel);
    return true;
}

bool Display::TryOverlay()
{
    const uint32_t kinds[3] = {SDL_UYVY_OVERLAY, SDL_YUY2_OVERLAY, SDL_YVYU_OVERLAY};
    for (uint32_t kind : kinds) {
        SDL_Overlay* o = SDL_CreateYUVOverlay(640, 256, kind, screen);
        if (o && o->hw_overlay && o->planes >= 1 && o->pitches[0] >= 1280 && o->h >= 256) {
            overlay = o;
            break;
        }
        if (o)
            SDL_FreeYUVOverlay(o);
    }
    if (!overlay)
        return false;
    format = {};
    format.overlay = true;
    format.bytesPerPixel = 2;
    format.tableShift = 3;
    format.bytesPer8Pixels = 16;
    switch (overlay->format) {
    case SDL_YUY2_OVERLAY: format.y0Pos = 0, format.uPos = 1, format.y1Pos = 2, format.vPos = 3; break;
    case SDL_YVYU_OVERLAY: format.y0Pos = 0, format.vPos = 1, format.y1Pos = 2, format.uPos = 3; break;
    default: format.uPos = 0, format.y0Pos = 1, format.vPos = 2, format.y1Pos = 3; break;  // UYVY
    }
    uint32_t pair = 16u << (8 * format.y0Pos) | 128u << (8 * (format.y0Pos ^ 1));
    blankColour = pair | pair << 16;
    return true;
}

void Display::SetUpVideo()
{
    if (videoReady || !machine)
        return;
    // The screen changes under CopyScreen's feet otherwise.
    LockGuard guard(lock);
    ReleaseVideo();
    if (overlayAllowed && (videoFlags & SDL_FULLSCREEN) && TryVideoMode(1024, 768, 32, videoFlags))
        TryOverlay();
    if (!overlay) {
        bool ok = false;
        for (int attempt = 0; attempt < 2 && !ok; ++attempt) {
            const bool full = videoFlags & SDL_FULLSCREEN;
            int bpp = full ? 8 : windowBitsPerPixel ? windowBitsPerPixel : desktopBytesPerPixel * 8;
            ok = TryVideoMode(full ? fullScreenWidth : windowWidth, full ? fullScreenHeight : windowHeight, bpp,
                              videoFlags | (full ? 0 : SDL_ANYFORMAT | SDL_RESIZABLE));
            // The picture is scaled to fit; full screen needs it whole.
            ok = ok && (full ? screen->w >= 640 && screen->h >= 512
                             : screen->w >= MIN_WINDOW_WIDTH && screen->h >= MIN_WINDOW_HEIGHT);
            if (!ok)
                videoFlags ^= SDL_FULLSCREEN;
        }
        ok = ok && presentation->Attach(screen);
        if (!ok) {
            screen = nullptr;
            presentation->Detach();
            machine->ReportFatal(FatalError::Display, "");
            return;
        }
        const uint32_t bytes = screen->format->BytesPerPixel;
        format = {};
        format.bytesPerPixel = bytes;
        format.bytesPer8Pixels = bytes * 8;
        format.tableShift = bytes == 1 ? 2 : bytes == 2 ? 3 : 4;
        if (bytes == 1) {
            SDL_Color eight[8];
            for (int i = 0; i < 8; ++i) {
                Uint8 r = i & 4 ? 0 : 255, g = i & 2 ? 0 : 255, b = i & 1 ? 0 : 255;
                eight[i] = {r, g, b, 0};
            }
            presentation->SetColors(eight, 16, 8);
        }
        blankColour = SDL_MapRGB(screen->format, 0, 0, 0);
    }
    tables.Allocate(format);
    overlayH = static_cast<uint16_t>(screen->h);
    overlayW = static_cast<uint16_t>(screen->w * 45 / 52);
    overlayY = 0;
    overlayX = static_cast<int16_t>(screen->w / 2 - overlayW / 2);
    if (overlay) {
        const int where[4] = {overlayX, overlayY, overlayW, overlayH};
        presentation->AttachOverlay(overlay, format.y0Pos, format.y1Pos, format.uPos, format.vPos, where);
    }

    videoReady = true;
    SetSuspended(false);
    DecodePalette();
    if (multiplexed)
        ApplyExtraPalette();
    else
        BuildPixelTables();
}

void Display::ReleaseVideo()
{
    if (overlay) {
        presentation->DetachOverlay();
        SDL_FreeYUVOverlay(overlay);
        overlay = nullptr;
    }
    tables.Free();
    videoReady = false;
}

void Display::SetSuspended(bool flag)
{
    suspended = flag;
    if (flag)
        return;
    SetUpVideo();
    if (overlay) {
        if (SDL_LockYUVOverlay(overlay) == 0) {
            for (int row = 0; row < overlay->h; ++row) {
                uint8_t* p = overlay->pixels[0] + row * overlay->pitches[0];
                for (int x = 0; x < overlay->w / 2; ++x)
                    std::memcpy(p + 4 * x, &blankColour, 4);
            }
            SDL_UnlockYUVOverlay(overlay);
        }
    } else if (screen) {
        // The window is drawn again from the picture kept apart from it.
        LockGuard guard(lock);
        presentation->PresentAll();
    }
    MarkAllLinesStale();
}
