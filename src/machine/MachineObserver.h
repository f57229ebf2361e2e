#pragma once
#include <cstdint>
#include <string>

// What makes running impossible, for MachineObserver::Fatal.
enum class FatalError : uint8_t {
    Display,   // no video mode could be set up
    OsRom,     // the operating-system ROM image could not be loaded
    BasicRom,  // the BASIC ROM image could not be loaded
};

// What the Machine and its components tell the Machine's owner. The desktop
// program posts each call to its main thread as an event (app/); tests
// record them; a Machine without an observer tells nobody.
//
// Calls come on the run-loop thread, the processor core thread or the main
// thread (said per call), while the Machine may hold its pass lock: an
// implementation returns quickly and never calls back into the Machine.
class MachineObserver {
public:
    virtual ~MachineObserver() = default;

    // A frame has ended; `frames` frames are complete. Run-loop thread.
    virtual void FrameDone(uint64_t frames) { (void)frames; }
    // The interrupt line is driven, asserted or released (also when it was
    // already so). Core or run-loop thread.
    virtual void InterruptLine(bool asserted, uint32_t time)
    {
        (void)asserted;
        (void)time;
    }
    // The processor ran a halt opcode (again: it stays on it). Core thread.
    virtual void ProcessorHalted() {}
    // The program is to end (the frame limit was reached); the run loop
    // stops at the end of its pass. Any thread.
    virtual void QuitRequested() {}
    // A line for the user ("Disc saved: NAME"), already in words. Any thread.
    virtual void UserMessage(const std::string& text) { (void)text; }
    // Running is impossible; `why` is the reason in the failing part's words
    // (may be empty). Any thread.
    virtual void Fatal(FatalError which, const std::string& why)
    {
        (void)which;
        (void)why;
    }
};
