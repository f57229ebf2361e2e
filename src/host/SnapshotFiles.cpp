#include "host/SnapshotFiles.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "disc/Plus3.h"
#include "host/AtomicFile.h"
#include "host/RegularFile.h"
#include "tape/TapeDeck.h"
#include "tape/TapeSource.h"

namespace {

// Reads a regular file through `take`, a block at a time, up to `limit`
// bytes; false when it cannot be opened or read.
template <class Take>
bool ReadFile(const char* path, size_t limit, Take take, std::string* error)
{
    int fd = OpenRegularFile(path, error);
    if (fd < 0)
        return false;
    uint8_t buffer[65536];
    size_t total = 0;
    bool ok = true;
    while (total < limit) {
        size_t want = limit - total < sizeof buffer ? limit - total : sizeof buffer;
        ssize_t n = ::read(fd, buffer, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (error)
                *error = std::string(path) + ": " + std::strerror(errno);
            ok = false;
        }
        if (n <= 0)
            break;
        take(buffer, size_t(n));
        total += size_t(n);
    }
    ::close(fd);
    return ok;
}

}  // namespace

// Absolute, so that the snapshot opens from any folder.
std::string LocalMediaFiles::Name(const std::string& path)
{
    if (path.empty())
        return path;
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

// FNV-1a over the file's bytes as stored.
bool LocalMediaFiles::Hash(const std::string& path, uint64_t& hash)
{
    uint64_t h = 0xCBF29CE484222325ull;
    bool read = ReadFile(
        path.c_str(), SIZE_MAX,
        [&](const uint8_t* bytes, size_t n) {
            for (size_t i = 0; i < n; ++i)
                h = (h ^ bytes[i]) * 0x100000001B3ull;
        },
        nullptr);
    hash = read ? h : 0;
    return read;
}

std::unique_ptr<TapeSource> LocalMediaFiles::OpenTape(const std::string& path, std::string& why)
{
    return TapeDeck::OpenSource(path.c_str(), &why);
}

bool LocalMediaFiles::OpenDisc(Plus3& plus3, const std::string& path, std::string& why)
{
    if (plus3.OpenDisc(path.c_str()))
        return true;
    why = plus3.OpenError();
    return false;
}

bool SaveSnapshot(Machine& machine, const char* path, std::string* error)
{
    LocalMediaFiles media;
    std::vector<uint8_t> image = SaveSnapshot(machine, media, SnapshotPacking::Gzip);
    if (image.empty()) {
        if (error)
            *error = std::string(path) + ": cannot write";
        return false;
    }
    std::string why;
    bool written = WriteFileAtomically(path, image.data(), image.size(), &why);
    if (error)
        *error = written ? "" : why;
    return written;
}

bool ReadSnapshotFile(const char* path, std::vector<uint8_t>& bytes, std::string* error)
{
    bytes.clear();
    return ReadFile(
        path, SNAPSHOT_MAX_BYTES + 1,
        [&](const uint8_t* block, size_t n) { bytes.insert(bytes.end(), block, block + n); }, error);
}
