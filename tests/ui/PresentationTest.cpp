#include <algorithm>
#include <cstring>

#include "UiTestSupport.h"
#include "host/Presentation.h"
#include "ui/Canvas.h"
#include "ui/Font.h"

namespace {

// The window's bytes of picture row y.
std::vector<uint8_t> WindowRow(VideoOutput& video, int y)
{
    SDL_Surface* w = video.Screen();
    const int bytes = w->format->BytesPerPixel;
    const uint8_t* p = static_cast<const uint8_t*>(w->pixels) + (w->h / 2 - 256 + y) * w->pitch + (w->w / 2 - 320) * bytes;
    return std::vector<uint8_t>(p, p + 640 * bytes);
}

}  // namespace

TEST_F(InterfaceTest, WindowCoordinatesMapToThePictureScaledInTheWindow)
{
    video->SetWindowMode(704, 560, 32);  // the picture 700 x 560 at (2, 0)
    Presentation& presentation = video->GetPresentation();
    struct Case {
        int x, y;
        bool inside;
        int px, py;
    };
    for (const Case& c : {Case{2, 0, true, 0, 0}, Case{701, 559, true, 639, 511}, Case{1, 24, false, -1, 21},
                          Case{702, 100, false, 640, 91}, Case{100, 560, false, 89, 512}}) {
        int px, py;
        EXPECT_EQ(presentation.WindowToPicture(c.x, c.y, px, py), c.inside) << c.x << "," << c.y;
        EXPECT_EQ(px, c.px);
        EXPECT_EQ(py, c.py);
    }
}

TEST_F(InterfaceTest, APausedPictureSurvivesFullScreenAndBack)
{
    const std::vector<uint8_t> row = WindowRow(*video, 20);
    Press(SDLK_PAUSE);
    video->ToggleFullScreen();  // 800 x 600 at 8 bits on the dummy driver
    ASSERT_EQ(video->Screen()->w, 800);
    video->ToggleFullScreen();
    ASSERT_EQ(video->Screen()->w, 640);
    EXPECT_EQ(WindowRow(*video, 20), row);
    Press(SDLK_PAUSE);
}

// A whole-size window (1x, 2x) follows a change of shape to the same size
// of the new one; another size stays, its picture laid out anew.
TEST_F(InterfaceTest, TheWindowSizesFollowThePictureShape)
{
    using A = Settings::PictureAspect;
    using S = Settings::PictureScaling;
    video->SetWorkArea(0, 0);
    video->SetWindowSize(640, 512);
    video->SetPictureShape(A::Tv, S::Stretch);
    EXPECT_EQ(video->WindowWidth(), 768);
    EXPECT_EQ(video->WindowHeight(), 576);
    EXPECT_EQ(video->Screen()->w, 768);
    const SDL_Rect tv = video->GetPresentation().View();
    EXPECT_EQ(tv.x, 89);
    EXPECT_EQ(tv.y, 32);
    EXPECT_EQ(tv.w, 590);
    EXPECT_EQ(tv.h, 512);
    video->SetPictureShape(A::Tv, S::Integer);  // the size stays 1x of the TV's
    EXPECT_EQ(video->WindowWidth(), 768);
    EXPECT_EQ(video->GetPresentation().View().w, 640);
    EXPECT_EQ(video->GetPresentation().View().x, 64);

    video->SetWindowSize(1536, 1152);
    video->SetWorkArea(1400, 1000);  // 2x no longer fits: the shape kept, smaller
    video->SetPictureShape(A::Full, S::Integer);
    EXPECT_EQ(video->WindowWidth(), 1250);
    EXPECT_EQ(video->WindowHeight(), 1000);
    video->SetWorkArea(0, 0);
    video->SetWindowSize(1000, 700);
    video->SetPictureShape(A::Full, S::Stretch);
    EXPECT_EQ(video->WindowWidth(), 1000);
    EXPECT_EQ(video->WindowHeight(), 700);
    EXPECT_EQ(video->GetPresentation().View().w, 875);
    video->SetWindowSize(640, 512);
}

// The interface's colours are the same in full screen as in a window: the
// Open box's list background and the highlight, read back from the screen.
// The window at 32 bits, as on a desktop of true colour (the dummy driver's
// own depth is 8 bits); full screen used to go to 8 bits all the same.
TEST_F(InterfaceTest, FullScreenKeepsTheInterfaceColours)
{
    video->SetWindowMode(640, 512, 32);
    const uint32_t colours[] = {0xFF000030, Canvas::HIGHLIGHT, Canvas::PANEL, Canvas::BAR, Canvas::GREYED};
    auto drawAndRead = [&](std::vector<uint32_t>& read) {
        SDL_Surface* layer = video->GetPresentation().BeginLayer();
        Canvas canvas(layer);
        canvas.Clear();
        for (int i = 0; i < 5; ++i)
            canvas.Fill(40 * i, 100, 40, 40, colours[i]);
        video->GetPresentation().EndLayer(true);
        SDL_Surface* screen = video->Screen();
        const SDL_Rect view = video->GetPresentation().View();
        read.clear();
        for (int i = 0; i < 5; ++i) {
            const int x = view.x + (40 * i + 20) * view.w / 640, y = view.y + 120 * view.h / 512;
            uint32_t pixel = 0;
            std::memcpy(&pixel, static_cast<uint8_t*>(screen->pixels) + y * screen->pitch + x * screen->format->BytesPerPixel,
                        screen->format->BytesPerPixel);
            uint8_t r, g, b;
            SDL_GetRGB(pixel, screen->format, &r, &g, &b);
            read.push_back(0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b);
        }
    };
    std::vector<uint32_t> windowed, full;
    drawAndRead(windowed);
    video->ToggleFullScreen();
    ASSERT_TRUE(video->FullScreen());
    drawAndRead(full);
    video->ToggleFullScreen();
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(windowed[i], colours[i]) << i;
        EXPECT_EQ(full[i], colours[i]) << i;
    }
    SDL_Surface* layer = video->GetPresentation().BeginLayer();
    Canvas(layer).Clear();
    video->GetPresentation().EndLayer(false);
    video->SetWindowMode(640, 512, 0);
}

