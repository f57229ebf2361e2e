#pragma once
// PLACEHOLDER: the keyboard-and-sound work replaces the implementation (the
// interface below is what the Ula calls). It makes no sound.
#include <cstdint>

// The ULA's square-wave tone generator, rendered by SDL's audio thread from
// a ring of time-stamped register changes.
class SoundGenerator {
public:
    SoundGenerator();  // opens SDL audio
    ~SoundGenerator();
    SoundGenerator(const SoundGenerator&) = delete;
    SoundGenerator& operator=(const SoundGenerator&) = delete;

    void SetVolume(int32_t volume);              // 0..255
    void Mute();                                 // the run loop stopped
    void Unmute();                               // the run loop is starting
    void Divider(uint32_t time, uint8_t value);  // 0xFE06 written with a new value
    void OnOff(uint32_t time, bool on);          // 0xFE07 bits 1-2 changed
    void Run(uint32_t time);                     // once per Ula::Run: mark and backlog bound
    void Restart();                              // Ula::Attach: apply pending events, clock back to 0
};
