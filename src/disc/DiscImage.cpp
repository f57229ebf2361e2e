#include "disc/DiscImage.h"

#include <algorithm>
#include <cstring>

#include "machine/Diagnostics.h"
#include "machine/Log.h"

namespace {

// Where the sector IDs pass in each density, in bytes since the index.
struct TrackTiming {
    uint32_t byteCycles;  // cycles per byte
    uint32_t slotBytes;   // one sector's ID, data and gaps
    uint32_t idEndCycles; // the end of sector 0's ID field
    uint32_t ahead;       // sector k is ahead from (k - 1) * slot + (slot - ahead)
};

constexpr TrackTiming DOUBLE_DENSITY = {64, 342, 7680, 281};
constexpr TrackTiming SINGLE_DENSITY = {128, 298, 8960, 257};

constexpr uint32_t TRACKS = 80;

// The most of a file read: a compressed image of a full buffer, stored
// without compression, with room for gzip's own header and trailer.
constexpr size_t STORED_LIMIT = size_t(DiscImage::BUFFER_BYTES) * 2 + 65536;

}  // namespace

DiscImage::~DiscImage()
{
    if (modified && !WriteBack())
        logging::Write(logging::Category::Disc, logging::Level::Warning, "%s", diagnostics::Shown(error).c_str());
}

bool DiscImage::Lock()
{
    return !store || store->Lock();
}

void DiscImage::Unlock()
{
    if (store)
        store->Unlock();
}

bool DiscImage::Fail(const std::string& why)
{
    error = path + ": " + why;
    return false;
}

uint32_t DiscImage::ImageBytes() const
{
    // Always 80 tracks, and never less than was read, so that an image
    // holding more than its kind's layout keeps its tail.
    return std::max(tracks * sides * sectorsPerTrack * SECTOR_BYTES, bytesRead);
}

uint32_t DiscImage::GetLine(int line)
{
    switch (line) {
    case LINE_WRITE_PROTECT:
        return ReadOnly();
    case LINE_DOUBLE_DENSITY_DISC:
        return doubleDensityDisc;
    default:
        return DiscDrive::GetLine(line);
    }
}

bool DiscImage::Open(const char* newPath)
{
    // A disc still holding unsaved writes is not dropped for another.
    if (modified && !WriteBack())
        return false;
    const std::string name = newPath ? newPath : "";
    path = name;
    error.clear();
    errorCode = 0;
    buffer.clear();
    bytesRead = 0;
    store.reset();
    if (!media::DiscLayoutFor(name.c_str()))
        return Fail("not a disc image (ssd, dsd, img, adf, adm or adl)");
    media::FileBytes file;
    std::unique_ptr<media::DiscStore> fileStore;
    media::MediaFiles* files = media::DefaultFiles();
    if (!files) {
        error = name + ": no files can be read";
        return false;
    }
    if (!files->ReadDisc(name, STORED_LIMIT, file, fileStore)) {
        error = file.error;
        return false;
    }
    if (file.tooLarge && !media::IsGzip(file.bytes.data(), file.bytes.size()))
        return Fail("larger than any disc image (" + std::to_string(BUFFER_BYTES) + " bytes)");
    return Load(name, file.bytes, file.writable, std::move(fileStore));
}

