#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DisplayTestSupport.h"
#include "machine/Log.h"
#include "host/Presentation.h"
#include "machine/Diagnostics.h"
#include "ula/Ula.h"


TEST_F(DisplayTest, RunReturnsTheDistanceToTheFrameEnd)
{
    // SetUp's first Run ended a frame.
    EXPECT_EQ(step, FRAME_CYCLES);
    EXPECT_EQ(display->Run(100, 0), FRAME_CYCLES - 100);
    EXPECT_EQ(display->Run(FRAME_CYCLES - 100, 0), FRAME_CYCLES);  // at the frame end
}

TEST_F(DisplayTest, ScreenStartRegisters)
{
    display->Write(0xFE02, At(20000), 0x60, 0);
    display->Write(0xFE03, At(20000), 0x0B, 0);
    EXPECT_EQ(display->ScreenStart(), 0x16C0);
    // Each register keeps the other's bits.
    display->Write(0xFE02, At(20000), 0x00, 0);
    EXPECT_EQ(display->ScreenStart(), 0x1600);
    display->Write(0xFE03, At(20000), 0xFF, 0);
    EXPECT_EQ(display->ScreenStart(), 0x7E00);
}

TEST_F(DisplayTest, MirrorsInPageFeReachThePaletteRegisters)
{
    // 0xFE1A is routed to the Display as palette register 2 (P2: C4, C6, C12, C14).
    uint32_t before = display->LogicalColour(4);
    EXPECT_TRUE(machine->CurrentIoMap().Bitmap()[0xFE1A / 32] & (1u << (0xFE1A % 32)));
    machine->RoutedWrite(0xFE1A, At(100), 0xFF, 0);
    EXPECT_EQ(display->PendingEvents(), 1u);
    EndFrame();
    EXPECT_EQ(display->PendingEvents(), 0u);
    EXPECT_NE(display->LogicalColour(4), before);
    EXPECT_EQ(display->LogicalColour(0), before);  // P0/P1 untouched
    // Other registers of page 0xFE are not the Display's (0xFE14 is the
    // cassette data register's mirror).
    const uint32_t* owners = machine->CurrentIoMap().PageTable(0xFE14);
    EXPECT_TRUE(owners == nullptr || owners[0x14] != 2u);
}

TEST_F(DisplayTest, SetScreenModeWithTheModeInForceQueuesNothing)
{
    display->SetScreenMode(At(10), 0);
    EXPECT_EQ(display->PendingEvents(), 0u);
    display->SetScreenMode(At(10), 4);
    display->SetScreenMode(At(20), 4);
    EXPECT_EQ(display->PendingEvents(), 1u);
}

// Palette writes mark the pixel tables dirty only where the mode uses the
// colours they change.
TEST_F(DisplayTest, PaletteWritesRebuildTheTablesOnlyWhenTheModeUsesThem)
{
    struct Case {
        int mode;
        uint32_t address;
        uint8_t value;
        bool rebuilds;
    } cases[] = {
        {1, 0xFE0B, 0x55, false},  // C4, C6, C12, C14: unused in four colours
        {1, 0xFE08, 0x55, true},
        {1, 0xFE08, 0x55, false},  // the value already held
        {2, 0xFE0B, 0x66, true},
        {2, 0xFE0F, 0x66, true},
        {0, 0xFE0D, 0x77, false},
        {0, 0xFE09, 0x77, true},
    };
    for (const Case& c : cases) {
        display->SetScreenMode(At(0), c.mode);
        EndFrame();
        uint32_t builds = display->TableBuilds();
        WriteRegister(c.address, 10, c.value);
        EndFrame();
        EXPECT_EQ(display->TableBuilds() - builds, c.rebuilds ? 1u : 0u)
            << "mode " << c.mode << " " << std::hex << c.address;
    }
}

TEST_F(DisplayTest, ModeChangesOfTheSameKindLeaveTheListsAlone)
{
    WriteRegister(0xFE03, 0, 0x18);  // 0x3000, before the first displayed line
    std::vector<uint16_t> before(display->Lists().gatherSource, display->Lists().gatherSource + FRAME_CYCLES);
    display->SetScreenMode(At(Cycle(20, 5)), 2);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), display->Lists().gatherSource));
    display->SetScreenMode(At(Cycle(30, 5)), 4);
    EXPECT_FALSE(std::equal(before.begin(), before.end(), display->Lists().gatherSource));
    before.assign(display->Lists().gatherSource, display->Lists().gatherSource + FRAME_CYCLES);
    display->SetScreenMode(At(Cycle(40, 5)), 5);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), display->Lists().gatherSource));
}

