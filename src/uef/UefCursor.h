#pragma once
#include <cstdint>

class UefChunk;
class UefFile;

// A position in a UefFile's chunk ring. Peek locks the current chunk for the
// cursor, which lets go of it when it moves; Take hands the lock to the
// caller, who gives it back with Release. Moving forward onto the first chunk
// (or backward onto the last) sets Wrapped, so a walk of the whole ring runs
// until Wrapped.
class UefCursor {
public:
    UefCursor(UefFile& file, UefChunk* first);
    ~UefCursor();
    UefCursor(const UefCursor&) = delete;
    UefCursor& operator=(const UefCursor&) = delete;

    UefFile& File() const { return file; }

    // Back to the first chunk; the next FindId may match that chunk itself.
    void Reset();
    // whence 0: count steps forward from the first chunk; 1: forward from the
    // current one; 2: count steps backward from the last chunk.
    bool SeekChunk(int count, int whence);
    // Moves to the next chunk whose (id >> shift) equals value; right after
    // Reset the current chunk counts too. On failure the cursor stays put.
    bool FindId(uint16_t value, unsigned shift);
    bool FindGroup(uint8_t high) { return FindId(high, 8); }

    // The current chunk's header (Id, Length) without loading its data;
    // null for an empty ring. Read nothing else through it.
    UefChunk* Current() const { return current; }
    // The current chunk, loaded (at most `limit` bytes of it, see
    // UefChunk::Lock) and held by the cursor until it moves.
    UefChunk* Peek(uint32_t limit = UINT32_MAX);
    UefChunk* Take();
    void Release(UefChunk* chunk);

    uint32_t Index() const;
    bool Wrapped() const { return wrapped; }
    void ClearWrapped() { wrapped = false; }

private:
    void LetGo();
    void StepForward();
    void StepBackward();

    UefChunk* first;
    UefChunk* current;
    UefFile& file;
    bool fresh = true;
    bool handedOver = false;
    bool wrapped = false;
    bool held = false;
};
