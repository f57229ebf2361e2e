#include "uef/UefFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/AtomicFile.h"
#include "host/RegularFile.h"
#include "machine/Diagnostics.h"
#include "uef/UefChunk.h"
#include "uef/UefCursor.h"

namespace {

// All the chunk data a file may hold: listing skips over the data, and a
// small compressed file could otherwise keep it inflating gigabytes.
constexpr int64_t MAX_STREAM_BYTES = int64_t(256) << 20;

// Write-back blocks: gzwrite takes an unsigned count.
constexpr uint32_t WRITE_STEP = 1u << 20;

bool PutBytes(gzFile out, const void* bytes, uint32_t n)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    while (n > 0) {
        uint32_t step = n < WRITE_STEP ? n : WRITE_STEP;
        if (gzwrite(out, p, step) != int(step))
            return false;
        p += step;
        n -= step;
    }
    return true;
}

// Reads past up to `limit` bytes; true when the data ended within them.
bool EndsWithin(gzFile in, uint32_t limit)
{
    std::vector<uint8_t> scratch(65536);
    uint32_t skipped = 0;
    while (skipped <= limit) {
        int got = gzread(in, scratch.data(), unsigned(scratch.size()));
        if (got <= 0)
            return true;
        skipped += uint32_t(got);
    }
    return false;
}

// A gzip reader on a regular file only (a FIFO would block it for ever).
gzFile OpenReader(const char* path, std::string* error = nullptr)
{
    int fd = OpenRegularFile(path, error);
    if (fd < 0)
        return nullptr;
    gzFile in = gzdopen(fd, "rb");
    if (!in)
        close(fd);
    return in;
}

}  // namespace

UefFile::~UefFile()
{
    Close();
}

bool UefFile::Open(const char* newPath, uint16_t version, const char* mode)
{
    Close();
    error.clear();
    if (!newPath || !mode)
        return false;
    bool wantRead = false, wantWrite = false;
    for (const char* m = mode; *m; m++) {
        if (*m == 'r')
            wantRead = true;
        else if (*m == 'w')
            wantWrite = true;
        else
            return false;
    }
    int access_mode = (wantRead ? R_OK : 0) | (wantWrite ? W_OK : 0);
    if (access_mode && access(newPath, access_mode) != 0 && wantRead) {
        error = std::string(newPath) + ": " + (errno == ENOENT ? "no such file" : std::strerror(errno));
        return false;
    }

    readFlag = wantRead;
    writeFlag = wantWrite;
    requestedVersion = fileVersion = version;
    path = newPath;
    DropReader();

    if (!wantRead) {
        UefChunk* chunk = new UefChunk;
        chunk->modified = true;
        chunk->writable = writeFlag;
        chunk->Reserve(256);
        Append(chunk);
        return true;
    }

    gzFile in = OpenReader(newPath, &error);
    if (!in) {
        path.clear();
        return false;
    }
    char magic[sizeof UEF_MAGIC];
    int minor = -1, major = -1;
    if (gzread(in, magic, sizeof magic) == int(sizeof magic) &&
        std::memcmp(magic, UEF_MAGIC, sizeof magic) == 0) {
        minor = gzgetc(in);
        major = gzgetc(in);
    }
    if (minor < 0 || major < 0) {
        gzclose(in);
        path.clear();
        return false;
    }
    fileVersion = uint16_t(major << 8 | minor);
    if (version == 0) {
        requestedVersion = fileVersion;
    } else if (major != version >> 8 || minor > (version & 0xFF)) {
        gzclose(in);
        path.clear();
        return false;
    }

    bool listed = ReadChunkList(in);
    gzclose(in);
    if (!listed) {
        writeFlag = false;
        Close();
        return false;
    }
    return true;
}

// Lists every chunk header, skipping over the data. The list always ends with
// an entry of id 0xFFFF and length 0 where the headers ran out. Returns false,
// with the reason in `error`, for a file with more chunks than
// UEF_MAX_CHUNKS. A chunk larger than
// UEF_MAX_CHUNK_BYTES, or one that takes the data past MAX_STREAM_BYTES,
// ends the list there, with a message: the rest of the file is not read, and
// the file is never written back (that would drop the rest).
bool UefFile::ReadChunkList(gzFile in)
{
    auto appendEnd = [this] {
        UefChunk* end = new UefChunk;
        end->sourcePath = path;
        end->writable = writeFlag;
        end->id = 0xFFFF;
        end->endEntry = true;
        Append(end);
        return true;
    };
    for (uint32_t count = 0;; count++) {
        if (count == UEF_MAX_CHUNKS) {
            if (gzgetc(in) < 0)
                return appendEnd();
            error = path + ": holds more than the " + std::to_string(UEF_MAX_CHUNKS) + " chunks a UEF file may hold";
            return false;
        }
        UefChunk* chunk = new UefChunk;
        chunk->sourcePath = path;
        chunk->writable = writeFlag;
        Append(chunk);

        uint8_t header[6];
        bool complete = true;
        for (uint8_t& byte : header) {
            int c = gzgetc(in);
            if (c < 0) {
                complete = false;
                break;
            }
            byte = uint8_t(c);
        }
        if (!complete) {
            chunk->id = 0xFFFF;
            chunk->length = 0;
            chunk->endEntry = true;
            return true;
        }
        chunk->id = uint16_t(header[0] | header[1] << 8);
        chunk->length = uint32_t(header[2]) | uint32_t(header[3]) << 8 |
                        uint32_t(header[4]) << 16 | uint32_t(header[5]) << 24;
        chunk->sourceOffset = gztell(in);
        // A last chunk may claim more than the file holds: that one is
        // listed, and holds what is there when loaded. A chunk whose data
        // really goes on past the limit is refused.
        bool huge = chunk->length > UEF_MAX_CHUNK_BYTES && !EndsWithin(in, UEF_MAX_CHUNK_BYTES);
        if (chunk->length > UEF_MAX_CHUNK_BYTES && !huge)
            return appendEnd();
        if (huge || chunk->sourceOffset + int64_t(chunk->length) > MAX_STREAM_BYTES) {
            std::fprintf(stderr, "ombrix: %s: chunk 0x%04X of %u bytes %s; it and the rest of the file are not read\n",
                         diagnostics::Shown(path).c_str(), chunk->id, unsigned(chunk->length),
                         huge ? "is larger than the 16 MB a chunk may hold" : "takes the file past 256 MB");
            chunk->id = 0xFFFF;
            chunk->length = 0;
            chunk->endEntry = true;
            incomplete = true;
            return true;
        }
        // The skip of an absurd length just runs into the end of the data;
        // the next header read then fails and ends the list.
        if (chunk->sourceOffset < 0 || gzseek(in, z_off_t(chunk->length), SEEK_CUR) < 0)
            return appendEnd();
    }
}

