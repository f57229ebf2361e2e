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

bool SaveSnapshot(Machine& machine, const char* path, std::string* error)
{
    FileSnapshotMedia media;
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