bool DiscImage::Load(const std::string& name, const std::vector<uint8_t>& stored, bool writable,
                     std::unique_ptr<media::DiscStore> newStore)
{
    if (modified && !WriteBack())
        return false;
    path = name;
    error.clear();
    errorCode = 0;
    buffer.clear();
    bytesRead = 0;
    store.reset();

    const media::DiscLayout* kind = media::DiscLayoutFor(name.c_str());
    if (!kind)
        return Fail("not a disc image (ssd, dsd, img, adf, adm or adl)");

    // Never more than the buffer in memory, however far the file inflates.
    std::vector<uint8_t> image;
    bool tooLarge = false;
    std::string damage;
    media::Inflate(stored.data(), stored.size(), BUFFER_BYTES, image, tooLarge, damage);
    if (!damage.empty())
        return Fail("damaged gzip data (" + damage + ")");
    if (tooLarge)
        return Fail("larger than any disc image (" + std::to_string(BUFFER_BYTES) + " bytes)");
    // A UEF file is never a disc, whatever its name says.
    if (media::ContentOf(image.data(), image.size()) == media::Content::Uef)
        return Fail("is a UEF file, not a disc image");
    const uint32_t total = uint32_t(image.size());
    if (total < kind->smallestFile) {
        if (total == 0)
            return Fail("is empty");
        return Fail("too short for a disc image of its kind (" + std::to_string(total) +
                    (total == 1 ? " byte" : " bytes") + ", at least " + std::to_string(kind->smallestFile) + ")");
    }

    image.resize(BUFFER_BYTES, 0);
    buffer.swap(image);
    compressed = media::IsGzip(stored.data(), stored.size());
    store = std::move(newStore);
    bytesRead = total;
    sides = kind->sides;
    sectorsPerTrack = kind->sectorsPerTrack;
    doubleDensityDisc = kind->doubleDensity;
    tracks = TRACKS;
    readOnly = !writable || !store;
    position = 0;
    track = 0;
    side = 0;
    modified = false;
    return true;
}

bool DiscImage::StoredBytes(std::vector<uint8_t>& out) const
{
    const uint32_t size = ImageBytes();
    if (!compressed) {
        out.assign(buffer.begin(), buffer.begin() + size);
        return true;
    }
    return media::Deflate(buffer.data(), size, out);
}

void DiscImage::NextSector(SectorInfo& info)
{
    info.found = 0;
    info.wait = REVOLUTION_CYCLES - position;
    if (buffer.empty() || density != doubleDensityDisc || side >= sides)
        return;
    const TrackTiming& timing = doubleDensityDisc ? DOUBLE_DENSITY : SINGLE_DENSITY;
    // Once the last sector's ID is no longer ahead, the index comes next:
    // the track holds no sector numbered past its last.
    uint32_t byte = position / timing.byteCycles;
    uint32_t k = (byte + timing.ahead) / timing.slotBytes;
    if (k >= sectorsPerTrack)
        return;

    info.found = 1;
    info.idOk = 1;
    info.dataOk = 1;
    info.deleted = 0;
    info.track = uint8_t(track);
    info.side = uint8_t(side);
    info.sector = uint8_t(k);
    info.size = SECTOR_BYTES;
    info.wait = k * timing.slotBytes * timing.byteCycles + timing.idEndCycles - position;
    info.byteTime = timing.byteCycles;
    info.data = SectorBytes(info);
}

uint8_t* DiscImage::SectorBytes(const SectorInfo& info)
{
    uint64_t offset = ((uint64_t(info.track) * sides + info.side) * sectorsPerTrack + info.sector) * SECTOR_BYTES;
    if (!buffer.empty() && offset + SECTOR_BYTES <= BUFFER_BYTES)
        return buffer.data() + offset;
    std::memset(spare, 0, sizeof spare);
    return spare;
}

void DiscImage::MarkModified()
{
    if (!buffer.empty())
        modified = true;
}

bool DiscImage::RestoreContents(const uint8_t* bytes, size_t size)
{
    if (buffer.empty() || size != ImageBytes())
        return false;
    if (std::memcmp(buffer.data(), bytes, size) != 0) {
        std::memcpy(buffer.data(), bytes, size);
        modified = true;
    }
    return true;
}

bool DiscImage::WriteBack()
{
    if (!modified)
        return true;
    errorCode = 0;
    if (!store) {
        error = path + ": cannot write the disc back: it has no file";
        return false;
    }
    std::vector<uint8_t> bytes;
    if (!StoredBytes(bytes)) {
        error = path + ": cannot compress the disc";
        return false;
    }
    if (!store->Write(bytes)) {
        error = store->Error();
        errorCode = store->ErrorCode();
        return false;
    }
    path = store->Path();
    modified = false;
    return true;
}
