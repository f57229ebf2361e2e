#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/Media.h"

class UefChunk;
class UefCursor;

// The ten bytes every UEF file starts with: "UEF File!" and a zero byte.
inline constexpr char UEF_MAGIC[10] = {'U', 'E', 'F', ' ', 'F', 'i', 'l', 'e', '!', '\0'};

// Far more chunks than any real tape holds; a file holding more (a stream of
// empty headers, say) is refused rather than listed into exhausted memory.
inline constexpr uint32_t UEF_MAX_CHUNKS = 1u << 18;

// A UEF file, plain or gzip-compressed: a header with the magic and the
// version, then chunks back to back. The file's stored bytes are read whole
// (through the front end's files, or handed over as bytes); Open lists only
// the chunk headers into a ring of UefChunk entries, and each chunk's data is
// inflated from the stored bytes when first locked, through one reader kept
// until Close. A file opened for writing whose chunks were modified is
// written back at Close as gzip level 9 through the front end's atomic
// writer, so a failed write-back leaves the original untouched.
//
// Not thread-safe: a file, its chunks and its cursors are used by one thread
// at a time.
class UefFile {
public:
    UefFile() = default;
    ~UefFile();
    UefFile(const UefFile&) = delete;
    UefFile& operator=(const UefFile&) = delete;

    // mode: the letters "r" and "w" in any order. version 0 accepts any file
    // version; otherwise the major versions must match and the file's minor
    // version may not exceed the requested one.
    bool Open(const char* path, uint16_t version, const char* mode);
    // Read-only, from a file's stored bytes; name is for messages.
    bool Open(std::shared_ptr<const std::vector<uint8_t>> bytes, const std::string& name, uint16_t version);
    // Writes back if a chunk was modified, then frees everything. Returns
    // false only when a needed write-back failed (the target is unchanged).
    bool Close();
    // Why the last Open or Close failed, for the caller's message (empty
    // when the file simply is not a UEF file).
    const std::string& Error() const { return error; }

    // A new cursor on the first chunk; the caller deletes it before the file
    // is closed.
    UefCursor* NewCursor();
    // Appends a new, empty, writable chunk to a file opened for writing, for
    // building a file; null otherwise.
    UefChunk* AddChunk(uint16_t id);

    bool IsOpen() const { return ring != nullptr; }
    // False when the chunk list stopped at a chunk past the limits: such a
    // file is never written back.
    bool IsComplete() const { return !incomplete; }
    const std::string& Path() const { return path; }
    uint16_t RequestedVersion() const { return requestedVersion; }
    uint16_t FileVersion() const { return fileVersion; }
    UefChunk* FirstChunk() const { return ring; }

    // The reader of the stored bytes for a chunk load; null without any.
    media::ByteReader* Reader();
    // Drops the reader (after a read error, so the next load starts again).
    void DropReader();

private:
    bool List(bool wantWrite, uint16_t version);
    bool ReadChunkList(media::ByteReader& in);
    void Append(UefChunk* chunk);
    bool WriteBack();
    bool WriteContainer(std::vector<uint8_t>& out);

    std::string path;
    UefChunk* ring = nullptr;
    bool readFlag = false;
    bool writeFlag = false;
    uint16_t requestedVersion = 0;
    uint16_t fileVersion = 0;
    std::shared_ptr<const std::vector<uint8_t>> stored;  // the file as read
    std::unique_ptr<media::ByteReader> reader;
    std::string error;
    bool incomplete = false;  // the chunk list stopped at a refused chunk
};