// A start address written before the first displayed line is shown in the
// same frame; one written later, two frames on.
TEST_F(DisplayTest, StartAddressWritesBeforeAndAfterTheFirstDisplayedLine)
{
    const uint16_t* raw = display->Lists().rawAddress;
    WriteRegister(0xFE02, 7167, 0x00);
    WriteRegister(0xFE03, 7167, 0x28);  // 0x5000
    EXPECT_EQ(raw[Cycle(0, 0)], 0x5000);
    EndFrame();
    EXPECT_EQ(raw[Cycle(0, 0)], 0x5000);

    WriteRegister(0xFE03, 7168, 0x30);  // 0x6000
    EXPECT_EQ(raw[Cycle(0, 0)], 0x5000);
    EndFrame();
    EXPECT_EQ(raw[Cycle(0, 0)], 0x5000);
    EndFrame();
    EXPECT_EQ(raw[Cycle(0, 0)], 0x6000);
}

// A mode change and a start address write, both before the first displayed
// line, build the list of the new mode.
TEST_F(DisplayTest, StartWriteAfterAModeChangeUsesTheNewLayout)
{
    display->SetScreenMode(At(100), 6);
    WriteRegister(0xFE03, 200, 0x30);
    EXPECT_EQ(display->Lists().listMode, 6);
    EXPECT_TRUE(display->Lists().blankLine[8]);
}

TEST(DisplayYuv, ColoursOfTheOverlay)
{
    uint32_t yuv[8];
    ComputeYuvColours(yuv);
    const uint32_t expected[8] = {0xEB8080, 0xD29210, 0x6ADDCA, 0x51F05A, 0xA910A5, 0x902235, 0x286DF0, 0x108080};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(yuv[i], expected[i]) << i;
}

// Byte decoding per mode, with C0 black, C2 red, C8 green, C10 blue.
TEST_F(DisplayTest, BytesDecodeToTheModesPixels)
{
    struct Case {
        int mode;
        uint8_t byte;
        std::vector<Rgb> pixels;  // the first 16 host pixels
    } cases[] = {
        {0, 0xA5, {GREEN, BLACK, GREEN, BLACK, BLACK, GREEN, BLACK, GREEN,
                   GREEN, BLACK, GREEN, BLACK, BLACK, GREEN, BLACK, GREEN}},
        {1, 0x96, {GREEN, GREEN, RED, RED, RED, RED, GREEN, GREEN,
                   GREEN, GREEN, RED, RED, RED, RED, GREEN, GREEN}},
        {2, 0x80, {GREEN, GREEN, GREEN, GREEN, BLACK, BLACK, BLACK, BLACK,
                   GREEN, GREEN, GREEN, GREEN, BLACK, BLACK, BLACK, BLACK}},
        {4, 0xA5, {GREEN, GREEN, BLACK, BLACK, GREEN, GREEN, BLACK, BLACK,
                   BLACK, BLACK, GREEN, GREEN, BLACK, BLACK, GREEN, GREEN}},
        {5, 0x96, {GREEN, GREEN, GREEN, GREEN, RED, RED, RED, RED,
                   RED, RED, RED, RED, GREEN, GREEN, GREEN, GREEN}},
    };
    for (const Case& c : cases) {
        display->SetScreenMode(At(0), c.mode);
        FourColourPalette();
        FillScreen(c.byte);
        EndFrame();
        for (int line : {0, 255})
            for (int x = 0; x < 16; ++x) {
                EXPECT_EQ(Pixel(x, line), c.pixels[x]) << "mode " << c.mode << " x " << x;
                EXPECT_EQ(Pixel(x + 624, line, 1), c.pixels[x]) << "mode " << c.mode << " x " << x;
            }
    }
}

