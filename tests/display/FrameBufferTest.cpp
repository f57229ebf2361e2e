// The Display's own picture: a plain buffer in the pixel format its owner
// chose (XRGB8888 unless told), the rows that changed noted frame by frame,
// each finished frame handed to a sink; no window needed.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "display/Display.h"
#include "display/FrameBuffer.h"
#include "display/PixelTables.h"
#include "display/PngReader.h"
#include "fixtures/MachineHarness.h"
#include "fixtures/ProgramRun.h"
#include "machine/Machine.h"

namespace {

// The frames handed over, and the rows that changed in each since the last.
class RecordingFrames final : public FrameSink {
public:
    void FrameDone(const FrameBuffer& frame) override
    {
        std::vector<int> rows;
        for (int row = 0; row < frame.Rows(); ++row)
            if (frame.RowChangedSince(row, seen))
                rows.push_back(row);
        changedRows.push_back(rows);
        seen = frame.FrameNumber();
    }
    uint64_t seen = 0;
    std::vector<std::vector<int>> changedRows;
};

constexpr uint32_t Cycle(uint32_t line, uint32_t column) { return (56 + line) * 128 + column; }

class FrameBufferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        display.SetFrameSink(&sink);
        display.Run(0, 0);  // the first Run ends the frame the attach began
        // Mode 0, C0 black and C8 green: byte 0xF0 is four green pixels, four black.
        display.Write(0xFE08, 0, 0x78, 0);
        display.Write(0xFE09, 0, 0x3D, 0);
        Fill(0, FRAME_CYCLES, 0xF0);
    }
    void Fill(uint32_t from, uint32_t to, uint8_t byte)
    {
        for (uint32_t k = from; k < to; ++k)
            display.GatherTarget()[k] = byte * 0x01010101u;
    }
    void EndFrame() { display.Run(FRAME_CYCLES, 0); }

    Machine machine{Settings()};
    Display& display = machine.GetDisplay();
    RecordingFrames sink;
};

}  // namespace

TEST_F(FrameBufferTest, TheDisplayAloneDrawsXrgbPixelsAndNamesTheRowsThatChanged)
{
    EndFrame();
    const FrameBuffer& frame = display.Frame();
    ASSERT_EQ(frame.Format().bytesPerPixel, 4u);
    uint32_t first;
    std::memcpy(&first, frame.Row(0), 4);
    EXPECT_EQ(first, 0x0000FF00u);  // green, as XRGB8888
    EXPECT_EQ(frame.Pixel(3, 0), (FrameColour{0, 255, 0}));
    EXPECT_EQ(frame.Pixel(4, 511), (FrameColour{0, 0, 0}));
    ASSERT_EQ(sink.changedRows.size(), 2u);
    EXPECT_EQ(sink.changedRows[1].size(), 512u);

    // One displayed line changes: its two rows, and no others.
    Fill(Cycle(10, 0), Cycle(10, 128), 0x0F);
    EndFrame();
    EXPECT_EQ(sink.changedRows.back(), (std::vector<int>{20, 21}));
    EXPECT_EQ(frame.Pixel(0, 20), (FrameColour{0, 0, 0}));
    EXPECT_EQ(frame.Pixel(4, 21), (FrameColour{0, 255, 0}));
    EndFrame();
    EXPECT_TRUE(sink.changedRows.back().empty());
}

// Nobody looking: frames go undrawn but their changes take effect; drawing
// again draws every line.
TEST_F(FrameBufferTest, UndrawnFramesKeepTheirChangesAndDrawingAgainDrawsEverything)
{
    EndFrame();
    display.SetDrawing(false);
    // Both registers 0: every colour white.
    display.Write(0xFE08, FRAME_CYCLES + 10, 0x00, 0);
    display.Write(0xFE09, FRAME_CYCLES + 10, 0x00, 0);
    EndFrame();
    EXPECT_EQ(display.LinesDrawnLastFrame(), 0);
    EXPECT_EQ(display.PendingEvents(), 0u);
    EXPECT_TRUE(sink.changedRows.back().empty());
    EXPECT_EQ(display.Frame().Pixel(0, 0), (FrameColour{0, 255, 0}));
    display.SetDrawing(true);
    EndFrame();
    EXPECT_EQ(display.LinesDrawnLastFrame(), 256);
    EXPECT_EQ(display.Frame().Pixel(0, 0), (FrameColour{255, 255, 255}));
}

// Packed YUV, as a video overlay takes it: one row per line, two pixels to
// each group of four bytes at the places the format gives.
TEST_F(FrameBufferTest, PackedYuvHasOneRowPerLineWithItsBytesWhereTheFormatPutsThem)
{
    FrameFormat yuv;
    yuv.yuv = true;
    yuv.uPos = 0, yuv.y0Pos = 1, yuv.vPos = 2, yuv.y1Pos = 3;  // UYVY
    display.SetFrameFormat(yuv);
    const FrameBuffer& frame = display.Frame();
    ASSERT_EQ(frame.Rows(), 256);
    ASSERT_EQ(frame.Pitch(), 1280u);
    Fill(Cycle(7, 0), Cycle(7, 128), 0x0F);  // line 7: four black pixels, four green
    EndFrame();
    uint32_t colours[8];
    ComputeYuvColours(colours);
    const uint32_t green = colours[5], black = colours[7];  // indexed by the inverted bits
    auto expect = [&](int row, int x, uint32_t colour) {
        const uint8_t* group = frame.Row(row) + 2 * x;
        EXPECT_EQ(group[1], uint8_t(colour >> 16)) << row << "," << x;  // Y
        EXPECT_EQ(group[3], uint8_t(colour >> 16)) << row << "," << x;
        EXPECT_EQ(group[2], uint8_t(colour >> 8)) << row << "," << x;  // V
        EXPECT_EQ(group[0], uint8_t(colour)) << row << "," << x;       // U
    };
    expect(6, 0, green);
    expect(7, 0, black);
    expect(7, 4, green);
    EndFrame();
    Fill(Cycle(9, 0), Cycle(9, 128), 0x0F);
    EndFrame();
    EXPECT_EQ(sink.changedRows.back(), (std::vector<int>{9}));
}

