#pragma once
// A tape read from a CSW (compressed square wave) file: a sequence of
// half-wave pulse lengths counted in samples, given out as TapePulses of
// machine cycles. Bits are found by TapeSource's classifier.
//
// Reads CSW 1.01 (RLE) and 2.00 (RLE, or Z-RLE: the RLE bytes deflated as one
// zlib stream), also when the whole file is gzip-compressed. In the RLE bytes
// a pulse is one byte of 1..255 samples, or a 0 followed by a 32-bit
// little-endian count. The level before the first pulse is the header's
// initial polarity; each pulse has the opposite level of the one before.
//
// The whole RLE stream is kept in memory, at most MAX_PULSE_BYTES of it
// (a file that holds or inflates to more is refused), with the byte offset of
// every INDEX_STEP-th pulse, so SetPosition finds any pulse without playing
// the tape from its start. Everything is checked at Open: a damaged file is
// refused there with Error() saying why, never half played.
//
// Each CswTape holds its own file and position; two tapes share nothing.
// Called only by the TapeDeck, on whichever thread calls it; no locks.
#include <cstdint>
#include <string>
#include <vector>

#include "tape/TapeSource.h"

class CswTape final : public TapeSource {
public:
    // The most pulse data a file may hold or inflate to (32 MiB: over two
    // hours of tape at 44,100 samples per second).
    static constexpr uint32_t MAX_PULSE_BYTES = 32u << 20;
    // A pulse is 1 cycle at least, so the tape always moves on, and one
    // minute at most, so that sums of pulses stay within 32 bits.
    static constexpr uint32_t MAX_PULSE_CYCLES = 60 * 2000000;
    static constexpr uint32_t INDEX_STEP = 4096;
    static constexpr uint32_t CYCLES_PER_SECOND = 2000000;

    CswTape() = default;
    ~CswTape() override = default;

    // Reads the file through the front end's files, then Load.
    bool Open(const char* path) override;
    // The tape from the file's stored bytes (plain or gzip); name is for
    // messages.
    bool Load(const std::vector<uint8_t>& stored, const std::string& name);
    void Close() override;
    // The next pulse; after the last one the tape starts again from its
    // first and EndReached turns true.
    TapePulse NextPulse() override;
    // Pulses given out since the tape last started from its beginning.
    uint64_t GetPosition() override;
    // Goes to just after the given number of pulses from the beginning
    // (taken round the loop when it is the length of the tape or more).
    void SetPosition(uint64_t position) override;
    bool EndReached() override { return endReached; }
    void ClearEndReached() override { endReached = false; }

    const std::string& Error() const { return error; }
    uint32_t SampleRate() const { return sampleRate; }
    uint8_t InitialPolarity() const { return initialPolarity; }
    uint64_t PulseCount() const { return pulseCount; }
    int MajorVersion() const { return majorVersion; }

private:
    bool Fail(const std::string& why);
    bool Unpack(const std::vector<uint8_t>& stored, std::vector<uint8_t>& file);
    bool ParseHeader(const std::vector<uint8_t>& file, size_t& dataStart, uint32_t& claimedPulses,
                     int& compression);
    bool Inflate(const uint8_t* source, size_t size);
    bool IndexPulses(uint32_t claimedPulses);
    uint32_t TakeSamples();

    std::string path;
    std::string error;
    std::vector<uint8_t> rle;        // the pulse data, uncompressed
    std::vector<uint32_t> index;     // offset in rle of pulse i * INDEX_STEP
    uint64_t pulseCount = 0;         // pulses in the file
    size_t offset = 0;               // offset in rle of the next pulse
    uint64_t pulseCounter = 0;       // pulses given out since the last rewind
    uint32_t sampleRate = 0;         // samples per second
    uint8_t initialPolarity = 0;
    uint8_t level = 0;               // the level of the last pulse given out
    bool endReached = false;
    int majorVersion = 0;
};
