#pragma once
// A TapeDecoder turns the data of one UEF tape chunk into tape signal. The
// UefTape makes one per chunk (MakeTapeDecoder) and asks it for pulses and,
// when the decoder is bit-level (it can name every bit it sends), for whole
// bits with exact timing and the bit's companion nibble.
//
// Timing comes from the base frequency f: a 0 bit is one cycle at f, a 1 bit
// two cycles at 2f. K = 2,000,000 / f cycles per base cycle. Bit lengths run
// from a 16.16 fixed-point accumulator and pulse lengths from a count of
// quarter base cycles, so rounding is carried into the next length and a
// chunk's total does not drift from its nominal length.
//
// Construction takes the cursor's current chunk and, when the next chunk is
// 0x0101 or 0x0103, that one as the companion (the cursor then stays on it).
// Reads past a chunk's end give all-ones bytes; counts that promise more than
// the chunk holds are cut to what it holds. Used on the UefTape's thread only.
#include <cstdint>
#include <memory>

#include "tape/TapeSource.h"

class UefChunk;
class UefCursor;

class TapeDecoder {
public:
    // cursor null: a decoder that holds no chunk (the silence of a ring
    // without playable chunks). index: the cursor's chunk's place in the ring.
    TapeDecoder(UefCursor* cursor, double frequency, uint16_t phase, uint32_t index);
    virtual ~TapeDecoder();
    TapeDecoder(const TapeDecoder&) = delete;
    TapeDecoder& operator=(const TapeDecoder&) = delete;

    virtual bool Begin() { return true; }
    virtual TapePulse NextPulse();
    virtual TapeEvent NextEvent();
    bool Finished() { return Exhausted() && (bitLevel || pulsesLeft == 0); }
    bool IsBitLevel() const { return bitLevel; }
    // Nominal length in cycles, computed at Begin.
    virtual uint32_t Duration() { return 0; }
    // The index of the decoder's own chunk in the ring.
    uint32_t ChunkIndex() const { return chunkIndex; }
    // The companion was taken, so the cursor stands on it.
    bool HasCompanion() const { return companion != nullptr; }

protected:
    struct Bit {
        uint8_t value = 0;
        uint32_t extra = 0;
    };
    virtual bool Exhausted() { return true; }
    virtual Bit NextBitValue() { return {}; }

    int GetByte();
    // A chunk whose data could not be loaded counts as empty.
    bool AtEnd() const;
    uint32_t DataLength() const;
    // The companion nibbles of the next data byte (0 without a companion).
    uint32_t NextNibbles();
    TapePulse Pulse(uint32_t level, uint32_t length) const;

    bool bitLevel = false;
    uint16_t phase;
    double frequency;
    uint32_t K;    // cycles per base cycle
    uint32_t S16;  // bit length, 16.16 fixed point

    UefChunk* chunk = nullptr;
    UefChunk* companion = nullptr;

private:
    uint32_t A = 0;      // bit-time accumulator, 16.16
    uint64_t P = 0;      // quarter base cycles given out as pulses
    uint32_t step = 0;   // quarter cycles per pulse of the bit in progress
    int pulsesLeft = 0;  // pulses left of the bit in progress
    uint32_t chunkIndex = 0;
};

// A base frequency a 0x0113 chunk may set: lengths stay within 32 bits and
// above one cycle.
bool UsableTapeFrequency(double frequency);

// The decoder for the cursor's current chunk, already begun, or null when the
// chunk id makes none.
std::unique_ptr<TapeDecoder> MakeTapeDecoder(uint16_t id, UefCursor& cursor, double frequency, uint16_t phase,
                                             uint32_t index);
// One second of silence.
std::unique_ptr<TapeDecoder> MakeSilenceDecoder();