TEST_F(DisplayTest, PaletteChangeInModeOneSplitsTheLineAtColumn40)
{
    display->SetScreenMode(At(0), 1);
    FourColourPalette();
    FillScreen(0x00);  // every pixel C0
    EndFrame();
    EXPECT_EQ(Pixel(319, 100), BLACK);
    WriteRegister(0xFE09, Cycle(100, 40), 0x3C);  // C0 red
    EndFrame();
    EXPECT_EQ(Pixel(0, 99), BLACK);
    EXPECT_EQ(Pixel(639, 99), BLACK);
    EXPECT_EQ(Pixel(319, 100), BLACK);
    EXPECT_EQ(Pixel(319, 100, 1), BLACK);
    EXPECT_EQ(Pixel(320, 100), RED);
    EXPECT_EQ(Pixel(320, 100, 1), RED);
    EXPECT_EQ(Pixel(0, 101), RED);
    EXPECT_EQ(display->LinesDrawnLastFrame(), 156);  // line 100 and every line after it
}

TEST_F(DisplayTest, PaletteChangeInModeFourSplitsAByteInHalf)
{
    display->SetScreenMode(At(0), 4);
    FourColourPalette();
    FillScreen(0x00);
    EndFrame();
    WriteRegister(0xFE09, Cycle(7, 9), 0x3C);  // C0 red in the middle of byte 4
    EndFrame();
    EXPECT_EQ(Pixel(71, 7), BLACK);
    EXPECT_EQ(Pixel(72, 7), RED);
}

TEST_F(DisplayTest, ChangesOutsideTheDisplayedCyclesRedrawNothing)
{
    display->SetScreenMode(At(0), 1);
    FourColourPalette();
    FillScreen(0x5A);
    EndFrame();
    EXPECT_EQ(display->LinesDrawnLastFrame(), 256);
    EndFrame();
    EXPECT_EQ(display->LinesDrawnLastFrame(), 0);
    // P2 is not in a mode 1 line's checksum, and the write lies in the hidden cycles.
    WriteRegister(0xFE0A, Cycle(50, 100), 0x12);
    EndFrame();
    EXPECT_EQ(display->LinesDrawnLastFrame(), 0);
    // One changed byte redraws one line.
    display->GatherTarget()[Cycle(77, 3)] ^= 0xFFFFFFFF;
    EndFrame();
    EXPECT_EQ(display->LinesDrawnLastFrame(), 1);
}

// Words that did not come from the processor (here it never runs) are
// compared at every frame, however long the target was held.
TEST_F(DisplayTest, WordsWrittenThroughAHeldTargetRedrawTheirLines)
{
    display->SetScreenMode(At(0), 1);
    FourColourPalette();
    uint32_t* target = display->GatherTarget();
    FillScreen(0x5A);
    EndFrame();
    EndFrame();
    EXPECT_EQ(display->LinesDrawnLastFrame(), 0);
    for (uint32_t line : {77u, 78u, 200u}) {
        target[Cycle(line, 3)] ^= 0xFFFFFFFF;
        EndFrame();
        EXPECT_EQ(display->LinesDrawnLastFrame(), 1) << "line " << line;
    }
}

// A line is redrawn when the bytes it shows change, not the words they come
// in: with words holding 0xFF in byte 1 only, the first gather list (every
// slot shows byte 0) draws C0 everywhere; a list from 0x3000 then shows
// byte 1 on lines 1 and 5 of each character row, and only those change.
TEST_F(DisplayTest, NewListShowingOtherBytesOfTheSameWordsRedrawsJustThoseLines)
{
    FourColourPalette();
    uint32_t* target = display->GatherTarget();
    for (uint32_t k = 0; k < FRAME_CYCLES; ++k)
        target[k] = 0x0000FF00;
    EndFrame();
    EXPECT_EQ(Pixel(0, 1), BLACK);
    WriteRegister(0xFE02, 0, 0x00);
    WriteRegister(0xFE03, 0, 0x18);  // screen start 0x3000, before the first displayed line
    EndFrame();
    EXPECT_EQ(display->LinesDrawnLastFrame(), 64);
    EXPECT_EQ(Pixel(0, 0), BLACK);
    EXPECT_EQ(Pixel(0, 1), GREEN);
    EXPECT_EQ(Pixel(639, 13), GREEN);
    EXPECT_EQ(Pixel(0, 2), BLACK);
}

