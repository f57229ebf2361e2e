// libFuzzer target for disc images: the input (plain or gzip) is written to a
// file whose extension is picked by the input's length, and opened. An image
// that opens is turned through a whole revolution on every track, side and
// density, reading each sector offered; inputs of odd length also write to
// every sector found (the extra slot included), write the disc back and
// reopen it, which must give the written bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "FuzzInput.h"
#include "disc/DiscImage.h"

namespace {

const char* const EXTENSIONS[] = {"ssd", "dsd", "img", "adf", "adm", "adl"};

// Walks the disc; returns a digest of what was read (and, when writing, of
// what the sectors hold afterwards).
uint64_t Walk(DiscImage& disc, bool write)
{
    uint64_t digest = 1469598103934665603ull;
    disc.SetLine(DiscDrive::LINE_DIRECTION, -1);
    for (int i = 0; i < 80; i++)
        disc.SetLine(DiscDrive::LINE_STEP, 1);
    Check(disc.GetLine(DiscDrive::LINE_TRACK0) == 1);
    disc.SetLine(DiscDrive::LINE_DIRECTION, 1);
    for (uint32_t track = 0; track < 80; track++) {
        for (int side = 0; side < 2; side++) {
            for (int density = 0; density < 2; density++) {
                disc.SetLine(DiscDrive::LINE_SIDE, side);
                disc.SetLine(DiscDrive::LINE_DENSITY, density);
                uint32_t turned = 0;
                for (;;) {
                    SectorInfo info;
                    disc.NextSector(info);
                    Check(info.wait > 0 && info.wait <= DiscDrive::REVOLUTION_CYCLES);
                    turned += info.wait;
                    disc.Advance(info.wait);
                    if (!info.found)
                        break;
                    Check(info.track == track && info.size == 256 && info.data);
                    Check(info.sector <= disc.SectorsPerTrack());
                    if (write) {
                        for (int i = 0; i < 256; i++)
                            info.data[i] = uint8_t(info.data[i] * 7 + track + info.sector);
                        disc.MarkModified();
                    }
                    for (int i = 0; i < 256; i++)
                        digest = (digest ^ info.data[i]) * 1099511628211ull;
                }
                Check(turned <= 2 * DiscDrive::REVOLUTION_CYCLES);
            }
        }
        disc.SetLine(DiscDrive::LINE_STEP, 1);
    }
    return digest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string path = ScratchFolder("disc") + "/disc." + EXTENSIONS[size % 6];
    if (!WriteInput(path, data, size))
        return 0;

    bool write = size % 2 == 1;
    uint64_t after = 0;
    {
        DiscImage disc;
        if (!disc.Open(path.c_str())) {
            Check(!disc.Error().empty());
            ::unlink(path.c_str());
            return 0;
        }
        Check(disc.BytesRead() > 0 && disc.BytesRead() <= DiscImage::BUFFER_BYTES);
        Walk(disc, write);
        if (write) {
            Check(disc.WriteBack());
            after = Walk(disc, false);
        }
    }
    if (write) {
        DiscImage again;
        Check(again.Open(path.c_str()));
        Check(Walk(again, false) == after);
    }
    ::unlink(path.c_str());
    return 0;
}
