#pragma once
#include <cstdint>
#include <memory>
#include <string>

class UefFile;

// The largest chunk that is ever loaded: far more than any real tape or
// snapshot chunk, and a bound on what a small compressed file can make the
// program allocate. UefFile refuses a file's chunks from the first larger one.
inline constexpr uint32_t UEF_MAX_CHUNK_BYTES = 16u << 20;

// One chunk of a UEF file: its header (id, length, where its data sits in the
// decompressed stream) and, while someone holds it, its data. Entries form a
// circular doubly linked ring owned by the UefFile.
//
// Reading and writing go through the chunk's own read and write positions;
// every Lock rewinds both. Data is loaded on the first Lock and dropped when
// the last holder unlocks, unless it was modified: then it stays until the
// file is closed and written back.
class UefChunk {
public:
    UefChunk() = default;
    ~UefChunk();
    UefChunk(const UefChunk&) = delete;
    UefChunk& operator=(const UefChunk&) = delete;

    uint16_t Id() const { return id; }
    uint32_t Length() const { return length; }
    bool HasData() const { return data != nullptr; }
    uint32_t Capacity() const { return capacity; }
    bool IsModified() const { return modified; }
    unsigned Users() const { return userCount; }
    // The entry listed where the chunk headers ran out.
    bool IsEndEntry() const { return endEntry; }

    // Reading at the read position. Past the end a byte reads as -1, and the
    // multi-byte getters see 0xFF for each missing byte.
    int64_t Seek(int64_t offset, int whence);
    bool AtEnd() const { return readPosition == length; }
    int GetByte();
    uint16_t Get16();
    uint32_t Get32();
    double GetFloat();
    // The bytes up to and including the first zero byte, or to the end of the
    // chunk; the terminator is not part of the returned string.
    std::string GetString();
    uint32_t ReadBlock(void* buffer, uint32_t n);

    // Writing at the write position; -1 and no change when the chunk is not
    // writable or its data is not loaded.
    int64_t PutBlock(const void* buffer, uint32_t n);
    int PutByte(uint8_t value);
    int Put16(uint16_t value);
    int PutFloat(double value);

    // Holding. Lock loads the data if needed and counts a holder; Unlock
    // counts one fewer and drops unmodified data at zero. Lock returns whether
    // the data is present afterwards. With a limit, at most that many bytes
    // are loaded and Length() reads as the bytes loaded, until the last
    // holder lets go; such a chunk cannot be written to.
    bool Lock(UefFile& file, uint32_t limit = UINT32_MAX);
    void Unlock();
    // Loaded only in part (see Lock).
    bool IsPartial() const { return partial; }

private:
    friend class UefFile;
    friend class UefCursor;

    bool Load(UefFile& file, uint32_t limit);
    bool Reserve(uint32_t size);
    void FreeData();

    unsigned userCount = 0;
    UefChunk* next = nullptr;
    UefChunk* previous = nullptr;
    std::unique_ptr<uint8_t[]> data;
    uint32_t capacity = 0;
    bool modified = false;
    uint32_t readPosition = 0;
    uint32_t writePosition = 0;
    bool writable = false;
    std::string sourcePath;  // empty for the fresh chunk of a new file
    int64_t sourceOffset = 0;
    uint16_t id = 0;
    uint32_t length = 0;
    // Loaded in part: length is what was loaded, fullLength the chunk's own.
    bool partial = false;
    uint32_t fullLength = 0;
    // The entry that marks where the headers ran out; not a chunk of the
    // file, so a write-back leaves it out unless something was written to it.
    bool endEntry = false;
};