// A format's pixel values are SDL's for the same masks or palette: the
// window's own pixels are the buffer's bytes.
TEST(FrameFormat, MapsColoursAsSdlDoesInEveryDepth)
{
    const struct {
        int bits;
        uint32_t r, g, b, a;
    } depths[] = {
        {15, 0x7C00, 0x03E0, 0x001F, 0},
        {16, 0xF800, 0x07E0, 0x001F, 0},
        {24, 0xFF0000, 0x00FF00, 0x0000FF, 0},
        {32, 0x000000FF, 0x0000FF00, 0x00FF0000, 0},
        {32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000},
    };
    const uint8_t levels[] = {0, 1, 7, 8, 127, 128, 200, 254, 255};
    for (const auto& d : depths) {
        SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 4, d.bits, d.r, d.g, d.b, d.a);
        ASSERT_NE(s, nullptr);
        FrameFormat f;
        f.bytesPerPixel = s->format->BytesPerPixel;
        f.redMask = d.r, f.greenMask = d.g, f.blueMask = d.b, f.alphaMask = d.a;
        for (uint8_t r : levels)
            for (uint8_t b : levels) {
                const uint8_t g = static_cast<uint8_t>(255 - r);
                const uint32_t pixel = SDL_MapRGB(s->format, r, g, b);
                ASSERT_EQ(f.MapRgb(r, g, b), pixel) << d.bits << " bits " << int(r) << "," << int(b);
                FrameColour c;
                SDL_GetRGB(pixel, s->format, &c.red, &c.green, &c.blue);
                ASSERT_EQ(f.Colour(pixel), c) << d.bits << " bits " << int(r) << "," << int(b);
            }
        SDL_FreeSurface(s);
    }

    // A palette: the first of the nearest entries, duplicates and all.
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 4, 4, 8, 0, 0, 0, 0);
    ASSERT_NE(s, nullptr);
    SDL_Color colours[256];
    FrameFormat f;
    f.bytesPerPixel = 1;
    for (int i = 0; i < 256; ++i) {
        colours[i] = {uint8_t(i * 37 % 7 * 40), uint8_t(i % 5 * 60), uint8_t(i % 3 * 120), 0};
        f.palette[i] = {colours[i].r, colours[i].g, colours[i].b};
    }
    SDL_SetColors(s, colours, 0, 256);
    for (uint8_t r : levels)
        for (uint8_t b : levels)
            ASSERT_EQ(f.MapRgb(r, 100, b), SDL_MapRGB(s->format, r, 100, b)) << int(r) << "," << int(b);
    SDL_FreeSurface(s);
}

// The core alone, with no window, draws in its own buffer the picture the
// desktop program writes with --screenshot after the same run.
TEST(FrameBufferProgram, TheCoresBufferHoldsThePictureOfTheProgramsScreenshot)
{
    constexpr int FRAMES = 150;
    TempDir dir;
    const std::string png = dir / "shot.png";
    ASSERT_EQ(RunOmbrixQuietly("--headless --frames " + std::to_string(FRAMES) + " --config " +
                               ShellQuote(dir / "none.cfg") + " --rom-path " + ShellQuote(OMBRIX_ROM_DIR) +
                               " --screenshot " + ShellQuote(png)),
              0);
    PngImage shot;
    ASSERT_TRUE(ReadPng(png, shot));
    ASSERT_EQ(shot.width, FrameBuffer::WIDTH);
    ASSERT_EQ(shot.height, FrameBuffer::HEIGHT);

    RomFolder roms;
    roms.AddStartUpRoms();
    MachineHarness h(Settings{}, roms.path, MachineHarness::WITHOUT_INTERRUPTS, MachineHarness::Window::None);
    h.GetMachine().GetDisplay().SetDrawEveryFrame(true);
    h.Reset();
    h.RunFrames(FRAMES);
    const FrameBuffer& frame = h.GetMachine().GetDisplay().Frame();
    ASSERT_EQ(frame.Format().bytesPerPixel, 4u);
    std::vector<uint8_t> rgb;
    for (int y = 0; y < FrameBuffer::HEIGHT; ++y)
        for (int x = 0; x < FrameBuffer::WIDTH; ++x) {
            const FrameColour c = frame.Pixel(x, y);
            rgb.insert(rgb.end(), {c.red, c.green, c.blue});
        }
    EXPECT_TRUE(rgb == shot.rgb);
    EXPECT_NE(std::count(rgb.begin(), rgb.end(), 0), static_cast<std::ptrdiff_t>(rgb.size()));  // not all black
}