TEST_F(DisplayTest, BlankLinesShowBlackWhateverTheMemory)
{
    display->SetScreenMode(At(0), 6);
    WriteRegister(0xFE08, 0, 0x00);  // all colours white
    WriteRegister(0xFE09, 0, 0x00);
    FillScreen(0xFF);
    EndFrame();  // the mode change rebuilds the list at the frame end
    EndFrame();
    EXPECT_EQ(Pixel(0, 7), WHITE);
    EXPECT_EQ(Pixel(0, 8), BLACK);
    EXPECT_EQ(Pixel(639, 9, 1), BLACK);
    EXPECT_EQ(Pixel(0, 252), BLACK);
    FillScreen(0x0F);
    EndFrame();
    EXPECT_EQ(Pixel(0, 8), BLACK);
}

TEST_F(DisplayTest, SkippedFramesStillApplyTheirChanges)
{
    display->SetScreenMode(At(0), 1);
    FourColourPalette();
    FillScreen(0x00);
    EndFrame();
    WriteRegister(0xFE09, Cycle(30, 10), 0x3C);  // C0 red
    EndFrame(1);
    EXPECT_EQ(display->LinesDrawnLastFrame(), 0);
    EXPECT_EQ(display->PendingEvents(), 0u);
    EXPECT_EQ(Pixel(0, 30), BLACK);
    EndFrame();
    EXPECT_EQ(Pixel(0, 0), RED);
    EXPECT_EQ(Pixel(0, 255), RED);
}

TEST_F(DisplayTest, DrawEveryFrameIgnoresSkipping)
{
    display->SetDrawEveryFrame(true);
    FillScreen(0x0F);
    EndFrame(1);
    EXPECT_EQ(display->LinesDrawnLastFrame(), 256);
}

// A 24-bit pixel is three bytes: the 32-byte table halves must not spill.
TEST_F(DisplayTest, TwentyFourBitSurfaceTouchesNothingOutsideThePicture)
{
    video->SetWindowMode(704, 560, 24);
    SDL_Surface* s = video->Screen();
    ASSERT_EQ(s->format->BytesPerPixel, 3);
    const uint32_t sentinel = SDL_MapRGB(s->format, 255, 0, 255);
    SDL_FillRect(s, nullptr, sentinel);
    WriteRegister(0xFE08, 0, 0x00);
    WriteRegister(0xFE09, 0, 0x00);
    FillScreen(0xFF);
    EndFrame();
    // The picture fills the window as far as its shape allows (700 x 560).
    const SDL_Rect view = video->GetPresentation().View();
    EXPECT_EQ(view.w, 700);
    EXPECT_EQ(view.h, 560);
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) {
            bool inside = x >= view.x && x < view.x + view.w && y >= view.y && y < view.y + view.h;
            Rgb expected = inside ? WHITE : Rgb{255, 0, 255};
            ASSERT_EQ(SurfacePixel(s, x, y), expected) << x << "," << y;
        }
}

// The same frame at each surface depth gives the same picture.
TEST_F(DisplayTest, EverySurfaceDepthDrawsTheSamePicture)
{
    display->SetScreenMode(At(0), 2);
    for (int r = 0; r < 8; ++r)
        WriteRegister(0xFE08 + r, 0, static_cast<uint8_t>(0x5A + 37 * r));
    EndFrame();  // the mode change builds the list
    std::vector<std::vector<Rgb>> pictures;
    for (int bpp : {8, 16, 24, 32}) {
        video->SetWindowMode(640, 512, bpp);
        ASSERT_EQ(video->Screen()->format->BitsPerPixel, bpp);
        for (uint32_t k = 0; k < FRAME_CYCLES; ++k)
            display->GatherTarget()[k] = (k * 2654435761u) ^ 0x9E3779B9u;
        EndFrame();
        std::vector<Rgb> picture;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 640; ++x)
                picture.push_back(Pixel(x, y));
        pictures.push_back(picture);
    }
    for (size_t i = 1; i < pictures.size(); ++i)
        for (size_t p = 0; p < pictures[0].size(); ++p)
            ASSERT_EQ(pictures[i][p], pictures[0][p]) << "depth " << i << " pixel " << p;
    // Not all one colour.
    EXPECT_NE(std::count(pictures[0].begin(), pictures[0].end(), pictures[0][0]), 640 * 256);
}

