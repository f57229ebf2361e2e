#include "disc/DiscImage.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/AtomicFile.h"
#include "host/Host.h"
#include "host/RegularFile.h"
#include "machine/Diagnostics.h"

namespace {

struct ImageKind {
    const char* extension;
    uint32_t sides;
    uint32_t sectorsPerTrack;
    bool doubleDensity;
    uint32_t smallestFile;
};

// A DFS disc needs its two catalogue sectors, an ADFS disc its free-space map
// and root directory.
constexpr ImageKind IMAGE_KINDS[] = {
    {"ssd", 1, 10, false, 512}, {"dsd", 2, 10, false, 512}, {"img", 1, 10, false, 512},
    {"adf", 1, 16, true, 1536}, {"adm", 1, 16, true, 1536}, {"adl", 2, 16, true, 1536},
};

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

// The kind a file's name gives, by its last extension ("game.ssd.gz" is an ssd).
const ImageKind* KindOf(const char* path)
{
    const std::string extension = Host::MediaExtension(path);
    for (const ImageKind& k : IMAGE_KINDS)
        if (extension == k.extension)
            return &k;
    return nullptr;
}

// The folder the file lies in accepts the temporary that a write-back needs.
bool FolderWritable(const char* path)
{
    char resolved[PATH_MAX];
    if (!::realpath(path, resolved))
        return false;
    char* slash = std::strrchr(resolved, '/');
    if (!slash)
        return false;
    if (slash == resolved)
        slash[1] = 0;
    else
        *slash = 0;
    return ::access(resolved, W_OK) == 0;
}

}  // namespace

DiscImage::~DiscImage()
{
    if (modified && !WriteBack())
        std::fprintf(stderr, "%s\n", diagnostics::Shown(error).c_str());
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
        return readOnly;
    case LINE_DOUBLE_DENSITY_DISC:
        return doubleDensityDisc;
    default:
        return DiscDrive::GetLine(line);
    }
}

bool DiscImage::IsDiscName(const char* path) { return KindOf(path) != nullptr; }

bool DiscImage::Open(const char* newPath)
{
    // A disc still holding unsaved writes is not dropped for another.
    if (modified && !WriteBack())
        return false;
    path = newPath ? newPath : "";
    error.clear();
    buffer.clear();
    bytesRead = 0;

    const ImageKind* kind = KindOf(path.c_str());
    if (!kind)
        return Fail("not a disc image (ssd, dsd, img, adf, adm or adl)");

    int fd = OpenRegularFile(path.c_str(), &error);
    if (fd < 0)
        return false;
    struct stat status;
    bool statusOk = ::fstat(fd, &status) == 0;
    gzFile in = gzdopen(fd, "rb");
    if (!in) {
        ::close(fd);
        return Fail("cannot read");
    }

    // Never more than the buffer in memory, however far the file inflates.
    buffer.assign(BUFFER_BYTES, 0);
    uint32_t total = 0;
    while (total < BUFFER_BYTES) {
        int n = gzread(in, buffer.data() + total, BUFFER_BYTES - total);
        if (n <= 0)
            break;
        total += uint32_t(n);
    }
    bool tooLarge = false;
    if (total == BUFFER_BYTES) {
        uint8_t more;
        tooLarge = gzread(in, &more, 1) > 0;
    }
    int code = Z_OK;
    const char* zlibMessage = gzerror(in, &code);
    std::string damage = code != Z_OK ? std::string(zlibMessage ? zlibMessage : "?") : std::string();
    // zlib names the descriptor ("<fd:3>: ..."); the path is already said.
    if (damage.compare(0, 4, "<fd:") == 0 && damage.find(": ") != std::string::npos)
        damage = damage.substr(damage.find(": ") + 2);
    compressed = gzdirect(in) == 0;
    gzclose_r(in);

    if (!damage.empty()) {
        buffer.clear();
        return Fail("damaged gzip data (" + damage + ")");
    }
    if (tooLarge) {
        buffer.clear();
        return Fail("larger than any disc image (" + std::to_string(BUFFER_BYTES) + " bytes)");
    }
    // A UEF file is never a disc, whatever its name says.
    static const char UEF_MAGIC[] = "UEF File!";
    if (total >= sizeof UEF_MAGIC && std::memcmp(buffer.data(), UEF_MAGIC, sizeof UEF_MAGIC) == 0) {
        buffer.clear();
        return Fail("is a UEF file, not a disc image");
    }
    if (total < kind->smallestFile) {
        buffer.clear();
        if (total == 0)
            return Fail("is empty");
        return Fail("too short for a disc image of its kind (" + std::to_string(total) +
                    (total == 1 ? " byte" : " bytes") + ", at least " +
                    std::to_string(kind->smallestFile) + ")");
    }

    bytesRead = total;
    sides = kind->sides;
    sectorsPerTrack = kind->sectorsPerTrack;
    doubleDensityDisc = kind->doubleDensity;
    tracks = TRACKS;
    readOnly = !statusOk || (status.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0 ||
               !FolderWritable(path.c_str());
    position = 0;
    track = 0;
    side = 0;
    modified = false;
    return true;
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

    uint64_t offset = ((uint64_t(track) * sides + side) * sectorsPerTrack + k) * SECTOR_BYTES;
    if (offset + SECTOR_BYTES <= BUFFER_BYTES) {
        info.data = buffer.data() + offset;
    } else {
        std::memset(spare, 0, sizeof spare);
        info.data = spare;
    }
}

void DiscImage::MarkModified()
{
    if (!buffer.empty())
        modified = true;
}

bool DiscImage::WriteBack()
{
    if (!modified)
        return true;
    AtomicFile file(path);
    if (!file.Open()) {
        error = file.Error();
        return false;
    }
    uint32_t size = ImageBytes();
    bool ok = true;
    if (compressed) {
        int gzipFd = ::dup(file.Descriptor());
        gzFile out = gzipFd >= 0 ? gzdopen(gzipFd, "wb9") : nullptr;
        if (!out) {
            if (gzipFd >= 0)
                ::close(gzipFd);
            ok = false;
        } else {
            ok = gzwrite(out, buffer.data(), size) == int(size);
            ok = gzclose_w(out) == Z_OK && ok;
        }
    } else {
        const uint8_t* p = buffer.data();
        uint32_t left = size;
        while (ok && left) {
            ssize_t n = ::write(file.Descriptor(), p, left);
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            if (ok) {
                p += n;
                left -= uint32_t(n);
            }
        }
    }
    if (!ok) {
        int code = errno;
        file.Abandon();
        error = path + ": cannot write the disc back" + (code ? std::string(": ") + std::strerror(code) : "");
        return false;
    }
    if (!file.Commit()) {
        error = file.Error();
        return false;
    }
    modified = false;
    return true;
}
