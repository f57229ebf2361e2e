#include "uef/UefFile.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "machine/Diagnostics.h"
#include "machine/Log.h"
#include "uef/UefChunk.h"
#include "uef/UefCursor.h"

namespace {

// All the chunk data a file may hold: listing skips over the data, and a
// small compressed file could otherwise keep it inflating gigabytes.
constexpr int64_t MAX_STREAM_BYTES = int64_t(256) << 20;

// The most of a file read: all the data it may hold, a chunk's worth beyond
// it (to see whether a large last chunk really goes on), and the headers.
constexpr size_t STORED_LIMIT = size_t(MAX_STREAM_BYTES) + UEF_MAX_CHUNK_BYTES + (1u << 20);

void Put(std::vector<uint8_t>& out, const void* bytes, size_t n)
{
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    out.insert(out.end(), p, p + n);
}

// Reads past up to `limit` bytes; true when the data ended within them.
bool EndsWithin(media::ByteReader& in, uint32_t limit)
{
    std::vector<uint8_t> scratch(65536);
    uint32_t skipped = 0;
    while (skipped <= limit) {
        long got = in.Read(scratch.data(), scratch.size());
        if (got <= 0)
            return true;
        skipped += uint32_t(got);
    }
    return false;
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
    requestedVersion = fileVersion = version;
    if (!wantRead) {
        readFlag = false;
        writeFlag = wantWrite;
        path = newPath;
        UefChunk* chunk = new UefChunk;
        chunk->modified = true;
        chunk->writable = writeFlag;
        chunk->Reserve(256);
        Append(chunk);
        return true;
    }
    media::FileBytes file;
    if (!media::ReadFile(newPath, STORED_LIMIT, file)) {
        error = file.error;
        return false;
    }
    if (wantWrite && !file.writable) {
        error = std::string(newPath) + ": " + std::strerror(EACCES);
        return false;
    }
    stored = std::make_shared<const std::vector<uint8_t>>(std::move(file.bytes));
    path = newPath;
    // Never written back: that would drop what was not read.
    incomplete = file.tooLarge;
    return List(wantWrite, version);
}

bool UefFile::Open(std::shared_ptr<const std::vector<uint8_t>> bytes, const std::string& name, uint16_t version)
{
    Close();
    error.clear();
    if (!bytes)
        return false;
    stored = std::move(bytes);
    path = name;
    return List(false, version);
}

// The header, then the chunk list, from the stored bytes.
bool UefFile::List(bool wantWrite, uint16_t version)
{
    readFlag = true;
    writeFlag = wantWrite;
    requestedVersion = fileVersion = version;
    media::ByteReader in(stored->data(), stored->size());
    char magic[sizeof UEF_MAGIC];
    int minor = -1, major = -1;
    if (in.Read(magic, sizeof magic) == long(sizeof magic) && std::memcmp(magic, UEF_MAGIC, sizeof magic) == 0) {
        minor = in.GetByte();
        major = in.GetByte();
    }
    auto refuse = [this] {
        stored.reset();
        path.clear();
        incomplete = false;
        return false;
    };
    if (minor < 0 || major < 0)
        return refuse();
    fileVersion = uint16_t(major << 8 | minor);
    if (version == 0)
        requestedVersion = fileVersion;
    else if (major != version >> 8 || minor > (version & 0xFF))
        return refuse();

    if (!ReadChunkList(in)) {
        writeFlag = false;
        std::string why = error;
        Close();
        error = why;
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
bool UefFile::ReadChunkList(media::ByteReader& in)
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
            if (in.GetByte() < 0)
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
            int c = in.GetByte();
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
        chunk->sourceOffset = in.Tell();
        // A last chunk may claim more than the file holds: that one is
        // listed, and holds what is there when loaded. A chunk whose data
        // really goes on past the limit is refused.
        bool huge = chunk->length > UEF_MAX_CHUNK_BYTES && !EndsWithin(in, UEF_MAX_CHUNK_BYTES);
        if (chunk->length > UEF_MAX_CHUNK_BYTES && !huge)
            return appendEnd();
        if (huge || chunk->sourceOffset + int64_t(chunk->length) > MAX_STREAM_BYTES) {
            logging::Write(logging::Category::Media, logging::Level::Warning,
                           "ombrix: %s: chunk 0x%04X of %u bytes %s; it and the rest of the file are not read",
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
        if (chunk->sourceOffset < 0 || !in.Seek(chunk->sourceOffset + int64_t(chunk->length)))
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

media::ByteReader* UefFile::Reader()
{
    if (!stored)
        return nullptr;
    if (!reader)
        reader = std::make_unique<media::ByteReader>(stored->data(), stored->size());
    return reader.get();
}

void UefFile::DropReader()
{
    reader.reset();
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
    stored.reset();
    path.clear();
    readFlag = writeFlag = false;
    incomplete = false;
    return ok;
}

// Writes the container through the front end's atomic writer: a new file
// beside the target, renamed over it once it is complete on disk. Any
// failure leaves the target as it was; Error() says why.
bool UefFile::WriteBack()
{
    error.clear();
    std::vector<uint8_t> container, packed;
    if (!WriteContainer(container)) {
        error = path + ": cannot write";
        return false;
    }
    if (!media::Deflate(container.data(), container.size(), packed)) {
        error = path + ": cannot compress";
        return false;
    }
    container.clear();
    container.shrink_to_fit();
    media::MediaFiles* files = media::DefaultFiles();
    if (!files) {
        error = path + ": no files can be written";
        return false;
    }
    return files->Write(path, packed, error);
}

bool UefFile::WriteContainer(std::vector<uint8_t>& out)
{
    uint8_t version[2] = {uint8_t(requestedVersion), uint8_t(requestedVersion >> 8)};
    Put(out, UEF_MAGIC, sizeof UEF_MAGIC);
    Put(out, version, 2);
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
        Put(out, header, 6);
        Put(out, chunk->data.get(), n);
        if (borrowed)
            chunk->Unlock();
        chunk = chunk->next;
    } while (chunk != ring);
    return true;
}
