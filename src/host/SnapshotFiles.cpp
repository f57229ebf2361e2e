/*
 * Moves snapshots and 160 x 128 thumbnails between memory and files. Saving packs the machine's
 * state with gzip and hands the bytes to the atomic writer. Both kinds of file are read through
 * ReadFile with a limit one byte above the permitted size, so that an oversized file shows itself.
 * ShrinkToThumbnail makes the pixel words that WriteThumbnail wraps in a surface for WritePng, and
 * ReadThumbnail decodes them back.
 */
#include "host/SnapshotFiles.h"

#include <SDL.h>
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "disc/Plus3.h"
#include "host/AtomicFile.h"
#include "host/PngWriter.h"
#include "host/RegularFile.h"
#include "tape/TapeDeck.h"
#include "tape/TapeSource.h"

namespace {

// Reads a regular file through `take`, a block at a time, up to `limit`
// bytes; false when it cannot be opened or read.
template <class Take>
bool ReadFile(const char* path, size_t limit, Take take, std::string* error)
{
    int fd = OpenRegularFile(path, error);
    if (fd < 0)
        return false;
    uint8_t buffer[65536];
    size_t total = 0;
    bool ok = true;
    while (total < limit) {
        // Never asks for more than is left of the limit: for 1048577 bytes that is sixteen full
        // blocks and then a single byte. A short read just goes round again.
        size_t want = limit - total < sizeof buffer ? limit - total : sizeof buffer;
        ssize_t n = ::read(fd, buffer, want);
        // A signal arrived before any data did; the read is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (error)
                *error = std::string(path) + ": " + std::strerror(errno);
            ok = false;
        }
        // Zero is the end of the file and leaves `ok` true. After an error, the blocks already
        // given to `take` stay with the caller.
        if (n <= 0)
            break;
        take(buffer, size_t(n));
        total += size_t(n);
    }
    ::close(fd);
    return ok;
}

}  // namespace

bool SaveSnapshot(Machine& machine, const char* path, std::string* error)
{
    FileSnapshotMedia media;
    // The extra arguments select the core's overload, which returns bytes; an empty result means
    // that it failed.
    std::vector<uint8_t> image = SaveSnapshot(machine, media, SnapshotPacking::Gzip);
    if (image.empty()) {
        if (error)
            *error = std::string(path) + ": cannot write";
        return false;
    }
    std::string why;
    bool written = WriteFileAtomically(path, image.data(), image.size(), &why);
    // Set on success too, so an old message does not linger.
    if (error)
        *error = written ? "" : why;
    return written;
}

bool ReadSnapshotFile(const char* path, std::vector<uint8_t>& bytes, std::string* error)
{
    bytes.clear();
    return ReadFile(
        path, SNAPSHOT_MAX_BYTES + 1,
        [&](const uint8_t* block, size_t n) { bytes.insert(bytes.end(), block, block + n); }, error);
}

// `pixels` must hold width * height entries and `step` be at least 1. Columns and rows that do not
// fill a block are dropped: width 10 with step 4 gives 2 columns, and columns 8 and 9 go unused.
std::vector<uint32_t> MeanOfBlocks(const std::vector<uint32_t>& pixels, int width, int height, int step)
{
    const int w = width / step, h = height / step;
    std::vector<uint32_t> shrunk(size_t(w) * size_t(h));
    // Half of `n` is added before dividing. For step 4, n is 16: a sum of 1607 gives 100, and 1608
    // gives 101.
    const unsigned n = unsigned(step * step);
    for (int ty = 0; ty < h; ++ty) {
        for (int tx = 0; tx < w; ++tx) {
            unsigned sum[3] = {0, 0, 0};
            for (int dy = 0; dy < step; ++dy) {
                for (int dx = 0; dx < step; ++dx) {
                    const uint32_t p = pixels[size_t(ty * step + dy) * size_t(width) + size_t(tx * step + dx)];
                    // Shifts of 16, 8 and 0 pick red, green and blue in turn.
                    for (int c = 0; c < 3; ++c)
                        sum[c] += (p >> (16 - 8 * c)) & 0xFF;
                }
            }
            // Rounded to the nearest: a block of one colour keeps it.
            shrunk[size_t(ty) * size_t(w) + size_t(tx)] =
                0xFF000000u | (sum[0] + n / 2) / n << 16 | (sum[1] + n / 2) / n << 8 | (sum[2] + n / 2) / n;
        }
    }
    return shrunk;
}

