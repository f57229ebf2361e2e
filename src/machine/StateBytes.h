#pragma once
// The bytes of a component's saved state, as the snapshot's own chunks hold
// them: little-endian numbers and NUL-terminated strings, written by a
// component's SaveState and read back, in the same order, by its LoadState
// beside it. A reader never reads past its bytes: a read beyond the end
// gives 0 and marks the reader failed, so a damaged chunk is refused whole.
#include <cstdint>
#include <string>
#include <vector>

class StateWriter {
public:
    void Put8(uint32_t v) { bytes.push_back(uint8_t(v)); }
    void Put16(uint32_t v)
    {
        Put8(v);
        Put8(v >> 8);
    }
    void Put32(uint32_t v)
    {
        Put16(v);
        Put16(v >> 16);
    }
    void Put64(uint64_t v)
    {
        Put32(uint32_t(v));
        Put32(uint32_t(v >> 32));
    }
    void PutString(const std::string& s)
    {
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
    }
    std::vector<uint8_t> bytes;
};

class StateReader {
public:
    StateReader(const uint8_t* data, size_t size) : data(data), size(size) {}
    uint32_t Get8()
    {
        if (at >= size) {
            failed = true;
            return 0;
        }
        return data[at++];
    }
    uint32_t Get16()
    {
        uint32_t low = Get8();
        return low | Get8() << 8;
    }
    uint32_t Get32()
    {
        uint32_t low = Get16();
        return low | Get16() << 16;
    }
    uint64_t Get64()
    {
        uint64_t low = Get32();
        return low | uint64_t(Get32()) << 32;
    }
    bool GetBool() { return Get8() != 0; }
    // A string of at most `limit` bytes before its NUL.
    std::string GetString(size_t limit = 4096)
    {
        std::string s;
        for (;;) {
            uint32_t c = Get8();
            if (failed || c == 0)
                return s;
            if (s.size() == limit) {
                failed = true;
                return s;
            }
            s.push_back(char(c));
        }
    }
    // Every byte read and none missing.
    bool Whole() const { return !failed && at == size; }
    bool Failed() const { return failed; }

private:
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool failed = false;
};
