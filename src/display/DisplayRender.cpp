// Drawing a gathered frame: palette and mode changes applied at the slot
// where they were made; a line is drawn only when what it shows has changed.
#include <cstring>

#include "display/Display.h"

namespace {

// The most-significant-bit-first CRC-32 table.
const uint32_t* CrcTable()
{
    static const struct Table {
        uint32_t entry[256];
        Table()
        {
            // Entry i is what a top byte of i leaves behind after eight shifts. For i = 1, seven
            // shifts bring the bit to the top and the eighth drops it, leaving 0x04C11DB7.
            for (uint32_t i = 0; i < 256; ++i) {
                uint32_t c = i << 24;
                for (int k = 0; k < 8; ++k)
                    c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
                entry[i] = c;
            }
        }
    } table;
    return table.entry;
}

inline void Feed(uint32_t& c, const uint32_t* table, uint32_t x)
{
    // The new byte enters at the low end, and the byte pushed out at the top picks the table
    // entry. Only the low eight bits of x count, which lets LineChecksum pass shifted words
    // without masking them.
    c = ((c << 8) | (x & 0xFF)) ^ table[c >> 24];
}

// A companion word's nibbles rearranged so that each byte holds the nibbles
// of one pixel: modes 1 and 5 pair a pixel's two bits, mode 2 its four.
uint32_t ReorderNibbles(uint32_t w, int mode)
{
    // For each output nibble, most significant first, the source nibble.
    static constexpr int kFourColour[8] = {7, 3, 6, 2, 5, 1, 4, 0};
    static constexpr int kSixteenColour[8] = {7, 5, 3, 1, 6, 4, 2, 0};
    const int* order;
    if (mode == 1 || mode == 5)
        order = kFourColour;
    else if (mode == 2)
        order = kSixteenColour;
    else
        return w;
    // With w = 0x76543210, modes 1 and 5 give 0x73625140 and mode 2 gives 0x75316420.
    uint32_t out = 0;
    for (int i = 0; i < 8; ++i)
        out = out << 4 | ((w >> (4 * order[i])) & 0xF);
    return out;
}

}  // namespace

void Display::ApplyEventsBefore(uint32_t limit)
{
    // The unsigned difference stays right when the 32-bit cycle count wraps. The limit itself is
    // excluded: with frameStart 1000 and limit 128, a change at 1127 is applied and one at 1128
    // stays queued.
    while (readIndex != writeIndex && queue[readIndex].time - frameStart < limit)
        ApplyNextEvent();
}

// Whether the frame's queued changes change nothing drawn: palette writes of
// what the registers hold already (a program setting its colours at every
// frame), none within a line's displayed cycles, where it would count in
// the line's checksum.
bool Display::QueueChangesNothing() const
{
    for (uint32_t i = readIndex; i != writeIndex; i = (i + 1) % QUEUE_SIZE) {
        const DisplayEvent& e = queue[i];
        const uint32_t d = e.time - frameStart - GatherList::TOP_CYCLES;
        if (e.kind != EVENT_PALETTE_WRITE || e.value != paletteRegister[e.reg & 7] ||
            (d < GatherList::LINES * 128 && d % 128 < 80))
            return false;
    }
    return true;
}

void Display::RebuildTablesIfDirty()
{
    // However many changes were applied since the last call, the tables are built at most once.
    if (tablesDirty) {
        BuildPixelTables();
        tablesDirty = false;
    }
}

