// What the libFuzzer targets share: a scratch folder of their own, the input
// written to a file in it, and a check that stops the run where it fails.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// A folder /tmp/ombrix-KIND-fuzz-XXXXXX made at the first call (/tmp when it
// cannot be made); one target asks for one kind.
inline const std::string& ScratchFolder(const char* kind)
{
    static std::string folder = [kind] {
        std::string name = std::string("/tmp/ombrix-") + kind + "-fuzz-XXXXXX";
        return std::string(mkdtemp(name.data()) ? name.c_str() : "/tmp");
    }();
    return folder;
}

// Writes the input to `path`; false when the file cannot be made.
inline bool WriteInput(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    std::fwrite(data, 1, size, out);
    std::fclose(out);
    return true;
}

inline void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}