bool ShrinkToThumbnail(SDL_Surface* picture, std::vector<uint32_t>& pixels)
{
    pixels.clear();
    constexpr int STEP = 4;
    // The exact size guarantees that every block is full, and testing it before the lock leaves
    // nothing to unlock on return.
    if (!picture || picture->w != THUMBNAIL_WIDTH * STEP || picture->h != THUMBNAIL_HEIGHT * STEP)
        return false;
    if (SDL_MUSTLOCK(picture) && SDL_LockSurface(picture) != 0)
        return false;
    const int bytes = picture->format->BytesPerPixel;
    // Puts the pixel together from single bytes, lowest first, so rows need no alignment.
    // SDL_GetRGB then applies the masks, or the palette for one-byte pixels.
    auto pixelAt = [&](int x, int y) {
        const uint8_t* p = static_cast<const uint8_t*>(picture->pixels) + y * picture->pitch + x * bytes;
        switch (bytes) {
        case 1: return uint32_t(p[0]);
        case 2: return uint32_t(p[0] | p[1] << 8);
        case 3: return uint32_t(p[0] | p[1] << 8 | p[2] << 16);
        default: return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
        }
    };
    // The picture as 0xFFRRGGBB, then each block's mean.
    std::vector<uint32_t> rgb(size_t(picture->w) * size_t(picture->h));
    for (int y = 0; y < picture->h; ++y) {
        for (int x = 0; x < picture->w; ++x) {
            uint8_t r, g, b;
            SDL_GetRGB(pixelAt(x, y), picture->format, &r, &g, &b);
            rgb[size_t(y) * size_t(picture->w) + size_t(x)] = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
        }
    }
    if (SDL_MUSTLOCK(picture))
        SDL_UnlockSurface(picture);
    pixels = MeanOfBlocks(rgb, picture->w, picture->h, STEP);
    return true;
}

bool WriteThumbnail(const char* path, const std::vector<uint32_t>& pixels, std::string* error)
{
    // Also catches the empty vector that a failed ShrinkToThumbnail leaves.
    if (pixels.size() != size_t(THUMBNAIL_WIDTH) * THUMBNAIL_HEIGHT) {
        if (error)
            *error = std::string(path) + ": no picture to write";
        return false;
    }
    // The surface borrows the vector's memory without copying it, and freeing the surface leaves
    // that memory alone. The alpha mask of 0 makes the top byte ignored.
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceFrom(const_cast<uint32_t*>(pixels.data()), THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT, 32,
                                 THUMBNAIL_WIDTH * 4, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
    if (!surface) {
        if (error)
            *error = std::string(path) + ": " + SDL_GetError();
        return false;
    }
    const bool ok = WritePng(path, surface, 0, 0, THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT, error);
    SDL_FreeSurface(surface);
    return ok;
}

bool ReadThumbnail(const char* path, std::vector<uint32_t>& pixels, std::string* error)
{
    pixels.clear();
    // Empties `pixels` as well, so a half-decoded image is not left for the caller.
    auto fail = [&](const std::string& why) {
        pixels.clear();
        if (error)
            *error = std::string(path) + ": " + why;
        return false;
    };
    std::vector<uint8_t> bytes;
    // ReadFile has set its own message by now, and `pixels` is still empty, so `fail` is not
    // needed.
    if (!ReadFile(
            path, THUMBNAIL_MAX_FILE_BYTES + 1,
            [&](const uint8_t* block, size_t n) { bytes.insert(bytes.end(), block, block + n); }, error))
        return false;
    if (bytes.size() > THUMBNAIL_MAX_FILE_BYTES)
        return fail("larger than a thumbnail may be");
    // libpng's simplified reader reports its errors in the image, never by
    // printing; the size is checked before any pixel is allocated.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return fail(std::string("not a PNG image (") + image.message + ")");
    if (image.width != THUMBNAIL_WIDTH || image.height != THUMBNAIL_HEIGHT) {
        // The read has begun but will not be finished, so libpng's state has to be released by
        // hand.
        png_image_free(&image);
        return fail("a picture of " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                    ", not " + std::to_string(THUMBNAIL_WIDTH) + " x " + std::to_string(THUMBNAIL_HEIGHT));
    }
    // Bytes B, G, R, A: 0xAARRGGBB words on this little-endian host; the
    // alpha is made opaque below.
    image.format = PNG_FORMAT_BGRA;
    pixels.resize(size_t(THUMBNAIL_WIDTH) * THUMBNAIL_HEIGHT);
    // The stride is 640 bytes a row. No background colour is needed because the output format
    // keeps alpha.
    if (!png_image_finish_read(&image, nullptr, pixels.data(), THUMBNAIL_WIDTH * 4, nullptr))
        return fail(std::string("a damaged PNG image (") + image.message + ")");
    for (uint32_t& pixel : pixels)
        pixel = SDL_SwapLE32(pixel) | 0xFF000000u;
    return true;
}