// The window gets the Display's rows as they are, in its own depth, and an
// 8-bit window the buffer's palette.
TEST_F(DisplayTest, TheWindowShowsTheFrameBuffersBytesInEveryDepth)
{
    display->SetScreenMode(At(0), 2);
    for (int r = 0; r < 8; ++r)
        WriteRegister(0xFE08 + r, 0, static_cast<uint8_t>(0x3C + 29 * r));
    EndFrame();
    for (int bpp : {8, 16, 24, 32}) {
        video->SetWindowMode(640, 512, bpp);
        for (uint32_t k = 0; k < FRAME_CYCLES; ++k)
            display->GatherTarget()[k] = (k * 2246822519u) ^ uint32_t(bpp);
        EndFrame();
        SDL_Surface* s = video->Screen();
        const FrameBuffer& frame = display->Frame();
        ASSERT_EQ(frame.Format().bytesPerPixel, uint32_t(s->format->BytesPerPixel));
        for (int y = 0; y < 512; ++y)
            ASSERT_EQ(std::memcmp(static_cast<const uint8_t*>(s->pixels) + y * s->pitch, frame.Row(y),
                                  640 * s->format->BytesPerPixel),
                      0)
                << bpp << " bits, row " << y;
        if (bpp == 8)
            for (int i = 0; i < 256; ++i) {
                const SDL_Color c = s->format->palette->colors[i];
                ASSERT_EQ((FrameColour{c.r, c.g, c.b}), frame.Palette()[i]) << "entry " << i;
            }
    }
}

// Each mode reads the companion word 0x76543210 in its own nibble order:
// the extra palette entries shown by the 16 host pixels of a byte's slots.
// Entries below the mode's colour count hold its logical colours (all white
// with the palette registers at 0).
TEST_F(DisplayTest, MultiplexedDisplayReordersTheCompanionNibbles)
{
    video->SetWindowMode(640, 512, 32);
    std::vector<uint8_t> extra(256 * 4);
    for (int i = 0; i < 256; ++i) {
        extra[4 * i] = static_cast<uint8_t>(i);
        extra[4 * i + 1] = static_cast<uint8_t>(255 - i);
        extra[4 * i + 2] = static_cast<uint8_t>(i * 7);
    }
    display->SetMultiplexRequested(true);
    EXPECT_TRUE(display->MultiplexRequested());
    WriteRegister(0xFE03, 0, 0x18);
    EXPECT_EQ(display->Lists().gatherSource[Cycle(0, 0)], GatherList::WordIndex(0x3000, true));
    struct Case {
        int mode;
        int logicalColours;
        uint8_t entries[16];
    } cases[] = {  // fewer logical colours first: they stay over their entries
        {0, 2, {7, 6, 5, 4, 3, 2, 1, 0, 7, 6, 5, 4, 3, 2, 1, 0}},
        {4, 2, {7, 7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0, 0}},
        {1, 4, {0x73, 0x73, 0x62, 0x62, 0x51, 0x51, 0x40, 0x40, 0x73, 0x73, 0x62, 0x62, 0x51, 0x51, 0x40, 0x40}},
        {5, 4, {0x73, 0x73, 0x73, 0x73, 0x62, 0x62, 0x62, 0x62, 0x51, 0x51, 0x51, 0x51, 0x40, 0x40, 0x40, 0x40}},
        {2, 16, {0x75, 0x75, 0x31, 0x31, 0x64, 0x64, 0x20, 0x20, 0x75, 0x75, 0x31, 0x31, 0x64, 0x64, 0x20, 0x20}},
    };
    for (const Case& c : cases) {
        display->SetExtraPalette(extra.data());
        display->SetScreenMode(At(0), c.mode);
        for (uint32_t k = 0; k < FRAME_CYCLES; ++k)
            display->GatherTarget()[k] = 0x76543210;
        EndFrame();
        for (int p = 0; p < 16; ++p) {
            int n = c.entries[p];
            Rgb expected = n < c.logicalColours ? WHITE : Rgb{uint8_t(n), uint8_t(255 - n), uint8_t(n * 7)};
            EXPECT_EQ(Pixel(p, 10), expected) << "mode " << c.mode << " pixel " << p;
        }
    }
}

