#pragma once
// Snapshots as files: the desktop program's side of the core's snapshot
// module, which makes and reads bytes. A snapshot is written through the one
// atomic writer and read through the regular-file check.
#include <cstdint>
#include <string>
#include <vector>

#include "machine/Snapshot.h"

class Machine;
struct SDL_Surface;

// Saves the machine's snapshot (see ::SaveSnapshot in machine/Snapshot.h)
// as a file. Returns false when the file could not be written, with *error
// (if given) saying why; the file is then as it was.
bool SaveSnapshot(Machine& machine, const char* path, std::string* error = nullptr);

// A file's bytes, for LoadSnapshot: at most SNAPSHOT_MAX_BYTES and one more
// (so that a larger file is seen to be larger). False with *error ("NAME:
// reason") when it cannot be read.
bool ReadSnapshotFile(const char* path, std::vector<uint8_t>& bytes, std::string* error = nullptr);

// A quick-save slot's thumbnail: the picture at the time of the save, a
// quarter of its size each way, kept as a PNG file beside the slot's
// snapshot (slotN.png beside slotN.uef), so that the snapshot itself stays
// as every other program reads it. Pixels are 0xFFRRGGBB, rows top down.
constexpr int THUMBNAIL_WIDTH = 160, THUMBNAIL_HEIGHT = 128;
// The most bytes a thumbnail file may hold (far more than 160 x 128 needs).
constexpr size_t THUMBNAIL_MAX_FILE_BYTES = size_t(1) << 20;

// A picture of width x height 0xFFRRGGBB pixels shrunk `step` times each
// way, each pixel the rounded mean of its step x step block, channel by
// channel.
std::vector<uint32_t> MeanOfBlocks(const std::vector<uint32_t>& pixels, int width, int height, int step);
// The 640 x 512 `picture` (of any pixel format) shrunk to a thumbnail, each
// pixel the mean of a 4 x 4 block; false (and `pixels` empty) for a picture
// of another size.
bool ShrinkToThumbnail(SDL_Surface* picture, std::vector<uint32_t>& pixels);
// Writes a thumbnail as a PNG file through the atomic writer. False with
// *error when it could not be; the file is then as it was.
bool WriteThumbnail(const char* path, const std::vector<uint32_t>& pixels, std::string* error = nullptr);
// Reads a thumbnail PNG file. False with *error ("NAME: reason") when it
// cannot be read, is larger than THUMBNAIL_MAX_FILE_BYTES, is not a PNG
// image or is not THUMBNAIL_WIDTH x THUMBNAIL_HEIGHT.
bool ReadThumbnail(const char* path, std::vector<uint32_t>& pixels, std::string* error = nullptr);
