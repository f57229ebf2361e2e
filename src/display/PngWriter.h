#pragma once
struct SDL_Surface;

// Writes the width x height area of `surface` starting at (x, y) as an 8-bit
// RGB PNG file; pixels outside the surface are black. The file is written
// through AtomicFile, so an existing file is never left half-written.
// Returns false on any failure.
bool WritePng(const char* path, SDL_Surface* surface, int x, int y, int width, int height);