void Display::BuildPixelTables()
{
    if (!tables.Ready())
        return;
    ++tableBuilds;
    if (!multiplexed) {
        tables.BuildNormal(renderMode, colourMap);
        return;
    }
    const bool overlay = format.overlay;
    uint32_t colours[256];
    if (!overlay && format.bytesPerPixel == 1) {
        // The screen palette holds the extra palette beyond the logical colours.
        for (int n = 0; n < 256; ++n)
            colours[n] = colourMap[n];
    } else {
        // The mode's own colours take the first entries.
        static constexpr int kTwo[2] = {0, 8}, kFour[4] = {0, 2, 8, 10};
        int count = renderMode == 2 ? 16 : (renderMode == 1 || renderMode == 5) ? 4 : 2;
        for (int n = 0; n < count; ++n) {
            int logical = count == 16 ? n : count == 4 ? kFour[n] : kTwo[n];
            ExtraColour& e = extraPalette[n];
            e.host = colourMap[logical];
            if (overlay) {
                e.y = static_cast<uint8_t>(colourMap[logical] >> 16);
                e.v = static_cast<uint8_t>(colourMap[logical] >> 8);
                e.u = static_cast<uint8_t>(colourMap[logical]);
            }
        }
        for (int n = 0; n < 256; ++n) {
            const ExtraColour& e = extraPalette[n];
            colours[n] = overlay ? uint32_t(e.y) << 16 | uint32_t(e.v) << 8 | e.u : e.host;
        }
    }
    tables.BuildMultiplexed(renderMode, colours);
}

uint8_t Display::SlotByte(uint32_t slot) const
{
    // When the mask clears bit 0, both cycles of a two-cycle byte use the even slot, the only one
    // whose rawAddress the list build writes. The low two address bits pick the byte: address
    // 0x3002 and word 0x44332211 give 0x33.
    uint32_t i = slot & slotMask;
    return static_cast<uint8_t>(gatherTarget[i] >> (8 * (lists.rawAddress[i] & 3)));
}

// The checksum of what a line shows besides its bytes: the mode, the
// palette registers it uses and the changes within its displayed cycles.
// Most lines have no change within them: theirs is the same for every line
// until the mode or a palette register changes, and is worked out once.
uint32_t Display::LineChecksum()
{
    if (readIndex == writeIndex || queue[readIndex].time - frameStart >= 80) {
        if (!quietChecksumKnown) {
            quietChecksum = QuietChecksum();
            quietChecksumKnown = true;
        }
        return quietChecksum;
    }
    return QuietChecksum();
}

uint32_t Display::QuietChecksum() const
{
    const uint32_t* table = CrcTable();
    uint32_t c = 0xFFFFFFFF;
    Feed(c, table, renderMode);
    if (renderMode == 2) {
        for (int r = 7; r >= 0; --r)
            Feed(c, table, paletteRegister[r]);
    } else {
        Feed(c, table, paletteRegister[0]);
        Feed(c, table, paletteRegister[1]);
    }
    // The queue is in time order.
    for (uint32_t i = readIndex; i != writeIndex; i = (i + 1) % QUEUE_SIZE) {
        uint32_t d = queue[i].time - frameStart;
        if (d >= 80)
            break;
        Feed(c, table, d);
        Feed(c, table, queue[i].value);
        Feed(c, table, queue[i].reg);
        Feed(c, table, queue[i].kind);
    }
    return c;
}

// The bits of each slot's gathered word that the slot shows: one byte in
// normal display (chosen by the low bits of its address), the whole
// companion word in multiplexed display. In modes 4-6 both slots of a byte
// show the first slot's word, whose mask covers it. Where a new list shows
// another byte of the word, the byte drawn moves to that place in the
// drawn word, so that the comparison stays one of shown bytes.
void Display::BuildShownMasks()
{
    for (uint32_t j = 0; j < GatherList::LINES; ++j) {
        const uint16_t* raw = lists.rawAddress + (GatherList::FIRST_LINE + j) * 128;
        for (uint32_t s = 0; s < 80; ++s) {
            const uint32_t shift = 8 * (raw[s] & 3);
            const uint32_t mask = multiplexed ? 0xFFFFFFFFu : 0xFFu << shift;
            const uint32_t old = shownMask[j][s];
            if (mask == old)
                continue;
            if (mask == 0xFFFFFFFFu || old == 0xFFFFFFFFu || old == 0) {
                lineState[j] = LINE_STALE;  // bytes for words, words for bytes, or nothing drawn
            } else {
                const uint32_t drawn = (lineWords[j][s] & old) >> __builtin_ctz(old);
                lineWords[j][s] = drawn << shift;
            }
            shownMask[j][s] = mask;
        }
    }
    maskBuilds = listBuilds;
}

