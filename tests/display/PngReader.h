/*
 * Decoding goes through libpng's simplified API in two steps: the header gives the size for the
 * buffer, then the pixels are converted to RGB.
 */
#pragma once
// Reads an 8-bit RGB or RGBA PNG file into RGB bytes, for comparing pictures.
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

struct PngImage {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3
    bool operator==(const PngImage& o) const { return width == o.width && height == o.height && rgb == o.rgb; }
};

inline bool ReadPng(const std::string& path, PngImage& image)
{
    png_image png = {};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return false;
    png.format = PNG_FORMAT_RGB;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgb.assign(PNG_IMAGE_SIZE(png), 0);
    // A row stride of 0 means tightly packed rows, so pixel (x, y) starts at (y * width + x) * 3.
    if (!png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
        png_image_free(&png);
        return false;
    }
    return true;
}
