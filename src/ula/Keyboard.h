#pragma once
// PLACEHOLDER: the keyboard-and-sound work replaces the implementation (the
// interface below is what the Ula calls). No key is ever down.
#include <cstdint>

class Machine;
class Component;

// The keyboard matrix, rebuilt from the host keyboard on every scan, the
// hotkeys, BREAK, and the key-injection queue.
class Keyboard {
public:
    Keyboard();  // builds the key table
    ~Keyboard();
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // Once per Ula::Run, after the Ula's time advanced; `ula` is the sender
    // of the reset-line broadcast.
    void Scan(Machine& machine, Component* ula, uint32_t time, bool capsLockLed);
    // A read of 0x8000-0xBFFF while the keyboard is paged in.
    uint8_t ReadMatrix(uint32_t address) const;
    void Restart();  // Ula::Attach: injection time base back to 0

    void BeginKeySequence(uint32_t time);
    void PressKey(int column, uint8_t bits);
    void ReleaseKey(int column, uint8_t bits);
    void SetStepDelay(uint32_t cycles);
    void TypeText(const char* text);
};
