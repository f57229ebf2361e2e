/*
 * Checks how a 640 x 512 picture is placed in a window, scaled onto it and mapped back from mouse
 * positions. Some tests only ask FitPicture for a rectangle; the others go through the fixture,
 * which attaches a window, fills the picture with a pattern and presents it, then read the
 * window's pixels. The expected pixels are worked out from the view rectangle by integer division,
 * so a picture off by one column or row fails.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>

#include "host/Presentation.h"

namespace {

uint32_t PixelOf(SDL_Surface* s, int x, int y)
{
    uint32_t value;
    // Four bytes per pixel are assumed here, which holds because the windows are opened at 32
    // bits.
    std::memcpy(&value, static_cast<uint8_t*>(s->pixels) + y * s->pitch + 4 * x, 4);
    return value;
}

// A picture no two neighbouring pixels of which agree.
uint32_t Pattern(int x, int y) { return 0x00FFFFFFu & static_cast<uint32_t>(x * 2654435761u ^ y * 40503u); }

class PresentationScaling : public ::testing::Test {
protected:
    PresentationScaling() : lock(SDL_CreateMutex())
    {
        SDL_InitSubSystem(SDL_INIT_VIDEO);
        presentation = std::make_unique<Presentation>(lock);
    }
    ~PresentationScaling() override
    {
        // The presentation was given the mutex, so it goes first. Left to the member's own
        // destructor, it would outlive both the mutex and the video subsystem, since members are
        // destroyed after this body.
        presentation.reset();
        SDL_DestroyMutex(lock);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // A window of this size with the pattern presented on it.
    SDL_Surface* Present(int width, int height)
    {
        // The surface belongs to SDL, so no test frees it.
        SDL_Surface* window = SDL_SetVideoMode(width, height, 32, SDL_SWSURFACE);
        EXPECT_TRUE(presentation->Attach(window));
        SDL_Surface* picture = presentation->Picture();
        for (int y = 0; y < Presentation::HEIGHT; ++y)
            for (int x = 0; x < Presentation::WIDTH; ++x) {
                uint32_t value = Pattern(x, y);
                std::memcpy(static_cast<uint8_t*>(picture->pixels) + y * picture->pitch + 4 * x, &value, 4);
            }
        presentation->PresentAll();
        return window;
    }

    SDL_mutex* lock;
    std::unique_ptr<Presentation> presentation;
};

TEST_F(PresentationScaling, ThePictureFillsTheWindowWithItsShapeKept)
{
    struct Case {
        int w, h;
        SDL_Rect view;
    };
    // The tighter side sets the scale and the spare room is halved. For 1000 x 600 the width is
    // 600 * 640 / 512 = 750, leaving (1000 - 750) / 2 = 125 on the left; for 800 x 1000 the height
    // is 640, leaving 180 above. A window of no size gives an empty view.
    const Case cases[] = {
        {640, 512, {0, 0, 640, 512}},    {1280, 1024, {0, 0, 1280, 1024}},
        {1920, 1536, {0, 0, 1920, 1536}}, {1000, 600, {125, 0, 750, 600}},
        {800, 1000, {0, 180, 800, 640}},  {1024, 768, {32, 0, 960, 768}},
        {160, 128, {0, 0, 160, 128}},     {0, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        SDL_Rect view = Presentation::FitPicture(c.w, c.h);
        EXPECT_EQ(view.x, c.view.x);
        EXPECT_EQ(view.y, c.view.y);
        EXPECT_EQ(view.w, c.view.w);
        EXPECT_EQ(view.h, c.view.h);
    }
}

// The TV shape: the picture's part (640 of 832 across, 512 of 576 down) of
// the largest 4:3 area. Integer: the largest whole multiple of 640 x 512,
// in either shape; stretch below 640 x 512.
TEST_F(PresentationScaling, TheTvShapeAndIntegerScalingPlaceThePicture)
{
    using A = Presentation::Aspect;
    using S = Presentation::Scaling;
    struct Case {
        A aspect;
        S scaling;
        int w, h;
        SDL_Rect view;
    };
    // Sizes and margins round down. At 1920 x 1080 the 4:3 area is 1440 x 1080, so the picture is
    // 1440 * 640 / 832 = 1107 by 1080 * 512 / 576 = 960, at (1920 - 1107) / 2 = 406 and 60. A
    // window of 1279 x 1023 is one pixel short of 2x on both sides and so stays at 1x.
    const Case cases[] = {
        {A::Tv, S::Stretch, 768, 576, {89, 32, 590, 512}},       // 1x: a window row to each picture row
        {A::Tv, S::Stretch, 1536, 1152, {177, 64, 1181, 1024}},  // 2x
        {A::Tv, S::Stretch, 1920, 1080, {406, 60, 1107, 960}},   // wider than 4:3
        {A::Tv, S::Stretch, 640, 512, {74, 43, 492, 426}},
        {A::Full, S::Integer, 640, 512, {0, 0, 640, 512}},
        {A::Full, S::Integer, 1279, 1023, {319, 255, 640, 512}},
        {A::Full, S::Integer, 1920, 1080, {320, 28, 1280, 1024}},
        {A::Full, S::Integer, 2000, 1600, {40, 32, 1920, 1536}},
        {A::Tv, S::Integer, 768, 576, {64, 32, 640, 512}},
        {A::Tv, S::Integer, 1536, 1152, {128, 64, 1280, 1024}},
        {A::Full, S::Integer, 500, 400, {0, 0, 500, 400}},       // no whole multiple: stretched
        {A::Tv, S::Integer, 400, 300, {46, 17, 307, 266}},
        {A::Tv, S::Integer, 0, 0, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (c.aspect == A::Tv ? " tv" : " full") +
                     (c.scaling == S::Integer ? " integer" : " stretch"));
        SDL_Rect view = Presentation::FitPicture(c.w, c.h, c.aspect, c.scaling);
        EXPECT_EQ(view.x, c.view.x);
        EXPECT_EQ(view.y, c.view.y);
        EXPECT_EQ(view.w, c.view.w);
        EXPECT_EQ(view.h, c.view.h);
    }
}

TEST_F(PresentationScaling, EveryWindowPixelIsItsNearestPicturePixelAndTheBordersAreBlack)
{
    // An exact 2x, a scale of 750 / 640 with borders at the sides, and a reduction to 500 x 400
    // with borders above and below.
    for (auto [width, height] : {std::pair{1280, 1024}, {1000, 600}, {500, 700}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        SDL_Surface* window = Present(width, height);
        const SDL_Rect view = presentation->View();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                bool inside = x >= view.x && x < view.x + view.w && y >= view.y && y < view.y + view.h;
                // In the 1000 x 600 window, column 500 shows picture column (500 - 125) * 640 /
                // 750 = 320.
                uint32_t expected =
                    inside ? Pattern((x - view.x) * 640 / view.w, (y - view.y) * 512 / view.h) : 0;
                // The top byte of a window pixel carries no colour, and Pattern leaves it clear,
                // so it is masked off.
                ASSERT_EQ(PixelOf(window, x, y) & 0xFFFFFF, expected) << x << "," << y;
            }
    }
}

// Integer scaling draws every picture pixel as a block of the same size:
// no stroke is wider than another.
TEST_F(PresentationScaling, IntegerScalingDrawsEvenBlocks)
{
    for (auto aspect : {Presentation::Aspect::Full, Presentation::Aspect::Tv}) {
        presentation->SetShape(aspect, Presentation::Scaling::Integer);
        SDL_Surface* window = Present(1400, 1100);  // 2x, with a black margin
        const SDL_Rect view = presentation->View();
        // Both shapes must give the same size here: 1400 / 640 and 1100 / 512 are both a little
        // over 2.
        ASSERT_EQ(view.w, 1280);
        ASSERT_EQ(view.h, 1024);
        for (int y = 0; y < 1100; ++y)
            for (int x = 0; x < 1400; ++x) {
                const bool inside = x >= view.x && x < view.x + 1280 && y >= view.y && y < view.y + 1024;
                const uint32_t expected = inside ? Pattern((x - view.x) / 2, (y - view.y) / 2) : 0;
                ASSERT_EQ(PixelOf(window, x, y) & 0xFFFFFF, expected) << x << "," << y;
            }
    }
}

TEST_F(PresentationScaling, RowsAndTheLayerArePresentedScaled)
{
    SDL_Surface* window = Present(1280, 1024);
    // Picture row 100 changes: window rows 200 and 201 follow, no others.
    SDL_Surface* picture = presentation->Picture();
    // The whole picture turns black but one row is presented, so the pattern still seen in window
    // rows 199 and 202 (picture rows 99 and 101) shows that nothing else was redrawn.
    SDL_FillRect(picture, nullptr, 0);
    presentation->PresentRows(100, 1);
    EXPECT_EQ(PixelOf(window, 6, 199) & 0xFFFFFF, Pattern(3, 99));
    EXPECT_EQ(PixelOf(window, 6, 200) & 0xFFFFFF, 0u);
    EXPECT_EQ(PixelOf(window, 6, 201) & 0xFFFFFF, 0u);
    EXPECT_EQ(PixelOf(window, 6, 202) & 0xFFFFFF, Pattern(3, 101));

    // An opaque layer pixel at (10, 20) covers a 2 x 2 block.
    SDL_Surface* layer = presentation->BeginLayer();
    SDL_Rect dot = {10, 20, 1, 1};
    SDL_FillRect(layer, &dot, SDL_MapRGBA(layer->format, 255, 0, 0, 255));
    presentation->EndLayer(true);
    for (auto [x, y] : {std::pair{20, 40}, {21, 40}, {20, 41}, {21, 41}})
        EXPECT_EQ(PixelOf(window, x, y) & 0xFFFFFF, SDL_MapRGB(window->format, 255, 0, 0)) << x << "," << y;
    // Picture row 20 was blackened above but not presented since. Black here rather than the
    // pattern shows that ending the layer also draws the picture again beside the dot.
    EXPECT_EQ(PixelOf(window, 22, 40) & 0xFFFFFF, 0u);
}

TEST_F(PresentationScaling, MouseCoordinatesAreMappedBackToThePicture)
{
    Present(1000, 600);  // the picture at (125, 0), 750 x 600
    struct Case {
        int x, y;
        bool inside;
        int px, py;
    };
    // The last column inside is 125 + 749 = 874, which maps to 749 * 640 / 750 = 639; 124 and 875
    // are the first columns outside, and 600 is the first row below.
    const Case cases[] = {
        {125, 0, true, 0, 0},       {874, 599, true, 639, 511}, {500, 300, true, 320, 256},
        {124, 300, false, 0, 0},    {875, 300, false, 0, 0},    {500, 600, false, 0, 0},
    };
    for (const Case& c : cases) {
        // No picture coordinate is negative, so a result left unset cannot pass for a right one.
        int px = -7, py = -7;
        EXPECT_EQ(presentation->WindowToPicture(c.x, c.y, px, py), c.inside) << c.x << "," << c.y;
        if (c.inside) {
            EXPECT_EQ(px, c.px) << c.x;
            EXPECT_EQ(py, c.py) << c.y;
        }
    }
}

}  // namespace
