#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "display/GatherList.h"
#include "display/PixelTables.h"
#include "display/Presentation.h"
#include "machine/Component.h"

class Settings;
class Ula;
struct SDL_Surface;
struct SDL_Overlay;
struct SDL_mutex;

// A palette write or a screen-mode change, stamped with the cycle it was made at.
struct DisplayEvent {
    uint32_t kind;  // EVENT_MODE_CHANGE or EVENT_PALETTE_WRITE
    uint8_t value;  // the new mode or the byte written
    uint8_t reg;    // palette register 0..7
    uint32_t time;
};

// The video output, component 2: the palette and screen-start registers,
// the gather lists the processor follows when it copies video memory, the
// two video interrupts, and the drawing of each frame into the 640 x 512
// picture (two rows per line) that the Presentation shows in the window, or
// into a 640 x 256 YUV overlay.
class Display final : public Component {
public:
    static constexpr uint32_t EVENT_MODE_CHANGE = 0;
    static constexpr uint32_t EVENT_PALETTE_WRITE = 1;
    static constexpr uint32_t QUEUE_SIZE = 16384;

    explicit Display(const Settings& settings);
    ~Display() override;
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    int Attach(Machine* machine, int index) override;
    bool Write(uint32_t address, uint32_t time, uint8_t value, uint32_t companion) override;
    bool Read(uint32_t address, uint32_t time, uint8_t& value, uint32_t& companion) override;
    bool Notify(const Message& message, uint32_t time) override;
    uint32_t Run(uint32_t cycles, uint8_t skipFrame) override;

    void SetScreenMode(uint32_t time, int mode);
    // Bit 0 full screen, 1 overlay allowed, 2 multiplexed display asked for
    // (by a medium's state chunk). The display shows the companion words
    // only while it is asked for and the DisplayMultiplexed setting allows it.
    uint32_t GetDisplayFlags() const;
    void SetDisplayFlags(uint32_t flags);
    void SetMultiplexAllowed(bool allowed);
    bool Multiplexed() const { return multiplexed; }
    void SetExtraPalette(const uint8_t* entries);  // 256 x {red, green, blue, unused}
    void ToggleFullScreen();
    SDL_Surface* CopyScreen();  // a 24-bit copy of the picture; the caller frees it
    // The window's picture and the interface's layer over it.
    Presentation& GetPresentation() { return *presentation; }

    // Automation. A screenshot is the 640 x 512 picture of the last drawn
    // frame, as CopyScreen takes it, written as PNG. With drawEveryFrame
    // the run loop's frame skipping is ignored, so the last frame is drawn.
    bool SaveScreenshot(const char* path, std::string* error = nullptr);
    void SetDrawEveryFrame(bool on) { drawEveryFrame = on; }
    // The window's size and depth (0: the desktop's); tests use it to reach
    // every surface depth. Re-creates the video output when it exists.
    void SetWindowMode(int width, int height, int bitsPerPixel);
    // The window's size (the picture scales to fit it, its shape kept); at
    // least MIN_WINDOW_WIDTH x MIN_WINDOW_HEIGHT. Like ToggleFullScreen, call
    // it with the run loop stopped. In full screen it is the size to come back to.
    void SetWindowSize(int width, int height);
    int WindowWidth() const { return windowWidth; }
    int WindowHeight() const { return windowHeight; }
    static constexpr int MIN_WINDOW_WIDTH = 160, MIN_WINDOW_HEIGHT = 128;
    // A window never outgrows the screen's work area: the desktop less
    // WORK_AREA_MARGIN_X across (window borders) and WORK_AREA_MARGIN_Y down
    // (panels, the title bar). A larger size is scaled down, its shape kept.
    static constexpr int WORK_AREA_MARGIN_X = 32, WORK_AREA_MARGIN_Y = 96;
    // The size a window of width x height gets within a work area of
    // maxWidth x maxHeight (0: no limit).
    static void FitWindow(int& width, int& height, int maxWidth, int maxHeight);
    // The work area, from the desktop's size at construction (0 x 0 when
    // the video driver did not tell); tests set their own.
    void SetWorkArea(int width, int height) { workWidth = width, workHeight = height; }

    // Inspection, for tests and diagnostics.
    uint32_t* GatherTarget() { return gatherTarget; }
    const GatherList& Lists() const { return lists; }
    uint16_t ScreenStart() const { return screenStart; }
    bool TablesDirty() const { return tablesDirty; }
    uint32_t PendingEvents() const { return (writeIndex - readIndex) % QUEUE_SIZE; }
    uint32_t LineHash(int line) const { return lineHash[line]; }
    int LinesDrawnLastFrame() const { return linesDrawn; }
    uint32_t TableBuilds() const { return tableBuilds; }
    uint32_t LogicalColour(int n) const { return colourMap[n]; }
    SDL_Surface* Screen() const { return screen; }
    SDL_Overlay* Overlay() const { return overlay; }
    const uint32_t* YuvColours() const { return yuvColour; }