// Whether the line's shown bytes equal those it was last drawn with: a
// comparison of whole words under the masks, with no early exit so that it
// runs as a few vector operations.
bool Display::SameBytesAsDrawn(uint32_t line, uint32_t k)
{
    ++linesCompared;
    const uint32_t* now = gatherTarget + k;
    const uint32_t* drawn = lineWords[line];
    const uint32_t* mask = shownMask[line];
    uint32_t differ = 0;
    for (uint32_t s = 0; s < 80; ++s)
        differ |= (now[s] ^ drawn[s]) & mask[s];
    return differ == 0;
}

template <uint32_t BYTES>
void Display::DrawNormal(uint8_t* dst, uint32_t pitch, uint32_t slot, uint32_t count, uint32_t& half)
{
    const uint32_t halfSize = tables.HalfSize();
    const bool twoRows = !format.overlay;
    for (uint32_t i = 0; i < count; ++i) {
        // In modes 4 to 6 a byte spans two slots, and half selects its left or right eight pixels.
        // It is passed by reference so that a line split by a palette change in mid-byte goes on
        // with the correct half. In modes 0 to 3 both halves are equal and the toggling has no
        // effect.
        const uint8_t* src = tables.PixelRow(SlotByte(slot + i)) + half * halfSize;
        std::memcpy(dst, src, BYTES);
        if (twoRows)
            std::memcpy(dst + pitch, src, BYTES);
        dst += BYTES;
        half ^= 1;
    }
}

void Display::DrawMultiplexed(uint8_t* dst, uint32_t pitch, uint32_t slot, uint32_t count)
{
    const bool twoRows = !format.overlay;
    const uint32_t pixel = format.bytesPerPixel;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t s = slot + i;
        const uint32_t w = ReorderNibbles(gatherTarget[s & slotMask], renderMode);
        int first, last;  // the bytes of the word this slot shows, most significant first
        uint32_t bytes;   // output bytes per table row used
        // Either way a slot yields eight pixels: four bytes of two pixels up to mode 3, two bytes
        // of four pixels above it. There the even slot shows bytes 3 and 2 of the word and the odd
        // slot bytes 1 and 0.
        if (renderMode <= 3) {
            first = 3, last = 0, bytes = 2 * pixel;
        } else {
            first = (s & 1) ? 1 : 3, last = first - 1, bytes = 4 * pixel;
        }
        for (int b = first; b >= last; --b) {
            const uint8_t* src = tables.MultiplexRow((w >> (8 * b)) & 0xFF);
            std::memcpy(dst, src, bytes);
            if (twoRows)
                std::memcpy(dst + pitch, src, bytes);
            dst += bytes;
        }
    }
}

void Display::DrawSlots(uint8_t* dst, uint32_t pitch, uint32_t slot, uint32_t count, uint32_t& half)
{
    if (multiplexed) {
        DrawMultiplexed(dst, pitch, slot, count);
        return;
    }
    // The size is a template argument so that each memcpy has a constant length.
    switch (format.bytesPer8Pixels) {
    case 8: DrawNormal<8>(dst, pitch, slot, count, half); break;
    case 16: DrawNormal<16>(dst, pitch, slot, count, half); break;
    case 24: DrawNormal<24>(dst, pitch, slot, count, half); break;
    default: DrawNormal<32>(dst, pitch, slot, count, half); break;
    }
}

void Display::FillLine(uint8_t* dst, uint32_t pitch)
{
    if (format.overlay) {
        // Each 4-byte overlay group covers two pixels, so 320 groups fill the 640 pixels;
        // blankColour must already hold such a group.
        for (int x = 0; x < 320; ++x)
            std::memcpy(dst + 4 * x, &blankColour, 4);
        return;
    }
    const uint32_t pixel = format.bytesPerPixel;
    for (int row = 0; row < 2; ++row) {
        uint8_t* p = dst + row * pitch;
        for (int x = 0; x < 640; ++x)
            for (uint32_t k = 0; k < pixel; ++k)
                *p++ = static_cast<uint8_t>(blankColour >> (8 * k));
    }
}

