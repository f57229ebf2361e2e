#pragma once
#include <cstdint>

#include "display/FrameBuffer.h"
#include "display/GatherList.h"
#include "display/PixelTables.h"
#include "machine/Component.h"

class Settings;
class Ula;

// A palette write or a screen-mode change, stamped with the cycle it was made at.
struct DisplayEvent {
    uint32_t kind;  // EVENT_MODE_CHANGE or EVENT_PALETTE_WRITE
    uint8_t value;  // the new mode or the byte written
    uint8_t reg;    // palette register 0..7
    uint32_t time;
};

// The video output, component 2: the palette and screen-start registers,
// the gather lists the processor follows when it copies video memory, and
// the drawing of each frame into its FrameBuffer: 640 x 512 pixels (two rows
// per line) in the pixel format its owner chose, or 640 x 256 packed YUV.
// At each frame end, on the run-loop thread, the finished frame goes to the
// FrameSink its owner set (a window, a test); the Display itself knows no
// window. The ULA raises the two video interrupts.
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
    // The multiplexed display: asked for by a medium's state chunk, and
    // shown (the companion words) only while the DisplayMultiplexed setting
    // allows it.
    void SetMultiplexRequested(bool requested);
    bool MultiplexRequested() const { return multiplexRequested; }
    void SetMultiplexAllowed(bool allowed);
    bool Multiplexed() const { return multiplexed; }
    void SetExtraPalette(const uint8_t* entries);  // 256 x {red, green, blue, unused}

    // The picture. The owner chooses the buffer's pixel format (XRGB8888 by
    // default) and where finished frames go; with the run loop stopped.
    // A new format draws every line again.
    void SetFrameFormat(const FrameFormat& format);
    void SetFrameSink(FrameSink* sink) { frameSink = sink; }
    const FrameBuffer& Frame() const { return frame; }
    // Off while nobody can see the picture (a hidden window, no window):
    // frames are not drawn, but their changes take effect; on again, the
    // next frame draws every line.
    void SetDrawing(bool on);
    bool Drawing() const { return drawing; }
    // Automation: with drawEveryFrame the run loop's frame skipping is
    // ignored, so the last frame is drawn.
    void SetDrawEveryFrame(bool on) { drawEveryFrame = on; }

    // Inspection, for tests and diagnostics. Whoever takes the target may
    // write it: the next drawn frame compares every line.
    uint32_t* GatherTarget()
    {
        wordsKnown = false;
        return gatherTarget;
    }
    const GatherList& Lists() const { return lists; }
    uint16_t ScreenStart() const { return screenStart; }
    bool TablesDirty() const { return tablesDirty; }
    uint32_t PendingEvents() const { return (writeIndex - readIndex) % QUEUE_SIZE; }
    uint32_t LineHash(int line) const { return lineHash[line]; }
    int LinesDrawnLastFrame() const { return linesDrawn; }
    // Lines whose words the last drawn frame compared with those drawn.
    int LinesComparedLastFrame() const { return linesCompared; }
    uint32_t TableBuilds() const { return tableBuilds; }
    uint32_t LogicalColour(int n) const { return colourMap[n]; }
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
    // The pixel tables and colours for the buffer's format (Display.cpp).
    void SetUpFormat(const FrameFormat& format);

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
    bool QueueChangesNothing() const;
    uint32_t LineChecksum();
    uint32_t QuietChecksum() const;
    void TakeWordWrites();
    bool SameBytesAsDrawn(uint32_t line, uint32_t k);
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

    // The picture and its format.
    FrameBuffer frame;
    FrameFormat ownerFormat;  // as the owner gave it, palette and all
    FrameSink* frameSink = nullptr;
    bool multiplexed = false;  // shown: asked for and allowed
    bool multiplexRequested = false;
    bool multiplexAllowed = true;
    bool drawing = true;
    bool drawEveryFrame = false;
    PixelFormat format;
    uint32_t blankColour = 0;
    uint32_t yuvColour[8] = {};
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
    // registers and changes within the line. A new picture (a new format,
    // drawing on again, a new extra palette) makes every line stale.
    enum LineState : uint8_t { LINE_STALE, LINE_PICTURE, LINE_BLANK };
    uint32_t lineHash[GatherList::LINES] = {};
    uint8_t lineState[GatherList::LINES] = {};
    uint32_t lineWords[GatherList::LINES][80] = {};
    uint32_t shownMask[GatherList::LINES][80] = {};  // per slot, the bits of its word it shows
    uint32_t listBuilds = 0, maskBuilds = ~0u;       // masks follow the list of build listBuilds
    bool lineChanged[GatherList::LINES] = {};
    // Which lines' gathered words may differ from those of the last drawn
    // frame, as the processor tells of its writes into the target: the
    // others need no comparison. Not known (every line compared) after a
    // frame the processor cannot tell of, a new mask, or the target handed out.
    uint64_t wordsWritten[GatherList::LINES / 64] = {};
    bool wordsKnown = false;
    // The checksum of a line with no change within it, while the mode and
    // palette registers stay.
    uint32_t quietChecksum = 0;
    bool quietChecksumKnown = false;
    // The last drawn frame was quiet and left every line drawn from the
    // lists of build settledBuilds with the quiet checksum settledChecksum.
    bool settled = false;
    uint32_t settledBuilds = 0, settledChecksum = 0;
    int linesDrawn = 0;
    int linesCompared = 0;
    uint32_t tableBuilds = 0;  // how often the pixel tables were built
};
