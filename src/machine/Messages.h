#pragma once
#include <cstdint>

// Cycles in one emulated frame: 312 lines of 128 cycles.
constexpr uint32_t FRAME_CYCLES = 39936;
// Frame pacing and sound count a second as 50 frames.
constexpr uint32_t SECOND_CYCLES = 50 * FRAME_CYCLES;

// What Machine::Broadcast tells every listed component (Component::Notify).
// Everything else a component is told is a named call on that component.
enum MessageKind : uint32_t {
    MSG_IOMAP = 0,       // the IoMap now current: its trap bitmap
    MSG_IRQ_LINE = 1,    // the interrupt line: asserted or released
    MSG_RESET_LINE = 3,  // the reset line (BREAK held): asserted or released
    MSG_STOPPED = 5,     // the run loop has stopped
    MSG_STARTING = 6,    // the run loop is starting
    MSG_RESET = 7,       // reset the machine
};

struct Message {
    MessageKind kind;
    bool asserted = false;                 // MSG_IRQ_LINE, MSG_RESET_LINE
    const uint32_t* trapBitmap = nullptr;  // MSG_IOMAP; null: nothing trapped
    // MSG_IOMAP: a count that moves whenever the bitmap changes; null when
    // it never does.
    const uint32_t* trapChanges = nullptr;

    static constexpr Message IoMapChanged(const uint32_t* bitmap, const uint32_t* changes = nullptr)
    {
        return {MSG_IOMAP, false, bitmap, changes};
    }
    static constexpr Message IrqLine(bool asserted) { return {MSG_IRQ_LINE, asserted, nullptr}; }
    static constexpr Message ResetLine(bool asserted) { return {MSG_RESET_LINE, asserted, nullptr}; }
    static constexpr Message Stopped() { return {MSG_STOPPED}; }
    static constexpr Message Starting() { return {MSG_STARTING}; }
    static constexpr Message Reset() { return {MSG_RESET}; }
};