void Display::RenderFrame(bool skip)
{
    linesDrawn = 0;
    linesCompared = 0;
    frame.BeginFrame();
    TakeWordWrites();
    if (!drawing || skip) {
        // Nothing is drawn, but the frame's changes still take effect.
        ApplyEventsBefore(0xFFFFFFFF);
        RebuildTablesIfDirty();
        if (frameSink)
            frameSink->FrameDone(frame);
        return;
    }
    const uint32_t pitch = frame.Pitch();
    uint8_t* dst = frame.Pixels();

    if (maskBuilds != listBuilds) {
        BuildShownMasks();
        wordsKnown = false;  // the drawn words may have moved within theirs
    }
    // A quiet frame (no change of mode or palette, no word written) after a
    // quiet one that left every line as the same lists, checksum and words
    // show it has nothing to draw.
    bool quiet = QueueChangesNothing() && !tablesDirty && wordsKnown;
    for (uint64_t written : wordsWritten)
        quiet = quiet && written == 0;
    if (quiet && settled && settledBuilds == listBuilds && quietChecksumKnown && quietChecksum == settledChecksum) {
        ApplyEventsBefore(0xFFFFFFFF);
        frameStart += GatherList::TOP_CYCLES + GatherList::LINES * 128;
        if (frameSink)
            frameSink->FrameDone(frame);
        return;
    }
    ApplyEventsBefore(GatherList::TOP_CYCLES);
    RebuildTablesIfDirty();
    frameStart += GatherList::TOP_CYCLES;
    const int rowsPerLine = format.overlay ? 1 : 2;
    const uint32_t rowStep = rowsPerLine * pitch;
    for (uint32_t j = 0; j < GatherList::LINES; ++j, dst += rowStep) {
        const uint32_t k = (GatherList::FIRST_LINE + j) * 128;
        lineChanged[j] = false;
        uint32_t tail = 128;  // the cycles of the line left once it is drawn
        if (lists.blankLine[j]) {
            if (lineState[j] != LINE_BLANK) {
                lineState[j] = LINE_BLANK;
                lineChanged[j] = true;
                FillLine(dst, pitch);
            }
        } else {
            // Words the processor has not written since the last drawn
            // frame are those that were compared or drawn then.
            const bool wordsMoved = !wordsKnown || (wordsWritten[j / 64] >> (j % 64)) & 1;
            uint32_t h = LineChecksum();
            if (lineState[j] != LINE_PICTURE || h != lineHash[j] || (wordsMoved && !SameBytesAsDrawn(j, k))) {
                lineState[j] = LINE_PICTURE;
                lineHash[j] = h;
                std::memcpy(lineWords[j], gatherTarget + k, sizeof lineWords[j]);
                lineChanged[j] = true;
                uint32_t half = 0, remaining = 80, slot = k;
                uint8_t* p = dst;
                while (remaining) {
                    while (readIndex != writeIndex && queue[readIndex].time == frameStart)
                        ApplyNextEvent();
                    RebuildTablesIfDirty();
                    uint32_t n = remaining;
                    if (readIndex != writeIndex && queue[readIndex].time - frameStart <= remaining)
                        n = queue[readIndex].time - frameStart;
                    remaining -= n;
                    frameStart += n;
                    DrawSlots(p, pitch, slot, n, half);
                    p += n * format.bytesPer8Pixels;
                    slot += n;
                }
                tail = 48;
            }
        }
        ApplyEventsBefore(tail);
        RebuildTablesIfDirty();
        frameStart += tail;
        if (lineChanged[j])
            frame.MarkRows(static_cast<int>(j) * rowsPerLine, rowsPerLine);
        linesDrawn += lineChanged[j];
    }
    // Every change of the frame is in force by its end.
    ApplyEventsBefore(0xFFFFFFFF);
    RebuildTablesIfDirty();
    std::memset(wordsWritten, 0, sizeof wordsWritten);
    wordsKnown = true;
    settled = quiet && quietChecksumKnown;
    settledBuilds = listBuilds;
    settledChecksum = quietChecksum;
    if (frameSink)
        frameSink->FrameDone(frame);
}
