#include "disc/DiscImage.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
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

// FNV-1a over `size` bytes.
uint64_t Hash(const uint8_t* bytes, size_t size, uint64_t hash = 0xCBF29CE484222325ull)
{
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 0x100000001B3ull;
    return hash;
}

// "game.ombrix-20270102-130501.ssd" beside "game.ssd" ("game.ssd.gz" gives
// "game.ombrix-....ssd.gz"); "-2", "-3"... when that name is taken.
std::string ConflictName(const std::string& path)
{
    size_t slash = path.rfind('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    if (dot != std::string::npos && dot > start) {
        std::string last = path.substr(dot + 1);
        for (char& c : last)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        size_t before = dot > start ? path.rfind('.', dot - 1) : std::string::npos;
        if (last == "gz" && before != std::string::npos && before > start)
            dot = before;
    }
    if (dot == std::string::npos || dot <= start)
        dot = path.size();
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string stem = path.substr(0, dot) + ".ombrix-" + stamp;
    std::string tail = path.substr(dot);
    std::string name = stem + tail;
    struct stat status;
    for (int n = 2; ::lstat(name.c_str(), &status) == 0 && n < 1000; ++n)
        name = stem + "-" + std::to_string(n) + tail;
    return name;
}

// The image as stored: gzip at level 9 for a compressed one.
bool Encode(const std::vector<uint8_t>& buffer, uint32_t size, bool compressed, std::vector<uint8_t>& out)
{
    if (!compressed) {
        out.assign(buffer.begin(), buffer.begin() + size);
        return true;
    }
    z_stream z {};
    if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    out.resize(deflateBound(&z, size) + 64);
    z.next_in = const_cast<Bytef*>(buffer.data());
    z.avail_in = size;
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    int code = deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return code == Z_STREAM_END;
}

}  // namespace

DiscImage::~DiscImage()
{
    if (modified && !WriteBack())
        std::fprintf(stderr, "%s\n", diagnostics::Shown(error).c_str());
    CloseFile();
}

void DiscImage::CloseFile()
{
    if (fileFd >= 0)
        ::close(fileFd);
    fileFd = -1;
    locked = false;
}

// The file's status and the hash of its bytes, read through `fd`.
bool DiscImage::IdentityOf(int fd, Identity& id)
{
    id = Identity();
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    uint8_t block[65536];
    uint64_t hash = Hash(nullptr, 0);
    off_t offset = 0;
    for (;;) {
        ssize_t n = ::pread(fd, block, sizeof block, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        hash = Hash(block, size_t(n), hash);
        offset += n;
    }
    id.present = true;
    id.device = status.st_dev;
    id.inode = status.st_ino;
    id.size = status.st_size;
    id.modified = status.st_mtim;
    id.hash = hash;
    return true;
}

// The file at the path is still the one read or last written. Its bytes are
// hashed only when its status matches (so never more than the image's size).
bool DiscImage::FileUnchanged() const
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat status;
    Identity now;
    bool same = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_dev == identity.device &&
                status.st_ino == identity.inode && status.st_size == identity.size &&
                status.st_mtim.tv_sec == identity.modified.tv_sec &&
                status.st_mtim.tv_nsec == identity.modified.tv_nsec && IdentityOf(fd, now) &&
                now.hash == identity.hash;
    ::close(fd);
    return same;
}

bool DiscImage::Lock()
{
    inUse = false;
    if (fileFd < 0 || locked)
        return true;
    if (::flock(fileFd, LOCK_EX | LOCK_NB) == 0) {
        locked = true;
        return true;
    }
    if (errno == EWOULDBLOCK) {
        inUse = true;
        return false;
    }
    diagnostics::Print("%s: cannot be locked (%s)\n", path.c_str(), std::strerror(errno));
    return true;
}

void DiscImage::Unlock()
{
    if (fileFd >= 0 && locked)
        ::flock(fileFd, LOCK_UN);
    locked = false;
    inUse = false;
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
        return readOnly || inUse;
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
    errorCode = 0;
    buffer.clear();
    bytesRead = 0;
    CloseFile();
    inUse = false;
    conflict = Conflict::None;

    const ImageKind* kind = KindOf(path.c_str());
    if (!kind)
        return Fail("not a disc image (ssd, dsd, img, adf, adm or adl)");

    int fd = OpenRegularFile(path.c_str(), &error);
    if (fd < 0)
        return false;
    struct stat status;
    bool statusOk = ::fstat(fd, &status) == 0;
    // A second descriptor stays open on the file read, for its identity and
    // its lock.
    int keep = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    Identity read;
    if (keep < 0 || !IdentityOf(keep, read)) {
        if (keep >= 0)
            ::close(keep);
        ::close(fd);
        return Fail("cannot read");
    }
    gzFile in = gzdopen(fd, "rb");
    if (!in) {
        ::close(fd);
        ::close(keep);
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
    fileFd = keep;  // closed again by a failure below

    if (!damage.empty()) {
        CloseFile();
        buffer.clear();
        return Fail("damaged gzip data (" + damage + ")");
    }
    if (tooLarge) {
        CloseFile();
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
        CloseFile();
        buffer.clear();
        if (total == 0)
            return Fail("is empty");
        return Fail("too short for a disc image of its kind (" + std::to_string(total) +
                    (total == 1 ? " byte" : " bytes") + ", at least " +
                    std::to_string(kind->smallestFile) + ")");
    }

    identity = read;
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
    conflict = Conflict::None;
    errorCode = 0;
    // A file changed or deleted by someone else is never overwritten: the
    // disc goes to a new file beside it.
    std::string target = path;
    if (!FileUnchanged()) {
        struct stat status;
        conflict = ::stat(path.c_str(), &status) == 0 ? Conflict::Changed : Conflict::Vanished;
        target = ConflictName(path);
    }
    std::vector<uint8_t> bytes;
    if (!Encode(buffer, ImageBytes(), compressed, bytes)) {
        error = path + ": cannot compress the disc";
        return false;
    }
    AtomicFile file(target);
    if (!file.Open()) {
        error = file.Error();
        errorCode = file.ErrorCode();
        return false;
    }
    const uint8_t* p = bytes.data();
    size_t left = bytes.size();
    int code = 0;
    while (left) {
        ssize_t n = ::write(file.Descriptor(), p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            code = n < 0 ? errno : ENOSPC;
            break;
        }
        p += n;
        left -= size_t(n);
    }
    if (left) {
        file.Abandon();
        errorCode = code;
        error = target + ": cannot write the disc back: " + std::strerror(code);
        return false;
    }
    int written = file.DuplicateLocked();
    if (!file.Commit()) {
        if (written >= 0)
            ::close(written);
        error = file.Error();
        errorCode = file.ErrorCode();
        return false;
    }
    // The new file is the drive's file now, with its identity and the lock.
    const bool wasLocked = locked;
    CloseFile();
    if (written >= 0) {
        fileFd = written;
        locked = wasLocked;
        if (!wasLocked)
            ::flock(fileFd, LOCK_UN);
        struct stat status;
        if (::fstat(fileFd, &status) == 0) {
            identity.present = true;
            identity.device = status.st_dev;
            identity.inode = status.st_ino;
            identity.size = status.st_size;
            identity.modified = status.st_mtim;
            identity.hash = Hash(bytes.data(), bytes.size());
        }
    }
    if (conflict != Conflict::None) {
        replacedPath = path;
        path = target;
    }
    modified = false;
    return true;
}
