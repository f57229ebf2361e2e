#pragma once
// The set-up the tape benchmarks share: SDL on its dummy drivers, a
// temporary ROM folder holding the tape tests' cassette loader as the OS
// and an empty BASIC, and the tape test program padded to `size` bytes.
#include <SDL.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/Host.h"
#include "tape/TestTape.h"

namespace tapebench {

using testtape::Bytes;

// The folder's path, or empty when it could not be made.
inline std::string MakeRomFolder()
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SDL_Init(SDL_INIT_EVERYTHING);
    char folder[] = "/tmp/ombrix-bench-tape-XXXXXX";
    if (!mkdtemp(folder))
        return "";
    const std::string dir = folder;
    std::filesystem::copy_file(std::string(OMBRIX_FIXTURE_DIR) + "/tape_loader.bin", dir + "/os.rom");
    testtape::WriteBytes(dir + "/basic.rom", Bytes(0x4000, 0));
    GetHost().SetPathVariable("%ROMPATH%", dir.c_str());
    return dir;
}

// The test program's code first, at its execution address, then filler.
inline Bytes TestProgram(size_t size)
{
    Bytes program(size, 0);
    std::FILE* in = std::fopen((std::string(OMBRIX_FIXTURE_DIR) + "/tape_program.bin").c_str(), "rb");
    const size_t got = in ? std::fread(program.data(), 1, program.size(), in) : 0;
    if (in)
        std::fclose(in);
    for (size_t i = got; i < program.size(); ++i)
        program[i] = uint8_t(i * 13);
    return program;
}

}  // namespace tapebench