TEST_F(DisplayTest, CopyScreenIsATwentyFourBitCopy)
{
    FourColourPalette();
    FillScreen(0xF0);
    EndFrame();
    SDL_Surface* copy = video->CopyScreen();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->format->BitsPerPixel, 24);
    EXPECT_EQ(copy->w, 640);
    EXPECT_EQ(SurfacePixel(copy, 0, 0), GREEN);
    EXPECT_EQ(SurfacePixel(copy, 4, 511), BLACK);
    SDL_FreeSurface(copy);
}

TEST_F(DisplayTest, FullScreenHidesTheCursorAndWindowShowsIt)
{
    video->ToggleFullScreen();
    EXPECT_TRUE(video->FullScreen());
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), 0);
    EXPECT_EQ(video->Screen()->w, 800);  // no overlay on the dummy driver
    EXPECT_EQ(video->Overlay(), nullptr);
    video->ToggleFullScreen();
    EXPECT_FALSE(video->FullScreen());
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), 1);
    EXPECT_EQ(video->Screen()->w, 640);
}

// Without any video mode the VideoOutput reports the display failure once
// and the Display then runs its frames without drawing.
TEST(DisplayWithoutVideo, ReportsTheFailureAndDrawsNothing)
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    std::string saved = driver ? driver : "";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    {
        RecordingObserver sink;
        Machine machine{Settings()};
        machine.SetObserver(&sink);
        Display& display = machine.GetDisplay();
        VideoOutput video(machine, Settings());
        EXPECT_EQ(sink.Count(Reported::DisplayFailed), 1);
        EXPECT_EQ(video.Screen(), nullptr);
        display.Write(0xFE08, 5, 0x12, 0);
        display.Run(0, 0);
        display.Run(19968, 0);
        display.Run(19968, 0);
        EXPECT_EQ(display.PendingEvents(), 0u);
        EXPECT_EQ(display.LinesDrawnLastFrame(), 0);
        EXPECT_EQ(video.CopyScreen(), nullptr);
        EXPECT_FALSE(video.SaveScreenshot("/nonexistent/never.png"));
    }
    if (driver)
        setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
}

// The diagnostic lines give the two lists' addresses whole, not cut to 32 bits.
TEST(DisplayAttach, PrintsTheGatherAddressesWhole)
{
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    logging::EnableAll(true);
    testing::internal::CaptureStderr();
    auto machine = std::make_unique<Machine>(Settings());
    std::string out = testing::internal::GetCapturedStderr();
    logging::EnableAll(false);
    Display& display = machine->GetDisplay();
    auto printed = [&](const std::string& label) -> unsigned long long {
        size_t at = out.find(label + ": ");
        if (at == std::string::npos)
            return 0;
        return std::strtoull(out.c_str() + at + label.size() + 2, nullptr, 10);
    };
    EXPECT_EQ(printed("Gathersource"), reinterpret_cast<uintptr_t>(display.Lists().gatherSource)) << out;
    EXPECT_EQ(printed("Gathertarget"), reinterpret_cast<uintptr_t>(display.GatherTarget())) << out;
}

// A window larger than the work area is scaled down to fit, its shape kept;
// one that fits, or no known work area, leaves the size as asked.
TEST(DisplayWindowSize, WindowSizesAreLimitedToTheWorkArea)
{
    const struct {
        int width, height, maxWidth, maxHeight;
        int fitWidth, fitHeight;
    } cases[] = {
        {1920, 1536, 1888, 984, 1230, 984},  // 3x on a 1920 x 1080 screen
        {1280, 1024, 1888, 984, 1230, 984},
        {640, 512, 1888, 984, 640, 512},
        {3000, 500, 1888, 984, 1888, 314},   // too wide: limited across
        {1920, 1536, 0, 0, 1920, 1536},      // no work area known
        {10, 10, 1888, 984, VideoOutput::MIN_WINDOW_WIDTH, VideoOutput::MIN_WINDOW_HEIGHT},
    };
    for (const auto& c : cases) {
        int w = c.width, h = c.height;
        VideoOutput::FitWindow(w, h, c.maxWidth, c.maxHeight);
        EXPECT_EQ(w, c.fitWidth) << c.width << "x" << c.height;
        EXPECT_EQ(h, c.fitHeight) << c.width << "x" << c.height;
    }
}
