// Writes the hello tape (one BASIC program) that the RetroArch test loads.
#include <cstdio>

#include "tape/TestTape.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s TAPE_OUT\n", argv[0]);
        return 2;
    }
    testtape::File program{"HELLO", 0x0E00, 0x8023, testtape::BasicProgram(20)};
    testtape::WriteBytes(argv[1], testtape::UefImage(testtape::TapeChunks({program})));
    return 0;
}
