/*
 * Collects register writes while the processor runs and draws a whole frame at its end. Palette
 * writes and mode changes enter a ring stamped with their time, and ApplyNextEvent takes them out
 * in order, so renderMode and the colours trail gatherMode, the mode last announced. The screen
 * start bypasses the ring and goes into the gather list that names the words to read. Run counts
 * cycles, renders and prepares the next frame. Host colours depend on the frame format, so a
 * format or multiplex change goes through SetUpFormat, which rebuilds them and marks all lines
 * stale.
 */
#include "display/Display.h"

#include <cstdint>
#include <cstring>

#include "cpu/Cpu.h"
#include "machine/Log.h"
#include "machine/Machine.h"
#include "machine/Messages.h"
#include "machine/Settings.h"
#include "ula/Ula.h"

namespace {

// The logical colours a, b, c, d defined by each palette register pair.
constexpr int kPairColours[4][4] = {{0, 2, 8, 10}, {4, 6, 12, 14}, {5, 7, 13, 15}, {1, 3, 9, 11}};

uint32_t BitOf(uint8_t value, int n) { return (value >> n) & 1; }

}  // namespace

Display::Display(const Settings& settings)
{
    multiplexAllowed = settings.DisplayMultiplexed;
    // DecodePair later replaces entries 0-15 only; the others keep this identity mapping.
    for (int i = 0; i < 256; ++i)
        colourMap[i] = i;
    // Must come before SetUpFormat: with an overlay format the palette decoding there reads
    // yuvColour.
    ComputeYuvColours(yuvColour);
    SetUpFormat(ownerFormat);
}

Display::~Display() { tables.Free(); }

