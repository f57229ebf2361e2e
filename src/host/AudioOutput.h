#pragma once
#include <cstdint>

class SoundGenerator;

// The host's audio device, playing a SoundGenerator: SDL audio at the
// generator's requested rate (31250 samples a second, unsigned 8-bit mono,
// buffers of 2048 samples), whose callback, on SDL's audio thread, pulls the
// samples with SoundGenerator::FillAudio. Whatever rate SDL grants is handed
// to the generator and used from then on.
//
// Open and Close run on the main thread, Open before the emulation runs.
// The generator must outlive the output (Close, or destruction, comes first).
class AudioOutput {
public:
    explicit AudioOutput(SoundGenerator& sound);
    ~AudioOutput();  // closes
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Opens the device and starts playback; false when there is no device
    // (the sound is then simply not heard).
    bool Open();
    // Stops playback once the callback has returned for the last time.
    void Close();

    bool IsOpen() const { return open; }
    // The rate the device granted (while open).
    uint32_t Rate() const { return rate; }

private:
    static void Callback(void* self, uint8_t* stream, int length);

    SoundGenerator& sound;
    bool open = false;
    uint32_t rate = 0;
};
