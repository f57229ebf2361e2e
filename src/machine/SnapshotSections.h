#pragma once
// Inside the snapshot module: the list of sections and what its files share.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/Snapshot.h"
#include "machine/StateBytes.h"

// A format chunk's bytes as its load reads them: past the end a byte reads
// as 0xFF, as a UEF chunk's do (a load never gets there: a chunk shorter
// than its fixed fields is skipped before it).
class FormatReader {
public:
    FormatReader(const uint8_t* data, size_t size) : data(data), size(size) {}
    uint8_t Get8() { return at < size ? data[at++] : 0xFF; }
    uint16_t Get16()
    {
        uint16_t low = Get8();
        return uint16_t(low | Get8() << 8);
    }
    uint32_t Get32()
    {
        uint32_t low = Get16();
        return low | uint32_t(Get16()) << 16;
    }
    // The bytes up to the first zero byte or the end.
    std::string GetString()
    {
        std::string s;
        while (at < size && data[at] != 0)
            s.push_back(char(data[at++]));
        if (at < size)
            at++;
        return s;
    }
    const uint8_t* Here() const { return data + (at < size ? at : size); }
    size_t Left() const { return at < size ? size - at : 0; }
    size_t Size() const { return size; }

private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

// What a section's load works on.
struct SectionLoad {
    Machine& machine;
    SnapshotMediaAccess* media;  // null for a tape's state chunks, which name no media
    uint16_t id;
    const uint8_t* bytes;
    size_t size;
    std::vector<std::string>* notes;  // null where nobody is told
};

// One section of the snapshot, a chunk: how much of it a load reads, and the
// save and load of its layout, side by side in one file.
struct Section {
    uint16_t id;
    // The bytes of its fixed fields: a shorter chunk is damaged (skipped
    // alone, a whole snapshot refused).
    uint32_t fixed;
    // The most a load reads: the rest of a longer chunk is not loaded. 0 for
    // our own sections, which are read whole and must hold what they say.
    uint32_t most;
    // Appends the section's bytes; false when it has none to save now (null
    // for a section other programs' snapshots carry, which is never saved).
    bool (*save)(Machine& machine, SnapshotMediaAccess& media, StateWriter& out);
    bool (*load)(const SectionLoad& load);
    bool Own() const { return most == 0; }
};

// Every section, in the order they are saved. Null at the end.
const Section* Sections();
const Section* FindSection(uint16_t id);

// Our own sections (SnapshotMedia.cpp).
bool SaveHardwareSection(Machine& machine, SnapshotMediaAccess& media, StateWriter& out);
bool LoadHardwareSection(const SectionLoad& load);
bool SaveTapeSection(Machine& machine, SnapshotMediaAccess& media, StateWriter& out);
bool LoadTapeSection(const SectionLoad& load);
bool SaveDiscSection(Machine& machine, SnapshotMediaAccess& media, StateWriter& out);
bool LoadDiscSection(const SectionLoad& load);
bool SaveSidewaysRamSection(Machine& machine, SnapshotMediaAccess& media, StateWriter& out);
bool LoadSidewaysRamSection(const SectionLoad& load);

// The UEF container of an image (SnapshotImage.cpp).
struct ImageChunk {
    uint16_t id = 0;
    uint32_t declared = 0;  // the length its header gives
    size_t offset = 0;      // where its data begins in the inflated image
    size_t size = 0;        // its bytes there: fewer than declared when cut short
};
struct ImageContents {
    std::vector<uint8_t> bytes;  // the container, inflated
    std::vector<ImageChunk> chunks;
    bool container = false;  // a UEF container of a version read here
    bool capped = false;     // inflated past SNAPSHOT_MAX_BYTES: the rest is not there
    bool broken = false;     // its gzip data does not end whole
};
ImageContents ReadImage(const uint8_t* image, size_t size);
// What keeps the image from being restored whole; empty when nothing does
// (or when it holds no snapshot at all).
std::string ImageDamage(const ImageContents& contents);
// The container's first bytes: the magic and the version written.
std::vector<uint8_t> ContainerHeader();
// The container as an image: gzip-compressed as the program writes its
// files, or as it is.
std::vector<uint8_t> PackImage(const std::vector<uint8_t>& container, SnapshotPacking packing);
