#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "host/AtomicFile.h"
#include "ula/SoundGenerator.h"

class AtomicFile;

// Writes unsigned 8-bit mono samples to a WAV file. The samples stream into
// an AtomicFile temporary beside the target, which replaces the target only
// when Close has written the final header, so an interrupted recording never
// leaves a truncated file under the requested name. A device or a pipe
// (/dev/stdout, a FIFO with a reader) is written in place: its header says
// "as long as the stream", since it cannot be rewritten at the end.
//
// As a SampleSink it records what a SoundGenerator produces: open it at the
// generator's Rate, hand it to SetSampleSink, and take it back (null) before
// Close.
class WavRecorder final : public SampleSink {
public:
    WavRecorder();
    ~WavRecorder() override;  // closes (see Close)
    WavRecorder(const WavRecorder&) = delete;
    WavRecorder& operator=(const WavRecorder&) = delete;

    // Starts a recording at `rate` samples per second; false when the file
    // cannot be written (Error says why).
    bool Open(const char* path, uint32_t rate);
    void Append(const uint8_t* samples, uint32_t count);
    void TakeSamples(const uint8_t* samples, uint32_t count) override { Append(samples, count); }
    // Completes the header and moves the file into place; false (and no file)
    // when anything failed. Does nothing when not open.
    bool Close();

    bool IsOpen() const { return file != nullptr; }
    uint32_t SampleCount() const { return count; }
    const std::string& Error() const { return error; }

private:
    std::unique_ptr<AtomicFile> target;
    std::FILE* file = nullptr;
    std::string path;
    std::string error;
    uint32_t rate = 0;
    uint32_t count = 0;
    bool failed = false;
};