TEST(Canvas, TextIsTheRomFontWithRowsDoubled)
{
    SDL_Surface* layer = SDL_CreateRGBSurface(SDL_SWSURFACE, 64, 32, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    ASSERT_NE(layer, nullptr);
    Canvas canvas(layer);
    canvas.Clear();
    canvas.Text(8, 0, "A?", 0xFFFFFFFF);
    for (int c = 0; c < 2; ++c) {
        const uint8_t* glyph = FontGlyph("A?"[c]);
        for (int row = 0; row < Canvas::GLYPH_HEIGHT; ++row)
            for (int bit = 0; bit < 8; ++bit) {
                // The top bit is the leftmost pixel, and each font byte covers two rows: rows 0
                // and 1 both read glyph[0].
                const bool lit = glyph[row / 2] & (0x80 >> bit);
                EXPECT_EQ(canvas.Pixel(8 + 8 * c + bit, row), lit ? 0xFFFFFFFFu : 0u) << c << " " << row << " " << bit;
            }
    }
    EXPECT_EQ(canvas.Pixel(7, 5), 0u);
    // Codes outside the font show as '?'.
    EXPECT_EQ(FontGlyph('\x01'), FontGlyph('?'));
    // These compare addresses, so a code outside the font must return the very glyph of '?', not a
    // copy.
    EXPECT_EQ(FontGlyph('\x7F'), FontGlyph('?'));
    EXPECT_NE(FontGlyph('A'), FontGlyph('?'));
    SDL_FreeSurface(layer);
}

TEST(Presentation, TheLayerGoesOverAYuvOverlayAndLeavesItAsItWas)
{
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    SDL_Surface* screen = SDL_SetVideoMode(640, 512, 32, 0);
    ASSERT_NE(screen, nullptr);
    SDL_Overlay* overlay = SDL_CreateYUVOverlay(640, 256, SDL_YUY2_OVERLAY, screen);  // a software one here
    ASSERT_NE(overlay, nullptr);
    SDL_mutex* lock = SDL_CreateMutex();
    {
        Presentation presentation(lock);
        const int where[4] = {0, 0, 640, 512};
        // The offsets 0, 2, 1, 3 place the two Y bytes, then U and V, within the four bytes that
        // YUY2 uses for two pixels.
        presentation.AttachOverlay(overlay, 0, 2, 1, 3, where);  // YUY2
        // A picture: each row's bytes its row number.
        ASSERT_EQ(SDL_LockYUVOverlay(overlay), 0);
        for (int row = 0; row < 256; ++row)
            std::memset(overlay->pixels[0] + row * overlay->pitches[0], row, 1280);
        bool all[256];
        std::fill(all, all + 256, true);
        presentation.OverlayDrawn(all);
        SDL_UnlockYUVOverlay(overlay);

        // An opaque white box over picture rows 0-15 covers overlay rows 0-7.
        Canvas canvas(presentation.BeginLayer());
        canvas.Clear();
        canvas.Fill(0, 0, 16, 16, 0xFFFFFFFF);
        presentation.EndLayer(true);
        const uint8_t* row0 = overlay->pixels[0];
        EXPECT_EQ(row0[0], 235);  // Y of white
        EXPECT_EQ(row0[1], 128);  // U
        EXPECT_EQ(row0[2], 235);
        EXPECT_EQ(row0[3], 128);  // V
        // The box is 16 pixels wide at 2 bytes a pixel, so it ends at byte 31.
        EXPECT_EQ(row0[32], 0);   // beside the box: the picture
        EXPECT_EQ(overlay->pixels[0][8 * overlay->pitches[0]], 8);

        Canvas(presentation.BeginLayer()).Clear();
        presentation.EndLayer(false);
        // Byte 4 lies under the former box in rows 0-7, so those rows show that the picture was
        // put back.
        for (int row = 0; row < 256; ++row)
            EXPECT_EQ(overlay->pixels[0][row * overlay->pitches[0] + 4], row) << row;
        presentation.DetachOverlay();
    }
    // The block above has ended, so the Presentation is gone before the mutex and overlay it was
    // given.
    SDL_DestroyMutex(lock);
    SDL_FreeYUVOverlay(overlay);
}
