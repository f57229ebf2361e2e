#pragma once
#include <cstdint>
#include <memory>

// Every byte the processor can reach, with a 32-bit companion word beside
// each. Addressed by store address (counted in data bytes); store page p
// (store address / 256) occupies 1280 bytes: its 256 data bytes, then its
// 256 companion words. The Display gathers straight out of this layout,
// viewing it as 32-bit words: data byte a is byte a % 4 of word
// (a / 256) * 320 + (a % 256) / 4, its companion word (a / 256) * 320 + 64 + a % 256.
class MemoryStore {
public:
    static constexpr uint32_t PAGE_BYTES = 1280;
    static constexpr uint32_t PAGE_WORDS = PAGE_BYTES / 4;

    // Replaces the storage by `size` zeroed store addresses (rounded up to a
    // multiple of 4) and restarts the allocation cursor. False when the
    // allocation failed; the store is then empty.
    bool Alloc(uint32_t size);
    // Returns the cursor and advances it by length (not checked against the size).
    uint32_t Take(uint32_t length);
    // Copies length / 256 whole pages of bytes (and, when given, 256
    // companion words per page) into the pages from storeAddress on. Pages
    // beyond the end of the store are not copied.
    void Load(uint32_t storeAddress, uint32_t length, const uint8_t* bytes, const uint32_t* companions);

    uint32_t Size() const { return size; }
    uint32_t Pages() const { return size / 256; }
    bool HasPage(uint32_t page) const { return page < Pages(); }
    uint8_t* Data(uint32_t page) { return reinterpret_cast<uint8_t*>(storage.get() + page * PAGE_WORDS); }
    uint32_t* Companions(uint32_t page) { return storage.get() + page * PAGE_WORDS + 64; }
    const uint32_t* Words() const { return storage.get(); }

private:
    std::unique_ptr<uint32_t[]> storage;
    uint32_t size = 0;
    uint32_t cursor = 0;
};