int Display::Attach(Machine* m, int i)
{
    machine = m;
    index = i;
    // Mask 0xFF0F leaves out address bits 4-7, in line with Write, which picks the register from
    // the low four bits.
    m->SetTraps(i, 0xFE02, 0xFF0F);
    m->SetTraps(i, 0xFE03, 0xFF0F);
    for (uint32_t r = 0x08; r <= 0x0F; ++r)
        m->SetTraps(i, 0xFE00 | r, 0xFF0F);
    time = frameStart = 0;
    writeIndex = readIndex = 0;
    ula = &m->GetUla();
    framePosition = FRAME_CYCLES;  // the first Run ends a frame
    logging::Write(logging::Category::Video, logging::Level::Detail, "Gathersource: %ld\nGathertarget: %ld",
                   static_cast<long>(reinterpret_cast<intptr_t>(lists.gatherSource)),
                   static_cast<long>(reinterpret_cast<intptr_t>(gatherTarget)));
    // The renderer reads the words of the displayed cycles only, and of
    // those the ones each line shows.
    m->GetCpu().SetGather(lists.gatherSource, gatherTarget, GatherList::TOP_CYCLES, 80, lists.lines);
    screenStart = listStart = builtStart = 0;
    // Clear comes before SetGatherFloor, which passes on the emptied list's lowestPage.
    lists.Clear();
    m->GetCpu().SetGatherFloor(lists.lowestPage);
    ++listBuilds;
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

bool Display::Notify(const Message&, uint32_t) { return false; }

// The frame end draws the frame.
uint32_t Display::Run(uint32_t cycles, uint8_t skipFrame)
{
    // At most one frame end is handled per call, so cycles must not span two. Cycles past the end
    // stay in framePosition: an overshoot of 100 makes the next frame end 100 cycles sooner.
    framePosition += cycles;
    time += cycles;
    if (framePosition >= FRAME_CYCLES) {
        machine->GetCpu().SetGather(lists.gatherSource, gatherTarget, GatherList::TOP_CYCLES, 80, lists.lines);
        // Rendering comes before the rebuild below because applying queued mode events during it
        // may change renderMode and set modeChanged.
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
    return FRAME_CYCLES - framePosition;
}

// Registers, palette and events.

void Display::WriteScreenStart(uint32_t reg, uint32_t t, uint8_t value)
{
    // Register 2 supplies bits 6-8 of the address and register 3 bits 9-14, each keeping the
    // other's part. With 0x00 in register 2 and 0x18 in register 3 the start is 0x18 << 9 =
    // 0x3000.
    if (reg == 2)
        screenStart = static_cast<uint16_t>((screenStart & 0x7E00) | ((value & 0xE0) << 1));
    else
        screenStart = static_cast<uint16_t>((screenStart & 0x01C0) | ((value & 0x3F) << 9));
    // Before the first displayed cycle the new start still counts for this frame; later writes
    // leave listStart alone until the frame end.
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
    // Equal indices mean an empty ring, so it holds QUEUE_SIZE - 1 events. When a write makes them
    // equal, the oldest event is given up, as the ring would otherwise look empty.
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
    // Modes of the same kind share a list layout, so only the event is needed. The comparison
    // needs the old gatherMode, which is therefore updated last.
    if (GatherList::Kind(mode) != GatherList::Kind(gatherMode))
        BuildGatherList(mode, t - frameStart);
    ula->SetContention(mode);
    gatherMode = static_cast<uint8_t>(mode);
}

// Needs an attached machine, and takes the start from listStart, so callers set that first. The
// floor must follow every build because lowestPage belongs to the new list.
void Display::BuildGatherList(int mode, uint32_t position)
{
    lists.Build(mode, position, listStart, multiplexed);
    machine->GetCpu().SetGatherFloor(lists.lowestPage);
    ++listBuilds;
}

// What the processor wrote into the target since the last frame joins what
// it wrote since the last drawn one.
void Display::TakeWordWrites()
{
    uint64_t written[CpuBus::WRITTEN_WORDS];
    if (!machine || !machine->GetCpu().TakeTargetWrites(written)) {
        wordsKnown = false;
        return;
    }
    // One bit per line, 64 to a word. OR keeps the marks of frames that were not drawn.
    for (uint32_t i = 0; i < GatherList::LINES / 64; ++i)
        wordsWritten[i] |= written[i];
}

void Display::MarkAllLinesStale()
{
    std::memset(lineState, LINE_STALE, sizeof lineState);
    settled = false;
}

uint32_t Display::ColourValue(uint32_t bits) const
{
    if (format.overlay)
        return yuvColour[bits & 7];
    // Palette bits are inverted: a set bit turns its colour off. 0 is white, 7 black, and 3 (green
    // and blue off) red.
    const uint8_t r = bits & 4 ? 0 : 255, g = bits & 2 ? 0 : 255, b = bits & 1 ? 0 : 255;
    return frame.Format().MapRgb(r, g, b);
}

void Display::DecodePair(int pair)
{
    // The even register gives all four blue bits and the green of the last two colours; the odd
    // one gives the rest. For pair 0 with e = 0x10 and o = 0x11, colour 0 gets 4 | 2 | 1 = 7,
    // black, and colour 2 gets 0, white.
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

// The caller must know that the ring is not empty: there is no check here, and readIndex would run
// past writeIndex.
void Display::ApplyNextEvent()
{
    const DisplayEvent e = queue[readIndex];
    readIndex = (readIndex + 1) % QUEUE_SIZE;
    if (e.kind == EVENT_MODE_CHANGE) {
        quietChecksumKnown = false;
        modeChanged = true;
        renderMode = e.value;
        slotMask = renderMode <= 3 ? 0xFFFFFFFFu : 0xFFFFFFFEu;
        tablesDirty = true;
        return;
    }
    const int r = e.reg & 7;
    // Rewriting the same value keeps the pixel tables and the checksum valid.
    if (paletteRegister[r] == e.value)
        return;
    quietChecksumKnown = false;
    paletteRegister[r] = e.value;
    // Mode 2 shows all sixteen colours, so a change in any pair affects its tables.
    if (renderMode == 2)
        tablesDirty = true;
    DecodePair(r / 2);
    // The two- and four-colour modes use only C0, C2, C8 and C10.
    if (r / 2 == 0)
        tablesDirty = true;
}

void Display::SetMultiplexRequested(bool requested)
{
    multiplexRequested = requested;
    SetMultiplexAllowed(multiplexAllowed);
}

void Display::SetMultiplexAllowed(bool allowed)
{
    multiplexAllowed = allowed;
    const bool mux = multiplexRequested && multiplexAllowed;
    // Only a change of the combined setting matters; a request while multiplexing is not allowed
    // is just remembered.
    if (mux == multiplexed)
        return;
    // Set before the two calls below: the list build and SetUpFormat's choice of pixel tables both
    // read it.
    multiplexed = mux;
    // The lists name data words or companion words: switch them over now.
    BuildGatherList(gatherMode, 0);
    // The colours start again from the owner's format, as on a new window.
    SetUpFormat(ownerFormat);
}

void Display::SetExtraPalette(const uint8_t* entries)
{
    if (!entries)
        return;
    // Four bytes per entry, red, green, blue and one ignored, so the caller supplies 1024 bytes.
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
    FrameColour colours[256];
    for (int i = 0; i < 256; ++i) {
        ExtraColour& c = extraPalette[i];
        c.host = format.overlay ? 0 : frame.Format().MapRgb(c.red, c.green, c.blue);
        RgbToYuv(c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.y, c.u, c.v);
        colours[i] = {c.red, c.green, c.blue};
    }
    // In a one-byte format this replaces the whole host palette, including entries 16-23 set by
    // SetUpFormat.
    if (!format.overlay && format.bytesPerPixel == 1)
        frame.SetPalette(colours, 0, 256);
    BuildPixelTables();
}

void Display::SetFrameFormat(const FrameFormat& f)
{
    // Kept so that a multiplex change can set the format up again from the owner's choice.
    ownerFormat = f;
    SetUpFormat(f);
}

void Display::SetUpFormat(const FrameFormat& f)
{
    frame.SetFormat(f);
    const FrameFormat& given = frame.Format();
    format = {};
    if (given.yuv) {
        format.overlay = true;
        format.bytesPerPixel = 2;
        format.tableShift = 3;
        format.bytesPer8Pixels = 16;
        format.y0Pos = given.y0Pos, format.uPos = given.uPos, format.y1Pos = given.y1Pos, format.vPos = given.vPos;
        // Black is luma 16 with chroma 128, and y0Pos ^ 1 is the chroma byte beside the first
        // luma. y0Pos 0 gives 0x8010, doubled to 0x80108010; y0Pos 1 gives 0x10801080.
        const uint32_t pair = 16u << (8 * format.y0Pos) | 128u << (8 * (format.y0Pos ^ 1));
        blankColour = pair | pair << 16;
    } else {
        const uint32_t bytes = given.bytesPerPixel;
        format.bytesPerPixel = bytes;
        format.bytesPer8Pixels = bytes * 8;
        // 1 << tableShift is the room for four pixels: 4, 8 or 16 bytes, with three-byte pixels
        // rounded up to 16.
        format.tableShift = bytes == 1 ? 2 : bytes == 2 ? 3 : 4;
        if (bytes == 1) {
            // The eight colours take entries 16-23 of the palette.
            FrameColour eight[8];
            for (int i = 0; i < 8; ++i)
                eight[i] = {uint8_t(i & 4 ? 0 : 255), uint8_t(i & 2 ? 0 : 255), uint8_t(i & 1 ? 0 : 255)};
            frame.SetPalette(eight, 16, 8);
        }
        blankColour = frame.Format().MapRgb(0, 0, 0);
    }
    // The order matters: the pixel tables need their memory and colours already decoded for the
    // new format.
    tables.Allocate(format);
    DecodePalette();
    if (multiplexed)
        ApplyExtraPalette();
    else
        BuildPixelTables();
    MarkAllLinesStale();
}

void Display::SetDrawing(bool on)
{
    // Only the change from off to on marks the lines, so repeated calls with true force no redraw.
    if (on && !drawing)
        MarkAllLinesStale();
    drawing = on;
}
