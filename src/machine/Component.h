#pragma once
#include <cstdint>

#include "machine/Messages.h"

class Machine;

// One device of the emulated machine. The Machine runs, notifies and routes
// register accesses to its components only through these six operations.
class Component {
public:
    // Stores the machine and the list index and registers the traps.
    virtual int Attach(Machine* machine, int index) = 0;
    // A processor write to an address this component trapped.
    virtual bool Write(uint32_t address, uint32_t time, uint8_t value, uint32_t companion) = 0;
    // A processor read of an address this component trapped.
    virtual bool Read(uint32_t address, uint32_t time, uint8_t& value, uint32_t& companion) = 0;
    // A broadcast (Messages.h); true when it was understood.
    virtual bool Notify(const Message& message, uint32_t time) = 0;
    // The processor has just run `cycles`; returns cycles until the next need to run.
    virtual uint32_t Run(uint32_t cycles, uint8_t skipFrame) = 0;
    virtual ~Component() = default;
};
