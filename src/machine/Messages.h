#pragma once
#include <cstdint>

// Cycles in one emulated frame: 312 lines of 128 cycles.
constexpr uint32_t FRAME_CYCLES = 39936;
// Frame pacing and sound count a second as 50 frames.
constexpr uint32_t SECOND_CYCLES = 50 * FRAME_CYCLES;

// Message kinds for Component::Notify. Kinds below 256 are broadcast.
enum : uint32_t {
    MSG_IOMAP = 0,
    MSG_IRQ_LINE = 1,
    MSG_LINE2 = 2,
    MSG_RESET_LINE = 3,
    MSG_STOPPED = 5,
    MSG_STARTING = 6,
    MSG_RESET = 7,
    MSG_RESET_ALT = 8,
    MSG_FAST_TAPE = 256,
    MSG_PRIVATE = 512,
};

// Request kinds for Machine::Request.
enum : int {
    REQ_PUSH_256 = 0,
    REQ_FAST_ON = 1,
    REQ_FAST_OFF = 2,
    REQ_QUIT = 4,
    REQ_RESET = 5,
    REQ_TOGGLE_FULL_SCREEN = 6,
    REQ_F11 = 8,
};

// User-event codes posted to the main thread (SDL user events, type 24).
// EVENT_OPEN carries a malloc'd path in data1 and EVENT_RECONFIGURE a new'd
// Settings record; the main loop frees both after use.
enum : int {
    EVENT_QUIT = 0,
    EVENT_FRAME = 2,
    EVENT_IRQ = 4,
    EVENT_LINE2 = 8,
    EVENT_F11 = 16,
    EVENT_TOGGLE_FULL_SCREEN = 32,
    EVENT_OPEN = 42,
    EVENT_RESTART = 43,
    EVENT_START = 44,
    EVENT_RESET = 45,
    EVENT_RECONFIGURE = 46,
    EVENT_COPY_SCREEN = 48,
    EVENT_DISPLAY_FAILED = 128,
    EVENT_256 = 256,
    EVENT_OS_ROM_FAILED = 512,
    EVENT_BASIC_ROM_FAILED = 1024,
    EVENT_INTERFACE = 2048,  // the in-window interface has something new to show
    EVENT_DISC_NOTE = 4096,  // the Plus 3 has a message for the user (Plus3::TakeNotes)
    EVENT_PASTE = 8192,      // Edit > Paste: type the clipboard's text
};
