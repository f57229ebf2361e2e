/*
 * Turns a rectangle of an SDL surface into a PNG, in memory or in a file. EncodePng copies the
 * rectangle into a packed 24-bit buffer, which frees the rest from the surface's format, and
 * Encode runs libpng over its rows, collecting the output in a vector. WritePng adds the atomic
 * write of those bytes.
 */
#include "host/PngWriter.h"

#include <SDL.h>
#include <png.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/AtomicFile.h"

namespace {

// Reads pixel (x, y) of a locked surface of any depth.
uint32_t PixelAt(const SDL_Surface* s, int x, int y)
{
    // Rows are pitch bytes apart, which can be more than the width times the pixel size.
    const uint8_t* p = static_cast<const uint8_t*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
    switch (s->format->BytesPerPixel) {
    case 1: return p[0];
    case 2: return p[0] | p[1] << 8;
    case 3: return p[0] | p[1] << 8 | p[2] << 16;
    // The top byte is widened to unsigned first; shifting it as an int could run into the sign
    // bit.
    default: return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
    }
}

void AppendBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Memory needs no flushing, but given a null function libpng would use its stdio default.
void NoFlush(png_structp) {}

// Encodes the rows into memory; false if libpng reports an error.
bool Encode(std::vector<uint8_t>& out, const std::vector<png_bytep>& rows, int width, int height)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // libpng reports errors by jumping back here.
    if (setjmp(png_jmpbuf(png))) {
        // The pixels and row pointers belong to the caller, so the jump skips no destructor in
        // this function.
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, AppendBytes, NoFlush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, const_cast<png_bytepp>(rows.data()));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool EncodePng(SDL_Surface* surface, int x, int y, int width, int height, std::vector<uint8_t>& out,
               std::string* error)
{
    auto fail = [&](const std::string& why) {
        out.clear();
        if (error)
            *error = why;
        return false;
    };
    out.clear();
    if (!surface || width <= 0 || height <= 0)
        return fail("nothing to write");
    // Starts out black, and parts of the rectangle outside the surface stay so: with x = -2,
    // columns 0 and 1 are skipped below.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3, 0);
    if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0)
        return false;
    for (int row = 0; row < height; ++row) {
        int sy = y + row;
        if (sy < 0 || sy >= surface->h)
            continue;
        uint8_t* line = &pixels[static_cast<size_t>(row) * width * 3];
        for (int column = 0; column < width; ++column) {
            int sx = x + column;
            if (sx < 0 || sx >= surface->w)
                continue;
            SDL_GetRGB(PixelAt(surface, sx, sy), surface->format, &line[3 * column], &line[3 * column + 1],
                       &line[3 * column + 2]);
        }
    }
    if (SDL_MUSTLOCK(surface))
        SDL_UnlockSurface(surface);

    // libpng wants one pointer per row; they point into pixels, which must stay unchanged until
    // Encode returns.
    std::vector<png_bytep> rows(height);
    for (int row = 0; row < height; ++row)
        rows[row] = &pixels[static_cast<size_t>(row) * width * 3];
    // On failure, fail also empties out, which may already hold part of the picture.
    return Encode(out, rows, width, height) || fail("the picture cannot be encoded");
}

bool WritePng(const char* path, SDL_Surface* surface, int x, int y, int width, int height, std::string* error)
{
    std::vector<uint8_t> bytes;
    if (!path) {
        if (error)
            *error = "nothing to write";
        return false;
    }
    // Nothing is written unless the encoding succeeded, so a failure there leaves an existing file
    // alone.
    return EncodePng(surface, x, y, width, height, bytes, error) &&
           WriteFileAtomically(path, bytes.data(), bytes.size(), error);
}
