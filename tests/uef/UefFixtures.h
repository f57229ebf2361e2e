#pragma once
// Building UEF files on disk for tests: a byte builder for the container,
// and plain or gzip writers and readers.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <zlib.h>

#include "support/TempDir.h"

using Bytes = std::vector<uint8_t>;

// Container bytes: the header, then chunks appended one by one.
class UefBytes {
public:
    explicit UefBytes(uint8_t minor = 10, uint8_t major = 0)
    {
        const char magic[] = "UEF File!";
        bytes.assign(magic, magic + 10);  // includes the terminating zero
        bytes.push_back(minor);
        bytes.push_back(major);
    }
    UefBytes& Chunk(uint16_t id, const Bytes& data) { return Header(id, uint32_t(data.size())).Raw(data); }
    // A header whose length need not match what follows.
    UefBytes& Header(uint16_t id, uint32_t length)
    {
        bytes.push_back(uint8_t(id));
        bytes.push_back(uint8_t(id >> 8));
        for (int i = 0; i < 4; i++)
            bytes.push_back(uint8_t(length >> (8 * i)));
        return *this;
    }
    UefBytes& Raw(const Bytes& data)
    {
        bytes.insert(bytes.end(), data.begin(), data.end());
        return *this;
    }
    Bytes bytes;
};

inline bool WritePlain(const std::string& path, const Bytes& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

inline bool WriteGzip(const std::string& path, const Bytes& bytes)
{
    gzFile f = gzopen(path.c_str(), "wb9");
    if (!f)
        return false;
    bool ok = bytes.empty() || gzwrite(f, bytes.data(), unsigned(bytes.size())) == int(bytes.size());
    return gzclose(f) == Z_OK && ok;
}

// The whole decompressed content of a plain or gzip file.
inline Bytes ReadDecompressed(const std::string& path)
{
    Bytes out;
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f)
        return out;
    uint8_t block[4096];
    int n;
    while ((n = gzread(f, block, sizeof block)) > 0)
        out.insert(out.end(), block, block + n);
    gzclose(f);
    return out;
}

inline Bytes ReadRaw(const std::string& path)
{
    Bytes out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    int c;
    while ((c = std::fgetc(f)) != EOF)
        out.push_back(uint8_t(c));
    std::fclose(f);
    return out;
}
