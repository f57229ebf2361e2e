// A quick-save slot's thumbnail file: made from the picture, written and
// read back, and every file that is no thumbnail refused with its reason.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "host/PngWriter.h"
#include "host/SnapshotFiles.h"
#include "support/TempDir.h"

namespace {

// A 640 x 512 picture whose 4 x 4 blocks are each one colour made from the
// block's place, except the block at (1, 0), whose left half is white and
// right half black.
SDL_Surface* BlockPicture(int bpp)
{
    // The caller frees the surface returned. The channel masks are spelled out so that the 32-bit
    // layout is known.
    SDL_Surface* s = SDL_CreateRGBSurface(SDL_SWSURFACE, 640, 512, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
    for (int by = 0; by < THUMBNAIL_HEIGHT; ++by)
        for (int bx = 0; bx < THUMBNAIL_WIDTH; ++bx) {
            SDL_Rect r = {int16_t(bx * 4), int16_t(by * 4), 4, 4};
            // The green value reaches 127 * 2 = 254 at most, so it fits its byte.
            SDL_FillRect(s, &r, SDL_MapRGB(s->format, uint8_t(bx), uint8_t(by * 2), uint8_t(bx ^ by)));
        }
    // The other blocks are of one colour, where a single sampled pixel would pass for the mean.
    // This one tells them apart: eight pixels of 255 and eight of 0 give 127.5.
    SDL_Rect white = {4, 0, 2, 4}, black = {6, 0, 2, 4};
    SDL_FillRect(s, &white, SDL_MapRGB(s->format, 255, 255, 255));
    SDL_FillRect(s, &black, SDL_MapRGB(s->format, 0, 0, 0));
    if (bpp == 32)
        return s;
    // As the window's screen copy is: 24 bits.
    SDL_PixelFormat format = {};
    // With the masks left at zero, SDL uses its default ones for this depth.
    format.BitsPerPixel = uint8_t(bpp);
    SDL_Surface* converted = SDL_ConvertSurface(s, &format, SDL_SWSURFACE);
    SDL_FreeSurface(s);
    return converted;
}

uint32_t Expected(int bx, int by)
{
    if (bx == 1 && by == 0)
        return 0xFF808080;  // 255 / 2, rounded
    // Block (3, 5) gives red 3, green 10 and blue 3 ^ 5 = 6, so 0xFF030A06. The alpha is full
    // although the picture has none.
    return 0xFF000000u | uint32_t(bx) << 16 | uint32_t(by * 2 & 0xFF) << 8 | uint32_t(bx ^ by);
}

}  // namespace

TEST(SlotThumbnail, EachPixelIsTheMeanOfItsBlockAndSurvivesTheFile)
{
    TempDir dir;
    for (int bpp : {24, 32}) {
        SDL_Surface* picture = BlockPicture(bpp);
        ASSERT_NE(picture, nullptr);
        std::vector<uint32_t> pixels;
        ASSERT_TRUE(ShrinkToThumbnail(picture, pixels)) << bpp;
        // The thumbnail has its own pixels in the vector, so the picture can go before they are
        // checked.
        SDL_FreeSurface(picture);
        ASSERT_EQ(pixels.size(), size_t(THUMBNAIL_WIDTH) * THUMBNAIL_HEIGHT);
        for (int by = 0; by < THUMBNAIL_HEIGHT; ++by)
            for (int bx = 0; bx < THUMBNAIL_WIDTH; ++bx)
                ASSERT_EQ(pixels[size_t(by) * THUMBNAIL_WIDTH + size_t(bx)], Expected(bx, by))
                    << bpp << " bits, block " << bx << "," << by;

        const std::string path = dir / ("slot" + std::to_string(bpp) + ".png");
        ASSERT_TRUE(WriteThumbnail(path.c_str(), pixels));
        std::vector<uint32_t> read;
        std::string why;
        ASSERT_TRUE(ReadThumbnail(path.c_str(), read, &why)) << why;
        // Exact equality is fair, since PNG compression loses nothing.
        EXPECT_EQ(read, pixels);
    }
}

TEST(SlotThumbnail, OnlyAWholePictureShrinks)
{
    SDL_Surface* small = SDL_CreateRGBSurface(SDL_SWSURFACE, 320, 256, 32, 0, 0, 0, 0);
    // Filled beforehand, so that finding it empty shows that a refusal clears it.
    std::vector<uint32_t> pixels(5, 1);
    EXPECT_FALSE(ShrinkToThumbnail(small, pixels));
    EXPECT_TRUE(pixels.empty());
    SDL_FreeSurface(small);
    EXPECT_FALSE(ShrinkToThumbnail(nullptr, pixels));

    TempDir dir;
    std::string why;
    // The refusals above left the vector empty, and that is what is refused here.
    EXPECT_FALSE(WriteThumbnail((dir / "none.png").c_str(), pixels, &why));
    EXPECT_NE(why.find("no picture"), std::string::npos) << why;
}

TEST(SlotThumbnail, AFileThatIsNoThumbnailIsRefusedWithItsReason)
{
    TempDir dir;
    // A whole thumbnail's file, to be cut short.
    std::vector<uint32_t> grey(size_t(THUMBNAIL_WIDTH) * THUMBNAIL_HEIGHT, 0xFF404040);
    // Noise, so that the image data is long enough to cut.
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = 0xFF000000u | uint32_t(i * 2654435761u >> 8);
    const std::string whole = dir / "whole.png";
    ASSERT_TRUE(WriteThumbnail(whole.c_str(), grey));
    const std::string bytes = TempDir::Read(whole);

    SDL_Surface* other = SDL_CreateRGBSurface(SDL_SWSURFACE, 40, 30, 32, 0, 0, 0, 0);
    const std::string wrongSize = dir / "small.png";
    ASSERT_TRUE(WritePng(wrongSize.c_str(), other, 0, 0, 40, 30));
    SDL_FreeSurface(other);

    struct Case {
        std::string path;
        const char* reason;
    };
    // Each file is wrong in one way. The cut one keeps its PNG signature, so it gets past "not a
    // PNG image" and fails as damaged. The huge one starts with a whole thumbnail, and the zeros
    // after it alone take it over the limit. The 40 x 30 one is a sound PNG of the wrong size.
    const std::vector<Case> cases = {
        {dir / "absent.png", "no such file"},
        {dir.Write("text.png", "not a picture at all\n"), "not a PNG image"},
        {wrongSize, "a picture of 40 x 30, not 160 x 128"},
        {dir.Write("cut.png", bytes.substr(0, bytes.size() / 2)), "a damaged PNG image"},
        {dir.Write("huge.png", bytes + std::string(THUMBNAIL_MAX_FILE_BYTES, '\0')), "larger than a thumbnail"},
        {dir.path, "is a folder"},
    };
    for (const Case& c : cases) {
        // Old contents must not survive a failed read, or a caller could show another slot's
        // picture.
        std::vector<uint32_t> pixels(3, 7);
        std::string why;
        EXPECT_FALSE(ReadThumbnail(c.path.c_str(), pixels, &why)) << c.path;
        EXPECT_TRUE(pixels.empty()) << c.path;
        // The reason need only appear somewhere in the message.
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.path << ": " << why;
    }
}
