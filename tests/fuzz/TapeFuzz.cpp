// libFuzzer target for the tape: the input is written to a file and inserted
// as a UEF tape; every decoder it makes is played through the deck at normal
// speed (motor on, state chunks applied to a machine), read block by block by
// the fast loader, and moved about with GetPosition and SetPosition.
#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzInput.h"
#include "FuzzMachine.h"
#include "tape/TapeDeck.h"
#include "tape/UefTape.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = ScratchFolder("tape") + "/tape.uef";
    if (!WriteInput(path, data, size))
        return 0;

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
    TapeDeck& deck = FuzzMachine().GetTapeDeck();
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
