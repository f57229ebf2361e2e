#pragma once
// Building UEF files on disk for tests: a temporary folder, a byte builder for
// the container, and plain or gzip writers.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <zlib.h>

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary folder, removed with its
// contents on destruction.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ombrix-test-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()))
            path = name.data();
    }
    ~TempDir()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    std::string File(const std::string& name) const { return path + "/" + name; }
    // Names of everything in the folder, sorted.
    std::vector<std::string> List() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string path;
};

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
