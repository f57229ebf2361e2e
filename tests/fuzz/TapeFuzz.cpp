// libFuzzer target for the tape: the input is written to a file and inserted
// as a UEF tape; every decoder it makes is played through the deck at normal
// speed (motor on, state chunks applied to a machine), read block by block by
// the fast loader, and moved about with GetPosition and SetPosition.
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "cpu/Cpu.h"
#include "fixtures/PlainMemory.h"
#include "machine/Machine.h"
#include "tape/TapeDeck.h"
#include "tape/UefTape.h"

namespace {

const std::string& ScratchPath()
{
    static std::string path = [] {
        char name[] = "/tmp/ombrix-tape-fuzz-XXXXXX.uef";
        int fd = mkstemps(name, 4);
        if (fd >= 0)
            close(fd);
        return std::string(name);
    }();
    return path;
}

Machine& Target()
{
    static Machine* machine = [] {
        Machine* m = new Machine(Settings());
        if (m->GetCpu().StoreSize() == 0)
            GivePlainMemory(m->GetCpu());
        return m;
    }();
    return *machine;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = ScratchPath();
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return 0;
    std::fwrite(data, 1, size, out);
    std::fclose(out);

    // The source on its own: events, pulses and a position round trip.
    {
        UefTape tape;
        if (tape.Open(path.c_str())) {
            for (int i = 0; i < 3000; ++i)
                tape.NextEvent();
            uint64_t position = tape.GetPosition();
            for (int i = 0; i < 500; ++i)
                tape.NextPulse();
            tape.SetPosition(position);
            tape.NextEvent();
            tape.TapeLength();
        }
    }

    // Through the deck, as the machine plays it.
    TapeDeck& deck = Target().GetTapeDeck();
    if (deck.OpenTape(path.c_str())) {
        deck.SetMode(0, 0, true);
        uint32_t next = deck.Run(0, 0);
        for (int i = 0; i < 3000; ++i)
            next = deck.Run(next, 0);
        deck.ReadTapeBlock(true);
        deck.EjectTape();
    }
    return 0;
}
