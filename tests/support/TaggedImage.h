// Disc images for the disc tests whose every 256-byte sector says where it
// lies: it starts with its own index (offset / 256, little-endian), followed
// by 0xE5s.
#pragma once

#include <cstdint>
#include <string>

inline std::string TaggedImage(uint32_t bytes)
{
    std::string image(bytes, char(0xE5));
    for (uint32_t offset = 0; offset + 1 < bytes; offset += 256) {
        image[offset] = char(offset / 256);
        image[offset + 1] = char(offset / 256 >> 8);
    }
    return image;
}
