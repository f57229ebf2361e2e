// The display in a real X11 window. These run only under
// window_under_xvfb.sh (ctest's DisplayWindowUnderXvfb), which sets
// OMBRIX_WINDOW_TESTS; elsewhere they are skipped.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "DisplayTestSupport.h"

namespace {

bool WindowTestsWanted() { return std::getenv("OMBRIX_WINDOW_TESTS") != nullptr; }

// The 640 x 512 picture as CopyScreen takes it, centred on the surface.
std::vector<Rgb> Picture(VideoOutput& video)
{
    std::vector<Rgb> picture;
    SDL_Surface* copy = video.CopyScreen();
    // An empty vector means the copy failed; callers check the size before they index it.
    if (!copy)
        return picture;
    // The offsets keep the same 640 x 512 area on a larger surface: at 1024 x 768 the reading
    // starts at (192, 128), at 640 x 512 at (0, 0).
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 640; ++x)
            picture.push_back(SurfacePixel(copy, copy->w / 2 - 320 + x, copy->h / 2 - 256 + y));
    SDL_FreeSurface(copy);
    return picture;
}

}  // namespace

class DisplayWindow : public DisplayTest {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp, so no machine or window is made and TearDown resets empty
        // pointers.
        if (!WindowTestsWanted())
            GTEST_SKIP() << "needs an X server: run by DisplayWindowUnderXvfb";
        DisplayTest::SetUp();
    }
};

TEST_F(DisplayWindow, OpensShowsThePictureAndTogglesFullScreen)
{
    char driver[32] = "";
    SDL_VideoDriverName(driver, sizeof driver);
    ASSERT_STREQ(driver, "x11");
    SDL_Surface* window = video->Screen();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->w, 640);
    EXPECT_EQ(window->h, 512);
    EXPECT_EQ(window->format->BytesPerPixel, 4);  // the 24-bit X screen

    display->SetScreenMode(At(0), 2);
    // The cast keeps the low byte: r = 6 gives 15 + 246 = 261, written as 5.
    for (int r = 0; r < 8; ++r)
        WriteRegister(0xFE08 + r, 0, static_cast<uint8_t>(0x0F + 41 * r));
    // The product wraps at 32 bits, giving every slot a different word.
    for (uint32_t k = 0; k < FRAME_CYCLES; ++k)
        display->GatherTarget()[k] = k * 2654435761u;
    EndFrame();
    EndFrame();
    std::vector<Rgb> windowed = Picture(*video);
    ASSERT_EQ(windowed.size(), 640u * 512u);
    EXPECT_GT(std::count(windowed.begin(), windowed.end(), windowed[0]), 0);
    // A picture of one colour would make the comparisons below prove little.
    EXPECT_LT(std::count(windowed.begin(), windowed.end(), windowed[0]), 640 * 512);

    video->ToggleFullScreen();
    // Screen() is asked again because an SDL mode change can replace the surface, leaving the
    // earlier pointer stale.
    ASSERT_NE(video->Screen(), nullptr);
    EXPECT_TRUE(video->FullScreen());
    EXPECT_TRUE(video->Screen()->flags & SDL_FULLSCREEN);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), 0);
    EndFrame();
    EXPECT_EQ(display->LinesDrawnLastFrame(), 256);  // everything redrawn
    EXPECT_TRUE(Picture(*video) == windowed);

    video->ToggleFullScreen();
    EXPECT_FALSE(video->FullScreen());
    EXPECT_FALSE(video->Screen()->flags & SDL_FULLSCREEN);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), 1);
    // Slots and registers are as before, so the redrawn picture must equal the first.
    EndFrame();
    EXPECT_TRUE(Picture(*video) == windowed);
}
