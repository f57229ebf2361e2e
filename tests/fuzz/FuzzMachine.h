// One machine for a whole fuzzing run, for the targets that apply state
// chunks or play a tape through the deck.
#pragma once

#include "cpu/Cpu.h"
#include "fixtures/PlainMemory.h"
#include "machine/Machine.h"

inline Machine& FuzzMachine()
{
    static Machine* machine = [] {
        Machine* m = new Machine(Settings());
        Cpu& cpu = m->GetCpu();
        if (cpu.StoreSize() == 0)
            GivePlainMemory(cpu);  // no memory built by the Ula: plain RAM everywhere
        return m;
    }();
    return *machine;
}
