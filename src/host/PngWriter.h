#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct SDL_Surface;

// The width x height area of `surface` starting at (x, y) as an 8-bit RGB
// PNG image in memory (the clipboard serves it, WritePng writes it); pixels
// outside the surface are black. False on any failure, with `out` empty and
// *error (if given) saying why.
bool EncodePng(SDL_Surface* surface, int x, int y, int width, int height, std::vector<uint8_t>& out,
               std::string* error = nullptr);

// Writes the width x height area of `surface` starting at (x, y) as an 8-bit
// RGB PNG file; pixels outside the surface are black. The file goes through
// AtomicFile, so an existing file is never left half-written and a target
// that is not a regular file is never replaced. Returns false on any failure,
// with *error (if given) saying why.
bool WritePng(const char* path, SDL_Surface* surface, int x, int y, int width, int height,
              std::string* error = nullptr);