void UefFile::Append(UefChunk* chunk)
{
    if (!ring) {
        ring = chunk;
        chunk->next = chunk->previous = chunk;
        return;
    }
    UefChunk* last = ring->previous;
    chunk->previous = last;
    chunk->next = ring;
    last->next = chunk;
    ring->previous = chunk;
}

UefCursor* UefFile::NewCursor()
{
    return new UefCursor(*this, ring);
}

UefChunk* UefFile::AddChunk(uint16_t id)
{
    if (!ring || !writeFlag)
        return nullptr;
    UefChunk* chunk = new UefChunk;
    chunk->id = id;
    chunk->modified = true;
    chunk->writable = true;
    if (!chunk->Reserve(256)) {
        delete chunk;
        return nullptr;
    }
    Append(chunk);
    return chunk;
}

gzFile UefFile::Reader(const std::string& sourcePath)
{
    if (reader && readerPath == sourcePath)
        return reader;
    DropReader();
    reader = OpenReader(sourcePath.c_str());
    if (reader)
        readerPath = sourcePath;
    return reader;
}

void UefFile::DropReader()
{
    if (reader)
        gzclose(reader);
    reader = nullptr;
    readerPath.clear();
}

bool UefFile::Close()
{
    if (!ring)
        return true;
    bool ok = true;
    if (writeFlag) {
        bool modified = false;
        UefChunk* chunk = ring;
        do {
            modified = modified || chunk->modified;
            chunk = chunk->next;
        } while (chunk != ring);
        writeFlag = modified;
        if (writeFlag && incomplete) {
            error = path + ": not written back, since it was not read whole";
            ok = false;
        } else if (writeFlag) {
            ok = WriteBack();
        }
    }
    DropReader();

    UefChunk* chunk = ring;
    ring->previous->next = nullptr;
    while (chunk) {
        UefChunk* next = chunk->next;
        delete chunk;
        chunk = next;
    }
    ring = nullptr;
    path.clear();
    readFlag = writeFlag = false;
    incomplete = false;
    return ok;
}

// Writes the container through AtomicFile: a new file beside the target,
// renamed over it once it is complete on disk. Any failure removes the new
// file and leaves the target as it was; Error() says why.
bool UefFile::WriteBack()
{
    error.clear();
    AtomicFile target(path);
    if (!target.Open()) {
        error = target.Error();
        return false;
    }
    bool ok = false;
    int gzipFd = dup(target.Descriptor());
    gzFile out = gzipFd >= 0 ? gzdopen(gzipFd, "wb9") : nullptr;
    if (out) {
        ok = WriteContainer(out);
        if (gzclose(out) != Z_OK)
            ok = false;
    } else if (gzipFd >= 0) {
        close(gzipFd);
    }
    // Chunks not in memory were read from the target itself: let go of it
    // before replacing it.
    DropReader();
    if (!ok) {
        if (error.empty())
            error = path + ": cannot write";
        return false;
    }
    if (!target.Commit()) {
        error = target.Error();
        return false;
    }
    return true;
}

bool UefFile::WriteContainer(gzFile out)
{
    uint8_t version[2] = {uint8_t(requestedVersion), uint8_t(requestedVersion >> 8)};
    if (!PutBytes(out, UEF_MAGIC, sizeof UEF_MAGIC) || !PutBytes(out, version, 2))
        return false;
    UefChunk* chunk = ring;
    do {
        if (chunk->endEntry && !chunk->modified) {
            chunk = chunk->next;
            continue;
        }
        // A chunk loaded only in part is loaded whole for the copy.
        if (chunk->partial && !chunk->modified && chunk->userCount == 0)
            chunk->FreeData();
        if (chunk->partial)
            return false;  // still held in part by someone: no whole copy to write
        bool borrowed = !chunk->data;
        // A chunk whose data can no longer be read would be written empty:
        // give up rather than replace the file with a damaged copy.
        if (borrowed && !chunk->Lock(*this)) {
            chunk->Unlock();
            return false;
        }
        uint32_t n = chunk->length;
        uint8_t header[6] = {uint8_t(chunk->id), uint8_t(chunk->id >> 8), uint8_t(n),
                             uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
        bool written = PutBytes(out, header, 6) && PutBytes(out, chunk->data.get(), n);
        if (borrowed)
            chunk->Unlock();
        if (!written)
            return false;
        chunk = chunk->next;
    } while (chunk != ring);
    return true;
}
