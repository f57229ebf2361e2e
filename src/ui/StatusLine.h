#pragma once
// The status line: one row of text along the bottom of the picture, drawn on
// the interface's layer like the menus (so screenshots, screen copies and
// the emulated picture never hold it). It shows, left to right:
//   the tape: its motor, the counter (time played of the tape's length) and
//      the block, lit while the motor runs;
//   the disc (Plus 3 on): the selected drive and the track under its head,
//      lit while the filing system works the controller;
//   at the right: the speed measured as a multiple of real time (emulated
//      frames over wall time, averaged over the last two seconds), "Turbo"
//      with it while turbo is on, or Paused, or Rewinding.
// While the debugger holds the machine the whole line is the debugger's:
// where it stopped and why, and the registers with their flags.
//
// The Interface owns one, reads the machine into a State on the main thread
// (under Machine::Exclusive(), Read) a few times a second while the line is
// shown, and redraws only when the text changed. Nothing of it runs while
// the line is off.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class Canvas;
class Debugger;
class Machine;

// Emulated speed as a multiple of real time: frames completed over wall
// time, across the samples of the last WINDOW_MS.
class SpeedMeter {
public:
    static constexpr uint32_t WINDOW_MS = 2000;
    // The shortest span that gives a figure.
    static constexpr uint32_t MINIMUM_MS = 200;

    // now: milliseconds (SDL ticks); frames: frames completed so far.
    void Sample(uint32_t now, uint64_t frames);
    // Forgets the samples (after a pause, whose time is no running time).
    void Reset() { samples.clear(); }
    // The multiple, or a negative number before there is a span to measure.
    double Multiple() const;

private:
    struct Point {
        uint32_t at;
        uint64_t frames;
    };
    std::deque<Point> samples;
};

class StatusLine {
public:
    static constexpr int HEIGHT = 18;
    static constexpr int TOP = 512 - HEIGHT;  // on the 640 x 512 layer
    // How often the line is read while shown.
    static constexpr uint32_t REFRESH_MS = 250;
    // A disc access keeps the drive lit this long.
    static constexpr uint32_t DISC_LIT_MS = 500;

    // What the line shows, as read from the machine.
    struct State {
        bool tape = false;  // a tape is in
        bool motor = false, tapeStopped = false;
        uint64_t playedCycles = 0, lengthCycles = 0;
        int block = -1, blocks = 0;  // the counter's block (-1 before the first)
        bool plus3 = false;
        bool disc = false;  // a disc in the selected drive
        int drive = 0;
        uint32_t track = 0;
        bool discActive = false;
        bool turbo = false;
        double speed = -1;  // SpeedMeter::Multiple
        bool paused = false, rewinding = false;
        bool stopped = false;  // the debugger holds the machine
        uint16_t pc = 0;
        uint8_t a = 0, x = 0, y = 0, s = 0, p = 0;
        std::string reason;  // the debugger's
    };

    struct Field {
        std::string text;
        bool lit = false;
        bool operator==(const Field&) const = default;
    };
    struct Line {
        std::vector<Field> left;
        Field right;
        bool operator==(const Line&) const = default;
    };

    // Reads the machine (main thread, without Machine::Exclusive(): it takes
    // it). debugger: null when there is none. now: SDL ticks.
    State Read(Machine& machine, const Debugger* debugger, bool paused, bool rewinding, uint32_t now);
    // The text of a state, at most a line's width.
    static Line Compose(const State& state);
    static void Draw(Canvas& canvas, const Line& line);

    // Tape time as minutes and seconds ("12:05"), at 2 MHz.
    static std::string TapeTime(uint64_t cycles);
    // The speed as it is shown ("1.0x", "23.4x", "152x").
    static std::string Multiple(double speed);

private:
    SpeedMeter meter;
    bool accessesKnown = false;
    uint32_t lastAccesses = 0;  // the disc controller's, at the last Read
    uint32_t discLitUntil = 0;
};
