/*
 * Draws a gradient at four pixel depths, writes part of it as a PNG and reads that back, comparing
 * it pixel by pixel with the surface's own contents. A second test covers overwriting a file and
 * the refusals, which must leave the earlier picture readable. Each test frees the surface it gets
 * from the gradient helper.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <filesystem>

#include "display/PngReader.h"
#include "host/PngWriter.h"
#include "support/TempDir.h"

namespace {

SDL_Surface* Gradient(int bpp)
{
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 40, 30, bpp, 0, 0, 0, 0);
    if (bpp == 8) {
        SDL_Color colours[256];
        for (int i = 0; i < 256; ++i)
            colours[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 3), 0};
        // An 8-bit surface stores palette indices, so it needs its colours set before SDL_GetRGB
        // can give the expected ones.
        SDL_SetColors(s, colours, 0, 256);
    }
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) {
            SDL_Rect r = {int16_t(x), int16_t(y), 1, 1};
            // The largest values are 39 * 6 = 234 and 29 * 8 = 232, so no channel wraps in its
            // byte.
            SDL_FillRect(s, &r, bpp == 8 ? uint32_t(x * 6 + y) : SDL_MapRGB(s->format, x * 6, y * 8, 77));
        }
    return s;
}

}  // namespace

TEST(PngWriter, WritesTheAreaOfAnySurfaceDepth)
{
    TempDir dir;
    for (int bpp : {8, 16, 24, 32}) {
        SDL_Surface* s = Gradient(bpp);
        ASSERT_NE(s, nullptr);
        std::string path = dir / "picture.png";
        // The area reaches past the surface on the left and at the bottom.
        ASSERT_TRUE(WritePng(path.c_str(), s, -2, 5, 20, 30));
        PngImage image;
        ASSERT_TRUE(ReadPng(path, image));
        ASSERT_EQ(image.width, 20);
        ASSERT_EQ(image.height, 30);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 20; ++x) {
                // Column 0 of the file is surface column -2 and row 25 is surface row 30, so the
                // first two columns and the last five rows must be black.
                int sx = x - 2, sy = y + 5;
                uint8_t expected[3] = {0, 0, 0};
                if (sx >= 0 && sy < s->h) {
                    const uint8_t* p = static_cast<uint8_t*>(s->pixels) + sy * s->pitch + sx * s->format->BytesPerPixel;
                    uint32_t v = 0;
                    // Puts the pixel together lowest byte first, for one to four bytes per pixel.
                    for (int k = 0; k < s->format->BytesPerPixel; ++k)
                        v |= uint32_t(p[k]) << (8 * k);
                    // The expected colour comes from the stored pixel, so what 16 bits lose in
                    // precision is not counted against the writer.
                    SDL_GetRGB(v, s->format, &expected[0], &expected[1], &expected[2]);
                }
                const uint8_t* got = &image.rgb[(y * 20 + x) * 3];
                ASSERT_EQ(got[0], expected[0]) << bpp << " " << x << "," << y;
                ASSERT_EQ(got[1], expected[1]) << bpp << " " << x << "," << y;
                ASSERT_EQ(got[2], expected[2]) << bpp << " " << x << "," << y;
            }
        SDL_FreeSurface(s);
    }
}

TEST(PngWriter, ReplacesAnExistingFileAndRefusesAnUnwritablePlace)
{
    TempDir dir;
    SDL_Surface* s = Gradient(32);
    std::string path = dir.Write("old.png", "not a picture");
    ASSERT_TRUE(WritePng(path.c_str(), s, 0, 0, 40, 30));
    PngImage image;
    EXPECT_TRUE(ReadPng(path, image));
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));

    std::string missing = dir / "no-such-folder/picture.png";
    EXPECT_FALSE(WritePng(missing.c_str(), s, 0, 0, 40, 30));
    EXPECT_FALSE(WritePng(path.c_str(), s, 0, 0, 0, 30));
    EXPECT_FALSE(WritePng(path.c_str(), nullptr, 0, 0, 40, 30));
    // The earlier picture is still there.
    EXPECT_TRUE(ReadPng(path, image));
    SDL_FreeSurface(s);
}
