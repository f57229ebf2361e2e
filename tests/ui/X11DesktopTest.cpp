/*
 * Checks two X11Desktop helpers on fixed inputs: ParseUriList, which turns a dropped or pasted URI
 * list into local paths and reports the entries it rejects, and EncodeBmp, which turns a 24-bit
 * surface into the bytes of a BMP file.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include "host/linux/X11Desktop.h"

TEST(X11Desktop, UriListsGiveLocalPaths)
{
    struct Case {
        const char* list;
        std::vector<std::string> paths;
        std::vector<std::string> skipped = {};
    };
    // An entry is local with no host, an empty one or localhost. Escapes are decoded, so ok%41
    // gives okA, while a cut-off escape or a %00 rejects its entry alone and the rest of the list
    // still counts.
    const Case cases[] = {
        {"file:///home/a/game.uef\r\n", {"/home/a/game.uef"}},
        {"file:///a/b%20c.ssd\r\nfile://localhost/x/y.adl\r\n", {"/a/b c.ssd", "/x/y.adl"}},
        {"# a comment\r\nfile:/tmp/z.uef", {"/tmp/z.uef"}},
        {"http://example.org/game.uef\r\n", {}, {"http://example.org/game.uef"}},
        {"file:///bad%2\r\nfile:///nul%00x\r\nfile:///ok%41\r\n", {"/okA"}, {"file:///bad%2", "file:///nul%00x"}},
        {"file://hostonly\r\n\r\n", {}, {"file://hostonly"}},
        {"file://otherhost.example/p.uef\r\n", {}, {"file://otherhost.example/p.uef"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> skipped;
        EXPECT_EQ(X11Desktop::ParseUriList(c.list, &skipped), c.paths) << c.list;
        EXPECT_EQ(skipped, c.skipped) << c.list;
    }
    // Zero-filled and passed one byte short, so the name stays terminated even if it fills the
    // buffer.
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(X11Desktop::ParseUriList(std::string("file://") + host + "/here.uef"),
              std::vector<std::string>{"/here.uef"});
}

TEST(X11Desktop, BitmapRowsRunBottomUpInBlueGreenRed)
{
    SDL_PixelFormat bgr = {};
    bgr.BitsPerPixel = 24;
    SDL_Surface* source = SDL_CreateRGBSurface(SDL_SWSURFACE, 3, 2, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    ASSERT_NE(source, nullptr);
    auto* pixels = static_cast<uint32_t*>(source->pixels);
    pixels[0] = 0xFF0000;                               // top left red
    // The pitch is in bytes, so dividing by 4 gives the index of the second row in 32-bit pixels.
    pixels[source->pitch / 4] = 0x0000FF;               // bottom left blue
    SDL_Surface* picture = SDL_ConvertSurface(source, &bgr, SDL_SWSURFACE);
    SDL_FreeSurface(source);
    ASSERT_NE(picture, nullptr);
    const std::vector<uint8_t> bmp = X11Desktop::EncodeBmp(picture);
    SDL_FreeSurface(picture);
    // 54 bytes of headers, then rows of 3 x 3 bytes padded to 12.
    ASSERT_EQ(bmp.size(), 54u + 2 * 12);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    // Header fields are little-endian, so the low byte alone holds these small values.
    EXPECT_EQ(bmp[18], 3);   // width
    EXPECT_EQ(bmp[22], 2);   // height, positive: bottom row first
    EXPECT_EQ(bmp[28], 24);  // bits per pixel
    const uint8_t bottomLeft[3] = {0xFF, 0, 0}, topLeft[3] = {0, 0, 0xFF};
    EXPECT_TRUE(std::equal(bottomLeft, bottomLeft + 3, bmp.begin() + 54));
    // The top row comes second, at 54 + 12 = 66.
    EXPECT_TRUE(std::equal(topLeft, topLeft + 3, bmp.begin() + 54 + 12));
}
