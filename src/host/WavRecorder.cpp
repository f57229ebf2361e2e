#include "host/WavRecorder.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "host/AtomicFile.h"

namespace {

constexpr uint32_t HEADER_BYTES = 44;
// RIFF sizes are 32-bit: the data must leave room for the header and a pad byte.
constexpr uint32_t MAX_SAMPLES = 0xFFFFFFFFu - HEADER_BYTES - 1;

void Put32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void Put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void BuildHeader(uint8_t* h, uint32_t rate, uint32_t samples)
{
    uint32_t padded = samples + (samples & 1);
    std::copy_n("RIFF", 4, h);
    Put32(h + 4, 36 + padded);
    std::copy_n("WAVEfmt ", 8, h + 8);
    Put32(h + 16, 16);    // format chunk size
    Put16(h + 20, 1);     // PCM
    Put16(h + 22, 1);     // mono
    Put32(h + 24, rate);  // samples per second
    Put32(h + 28, rate);  // bytes per second
    Put16(h + 32, 1);     // bytes per sample frame
    Put16(h + 34, 8);     // bits per sample
    std::copy_n("data", 4, h + 36);
    Put32(h + 40, samples);
}

}  // namespace

WavRecorder::WavRecorder() = default;

WavRecorder::~WavRecorder() { Close(); }

bool WavRecorder::Open(const char* name, uint32_t sampleRate)
{
    Close();
    error.clear();
    if (!name || !*name) {
        error = "no file name";
        return false;
    }
    path = name;
    rate = sampleRate;
    count = 0;
    failed = false;
    target = std::make_unique<AtomicFile>(path);
    int fd = target->Open() ? ::dup(target->Descriptor()) : -1;
    file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (!file) {
        error = target->Error().empty() ? path + ": cannot write" : target->Error();
        if (fd >= 0)
            ::close(fd);
        target.reset();
        return false;
    }
    uint8_t header[HEADER_BYTES];
    BuildHeader(header, rate, target->Direct() ? MAX_SAMPLES : 0);
    failed = std::fwrite(header, 1, sizeof header, file) != sizeof header;
    return true;
}

void WavRecorder::Append(const uint8_t* samples, uint32_t n)
{
    if (!file || failed)
        return;
    if (n > MAX_SAMPLES - count)
        n = MAX_SAMPLES - count;  // the format can hold no more
    if (std::fwrite(samples, 1, n, file) != n)
        failed = true;
    count += n;
}

bool WavRecorder::Close()
{
    if (!file)
        return false;
    bool ok = !failed;
    if (target->Direct()) {
        ok = ok && std::fflush(file) == 0;  // a stream: its header stays open-ended
    } else {
        if (ok && (count & 1))
            ok = std::fputc(0, file) != EOF;  // RIFF chunks are padded to even length
        uint8_t header[HEADER_BYTES];
        BuildHeader(header, rate, count);
        ok = ok && std::fseek(file, 0, SEEK_SET) == 0 &&
             std::fwrite(header, 1, sizeof header, file) == sizeof header && std::fflush(file) == 0;
    }
    ok = (std::fclose(file) == 0) && ok;
    file = nullptr;
    if (!ok)
        error = path + ": cannot write";
    else if (!target->Commit())
        ok = false, error = target->Error();
    target.reset();  // an uncommitted temporary goes with it
    return ok;
}
