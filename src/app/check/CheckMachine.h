#pragma once
// The checker's one view of the emulated machine: a whole Electron run
// headless on the calling thread (no window, no sound device, no pacing),
// opened on one medium with autoload, stepped frame by frame and looked at.
// Nothing else in src/app/check includes a machine header, so this file is
// the only one to change when the machine's interface does.
//
// One per process: the checker builds it in the child that checks one
// medium, and never destroys it (the child ends with _exit), so nothing of
// the medium is ever written back.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace check {

class CheckMachine {
public:
    // Tapes load fast (through the OS's file vectors) or at normal speed.
    explicit CheckMachine(bool fastTape);
    ~CheckMachine();
    CheckMachine(const CheckMachine&) = delete;
    CheckMachine& operator=(const CheckMachine&) = delete;

    // Empty when the machine started; else why not ("Unable to load OS ROM").
    const std::string& StartError() const;

    // Opens the medium as a user does with autoload on: the machine resets,
    // fits itself to the medium (the Plus 3 for a disc) and types the
    // loading keys (a tape) or holds SHIFT through BREAK (a disc). False,
    // with the reason, when the machine takes the file as nothing.
    bool Open(const std::string& path, std::string& error);
    // "tape", "adfs", "dfs" or "snapshot", after a successful Open.
    std::string Kind() const;
    // What the machine had to say about the medium beyond that ("No DFS
    // ROM: put DFSE00r3.rom in ...", a snapshot's missing tape).
    std::vector<std::string> Notes() const;

    void RunFrames(int frames);
    uint8_t Peek(uint16_t address) const;
    uint16_t ProgramCounter() const;
    uint8_t StackPointer() const;
    // A halt opcode stopped the processor.
    bool Halted() const;
    // The autoload's keys are all typed and read.
    bool TypingDone() const;
    // The cassette motor runs (bit 6 of the last 0xFE07 write).
    bool MotorOn() const;
    // The disc controller is carrying out a command.
    bool DiscBusy() const;
    // The tape has moved since it went in (played, or read by the fast loader).
    bool TapeMoved() const;
    // Where the screen's first byte is, as the display fetches it.
    uint16_t ScreenStart() const;

    // Draws one more frame and gives its 640 x 512 picture as RGB bytes.
    bool Picture(std::vector<uint8_t>& rgb, int& width, int& height);

private:
    struct Parts;
    std::unique_ptr<Parts> parts;
};

}  // namespace check