    // Register state for snapshots: the value last written to palette
    // register n (0..7), counting writes still queued for the renderer, and
    // the extra palette as SetExtraPalette takes it.
    uint8_t PaletteRegister(int n) const
    {
        uint8_t value = paletteRegister[n & 7];
        for (uint32_t i = readIndex; i != writeIndex; i = (i + 1) % QUEUE_SIZE)
            if (queue[i].kind == EVENT_PALETTE_WRITE && queue[i].reg == (n & 7))
                value = queue[i].value;
        return value;
    }
    void GetExtraPalette(uint8_t* entries) const
    {
        for (int i = 0; i < 256; i++) {
            entries[4 * i] = extraPalette[i].red;
            entries[4 * i + 1] = extraPalette[i].green;
            entries[4 * i + 2] = extraPalette[i].blue;
            entries[4 * i + 3] = 0;
        }
    }

private:
    // Video set-up (Display.cpp).
    bool TryVideoMode(int width, int height, int bpp, uint32_t flags);
    bool TryOverlay();
    void SetUpVideo();
    void ReleaseVideo();
    void SetSuspended(bool flag);
    static bool ApplicationActive();

    // Registers, palette and events (Display.cpp).
    void WriteScreenStart(uint32_t address, uint32_t time, uint8_t value);
    void QueueEvent(uint32_t kind, uint8_t value, uint8_t reg, uint32_t time);
    void DecodePalette();
    void DecodePair(int pair);
    uint32_t ColourValue(uint32_t bits) const;  // bits: red 4, green 2, blue 1, set = off
    void ApplyNextEvent();
    void ApplyExtraPalette();  // derives host and YUV values from the stored RGB
    void BuildGatherList(int mode, uint32_t position);

    // Rendering (DisplayRender.cpp).
    void RenderFrame(bool skip);
    void BuildPixelTables();
    void RebuildTablesIfDirty();
    void ApplyEventsBefore(uint32_t limit);
    uint32_t LineChecksum() const;
    bool SameBytesAsDrawn(uint32_t line, uint32_t k) const;
    void BuildShownMasks();
    void MarkAllLinesStale();
    uint8_t SlotByte(uint32_t slot) const;
    uint32_t SlotWord(uint32_t slot) const;
    void DrawSlots(uint8_t* dst, uint32_t pitch, uint32_t slot, uint32_t count, uint32_t& half);
    template <uint32_t BYTES>
    void DrawNormal(uint8_t* dst, uint32_t pitch, uint32_t slot, uint32_t count, uint32_t& half);
    void DrawMultiplexed(uint8_t* dst, uint32_t pitch, uint32_t slot, uint32_t count);
    void FillLine(uint8_t* dst, uint32_t pitch);

    Machine* machine = nullptr;
    int index = 0;
    Ula* ula = nullptr;

    // Video output.
    SDL_Surface* screen = nullptr;
    SDL_Overlay* overlay = nullptr;
    uint32_t videoFlags = 0;
    bool overlayAllowed = false;
    bool multiplexed = false;  // shown: asked for and allowed
    bool multiplexRequested = false;
    bool multiplexAllowed = true;
    bool videoReady = false;
    bool suspended = false;
    bool drawEveryFrame = false;
    int desktopBytesPerPixel = 0;
    int windowWidth = 640, windowHeight = 512, windowBitsPerPixel = 0;
    int fullScreenWidth = 800, fullScreenHeight = 600;
    int workWidth = 0, workHeight = 0;
    int16_t overlayX = 0, overlayY = 0;
    uint16_t overlayW = 0, overlayH = 0;
    PixelFormat format;
    uint32_t blankColour = 0;
    uint32_t yuvColour[8] = {};
    SDL_mutex* lock = nullptr;
    std::unique_ptr<Presentation> presentation;
    PixelTables tables;

    // Frame timing.
    uint32_t framePosition = 0;
    uint32_t time = 0;
    uint32_t frameStart = 0;  // the render position while drawing

    // Gather lists and the target the processor fills.
    GatherList lists;
    uint32_t gatherTarget[FRAME_CYCLES] = {};

    // Screen start.
    uint16_t screenStart = 0, listStart = 0, builtStart = 0;

    // Event queue.
    DisplayEvent queue[QUEUE_SIZE] = {};
    uint32_t writeIndex = 0, readIndex = 0;

    // Palette and mode state.
    uint8_t paletteRegister[8] = {};
    uint32_t colourBits[16] = {};  // each logical colour's red/green/blue bits as stored
    uint32_t colourMap[256] = {};
    uint8_t renderMode = 0;
    uint32_t slotMask = 0xFFFFFFFF;
    uint8_t gatherMode = 0;
    bool tablesDirty = false;
    bool modeChanged = false;
    struct ExtraColour {
        uint8_t red, green, blue;
        uint32_t host;
        uint8_t y, u, v;
    };
    ExtraColour extraPalette[256] = {};

    // Per displayed line, what it was last drawn from. A line is drawn again
    // unless it shows the same bytes (the gathered words under the mask of
    // the bytes its slots show) with the same checksum of mode, palette
    // registers and changes within the line. A new picture (video set up
    // again, a new extra palette) makes every line stale.
    enum LineState : uint8_t { LINE_STALE, LINE_PICTURE, LINE_BLANK };
    uint32_t lineHash[GatherList::LINES] = {};
    uint8_t lineState[GatherList::LINES] = {};
    uint32_t lineWords[GatherList::LINES][80] = {};
    uint32_t shownMask[GatherList::LINES][80] = {};  // per slot, the bits of its word it shows
    uint32_t listBuilds = 0, maskBuilds = ~0u;       // masks follow the list of build listBuilds
    bool lineChanged[GatherList::LINES] = {};
    int linesDrawn = 0;
    uint32_t tableBuilds = 0;  // how often the pixel tables were built
};
