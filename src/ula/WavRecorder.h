#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

// Writes unsigned 8-bit mono samples to a WAV file. The samples go to a
// temporary file beside the target, which replaces the target only when
// Close has written the final header, so an interrupted recording never
// leaves a truncated file under the requested name.
class WavRecorder {
public:
    WavRecorder() = default;
    ~WavRecorder();  // closes (see Close)
    WavRecorder(const WavRecorder&) = delete;
    WavRecorder& operator=(const WavRecorder&) = delete;

    // Starts a recording at `rate` samples per second; false when the
    // temporary file cannot be created.
    bool Open(const char* path, uint32_t rate);
    void Append(const uint8_t* samples, uint32_t count);
    // Completes the header and moves the file into place; false (and no file)
    // when anything failed. Does nothing when not open.
    bool Close();

    bool IsOpen() const { return file != nullptr; }
    uint32_t SampleCount() const { return count; }

private:
    std::FILE* file = nullptr;
    std::string path;
    std::string temporary;
    uint32_t rate = 0;
    uint32_t count = 0;
    bool failed = false;
};
