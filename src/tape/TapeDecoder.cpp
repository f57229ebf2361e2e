#include "tape/TapeDecoder.h"

#include <algorithm>
#include <cmath>

#include "uef/UefChunk.h"
#include "uef/UefCursor.h"

namespace {

constexpr double CYCLES_PER_SECOND = 2000000.0;
// The longest single length a decoder gives out: TapeEvent lengths are signed.
constexpr double LONGEST = 2147483647.0;

uint32_t Cycles(double value)
{
    if (!(value > 0))
        return 0;
    return uint32_t(std::min(value, LONGEST));
}

}  // namespace

bool UsableTapeFrequency(double f)
{
    // Below about 31 Hz a bit's 16.16 length no longer fits 32 bits; above
    // 500 kHz a quarter base cycle is under one machine cycle.
    return f >= 31.0 && f <= 500000.0;
}

TapeDecoder::TapeDecoder(UefCursor* cursor, double f, uint16_t ph, uint32_t index)
    : phase(ph), frequency(f), K(Cycles(CYCLES_PER_SECOND / f)), S16(Cycles(65536.0 * CYCLES_PER_SECOND / f)),
      chunkIndex(index)
{
    if (!cursor)
        return;
    chunk = cursor->Take();
    // The next chunk's header, seen through a cursor of its own, so that the
    // tape's cursor only moves for a companion (going back by index would
    // walk the ring from its start for every chunk).
    UefCursor ahead(cursor->File(), cursor->Current());
    ahead.SeekChunk(1, 1);
    const UefChunk* next = ahead.Current();
    if (next && next != chunk && (next->Id() == 0x0101 || next->Id() == 0x0103)) {
        // Stepping onto the companion must not count as running past the
        // tape's end.
        bool wrapped = cursor->Wrapped();
        cursor->SeekChunk(1, 1);
        companion = cursor->Take();
        if (!wrapped)
            cursor->ClearWrapped();
    }
    if (chunk)
        chunk->Seek(0, 0);
    if (companion)
        companion->Seek(0, 0);
}

TapeDecoder::~TapeDecoder()
{
    if (chunk)
        chunk->Unlock();
    if (companion)
        companion->Unlock();
}

bool TapeDecoder::AtEnd() const
{
    return !chunk || !chunk->HasData() || chunk->AtEnd();
}

uint32_t TapeDecoder::DataLength() const
{
    return chunk && chunk->HasData() ? chunk->Length() : 0;
}

int TapeDecoder::GetByte()
{
    return chunk ? chunk->GetByte() : -1;
}

uint32_t TapeDecoder::NextNibbles()
{
    return companion ? companion->Get32() : 0;
}

TapePulse TapeDecoder::Pulse(uint32_t level, uint32_t length) const
{
    TapePulse pulse;
    pulse.level = level;
    pulse.phase = phase;
    pulse.length = length;
    return pulse;
}

// The half-waves of the bit-level kinds' bits: 1, 0 for a 0 bit; 1, 0, 1, 0
// for a 1 bit, timed in quarter base cycles.
TapePulse TapeDecoder::NextPulse()
{
    if (pulsesLeft == 0) {
        Bit bit = NextBitValue();
        pulsesLeft = bit.value ? 4 : 2;
        step = bit.value ? 1 : 2;
    }
    // P * 500,000 is exact in a double and the division rounds correctly,
    // so a whole number of cycles comes out whole (a product with a rounded
    // 500,000 / f could fall just short of it).
    uint64_t before = uint64_t(double(P * 500000) / frequency);
    uint64_t after = uint64_t(double((P + step) * 500000) / frequency);
    P += step;
    uint32_t level = pulsesLeft % 2 == 0 ? 1 : 0;
    --pulsesLeft;
    return Pulse(level, uint32_t(after - before));
}

TapeEvent TapeDecoder::NextEvent()
{
    Bit bit = NextBitValue();
    TapeEvent event;
    event.type = TapeEvent::BIT;
    event.value = bit.value;
    event.extra = bit.extra;
    event.length = int32_t(((A + S16) >> 16) - (A >> 16)) & 0xFFFF;
    A += S16;
    return event;
}

namespace {

// 0x0100: bytes sent as frames of a start bit, eight data bits least
// significant first (with their companion nibbles), and a stop bit.
class ImplicitDataDecoder final : public TapeDecoder {
public:
    using TapeDecoder::TapeDecoder;
    bool Begin() override
    {
        duration = Cycles(double(DataLength()) * 20000000.0 / frequency);
        byte = uint8_t(GetByte());
        nibbles = NextNibbles();
        position = 10;
        bitLevel = true;
        return true;
    }
    uint32_t Duration() override { return duration; }

private:
    bool Exhausted() override { return AtEnd() && position == 0; }
    Bit NextBitValue() override
    {
        Bit bit;
        if (position == 10) {
            bit = {0, 0};
        } else if (position >= 2) {
            bit = {uint8_t(byte & 1), nibbles & 0xF};
            byte >>= 1;
            nibbles >>= 4;
        } else {
            bit = {1, 0};
        }
        if (position > 0)
            --position;
        if (position == 0 && !AtEnd()) {
            byte = uint8_t(GetByte());
            nibbles = NextNibbles();
            position = 10;
        }
        return bit;
    }
    uint8_t byte = 0;
    uint32_t nibbles = 0;
    int position = 0;
    uint32_t duration = 0;
};

// 0x0102: raw bits, least significant first; the first byte counts the bits
// of the last byte that are not sent.
class ExplicitDataDecoder final : public TapeDecoder {
public:
    using TapeDecoder::TapeDecoder;
    bool Begin() override
    {
        unused = GetByte();
        duration = Cycles(((double(DataLength()) - 1) * 8 - unused) * K);
        if (companion)
            companion->Seek(4, 1);
        byte = uint8_t(GetByte());
        nibbles = NextNibbles();
        bitsLeft = 8;
        bitLevel = true;
        return true;
    }
    uint32_t Duration() override { return duration; }

private:
    // The last byte sends 8 - unused bits.
    bool Exhausted() override { return AtEnd() && bitsLeft <= unused; }
    Bit NextBitValue() override
    {
        Bit bit{uint8_t(byte & 1), nibbles & 0xF};
        byte >>= 1;
        nibbles >>= 4;
        --bitsLeft;
        if (bitsLeft == 0 && !AtEnd()) {
            byte = uint8_t(GetByte());
            nibbles = NextNibbles();
            bitsLeft = 8;
        }
        return bit;
    }
    int unused = 0;
    uint8_t byte = 0;
    uint32_t nibbles = 0;
    int bitsLeft = 0;
    uint32_t duration = 0;
};

// 0x0104: packets of a declared format: a start bit, the data bits (with a
// parity bit above them), then stop cycles of 2f.
class DefinedFormatDecoder final : public TapeDecoder {
public:
    using TapeDecoder::TapeDecoder;
    bool Begin() override
    {
        bitsPerPacket = GetByte() & 0xFF;
        int letter = GetByte();
        parity = letter == 'E' ? 1 : letter == 'O' ? 2 : 0;
        if (parity)
            ++bitsPerPacket;
        int stop = int8_t(GetByte() & 0xFF);
        // A stop value of 0 sends no stop cycles; -128 sends 128.
        stopPulses = 2 * (stop > 0 ? 2 * stop : -stop);
        // The count is the chunk's own bytes, never more.
        packetsLeft = std::max<int64_t>(0, int64_t(DataLength()) - 3);
        duration = Cycles(double(2 + 2 * bitsPerPacket + stopPulses / 2) * double(packetsLeft) * K / 2);
        return true;
    }
    uint32_t Duration() override { return duration; }
    TapePulse NextPulse() override
    {
        if (packetsLeft == 0)
            return Pulse(TapePulse::GAP, 0);
        TapePulse pulse;
        switch (stage) {
        case START:
            pulse = Pulse(index == 0 ? 1 : 0, K / 2);
            if (++index == 2) {
                ReadPacket();
                stage = DATA;
                index = 0;
                bit = 0;
            }
            break;
        case DATA: {
            int value = BitOf(bit);
            pulse = Pulse(index % 2 == 0 ? 1 : 0, value ? K / 4 : K / 2);
            if (++index == (value ? 4 : 2)) {
                index = 0;
                ++bit;
            }
            break;
        }
        case STOP:
            pulse = Pulse(index % 2 == 0 ? 1 : 0, K / 4);
            ++index;
            break;
        }
        // Move on past finished (or empty) stages, so that the decoder is
        // finished right after the last packet's last pulse.
        if (stage == DATA && bit >= bitsPerPacket) {
            stage = STOP;
            index = 0;
        }
        if (stage == STOP && index >= stopPulses) {
            stage = START;
            index = 0;
            --packetsLeft;
        }
        return pulse;
    }

private:
    enum Stage { START, DATA, STOP };
    bool Exhausted() override { return packetsLeft == 0; }
    void ReadPacket()
    {
        packet = uint8_t(GetByte());
        uint8_t x = packet;
        x ^= x >> 4;
        x ^= x >> 2;
        x ^= x >> 1;
        parityBit = (x & 1) ^ (parity == 2 ? 1 : 0);
    }
    int BitOf(int i) const
    {
        if (parity && i == bitsPerPacket - 1)
            return parityBit;
        return i < 8 ? (packet >> i) & 1 : 0;
    }
    int bitsPerPacket = 0;
    int parity = 0;  // 0 none, 1 even, 2 odd
    int stopPulses = 0;
    int64_t packetsLeft = 0;
    Stage stage = START;
    int index = 0;
    int bit = 0;
    uint8_t packet = 0;
    int parityBit = 0;
    uint32_t duration = 0;
};

// 0x0110: carrier tone, a count of 2f cycles as 1 bits.
class ToneDecoder final : public TapeDecoder {
public:
    using TapeDecoder::TapeDecoder;
    bool Begin() override
    {
        bits = chunk->Get16() / 2;
        bitLevel = true;
        return true;
    }
    uint32_t Duration() override { return bits * K; }

private:
    bool Exhausted() override { return bits == 0; }
    Bit NextBitValue() override
    {
        if (bits > 0)
            --bits;
        return {1, 0};
    }
    uint32_t bits = 0;
};

// 0x0111: carrier, a dummy byte 0xAA in a frame, carrier.
class ToneWithDummyDecoder final : public TapeDecoder {
public:
    using TapeDecoder::TapeDecoder;
    bool Begin() override
    {
        before = chunk->Get16() / 2;
        after = chunk->Get16() / 2;
        duration = (before + after + 10) * K;
        dummy = 0x354;
        dummyLeft = 10;
        bitLevel = true;
        return true;
    }
    uint32_t Duration() override { return duration; }

private:
    // All three parts are sent, also when the second tone is empty.
    bool Exhausted() override { return before == 0 && dummyLeft == 0 && after == 0; }
    Bit NextBitValue() override
    {
        if (before > 0) {
            --before;
            return {1, 0};
        }
        if (dummyLeft > 0) {
            uint8_t value = dummy & 1;
            dummy >>= 1;
            --dummyLeft;
            return {value, 0};
        }
        if (after > 0)
            --after;
        return {1, 0};
    }
    uint32_t before = 0, after = 0, duration = 0;
    uint32_t dummy = 0;
    int dummyLeft = 0;
};

// 0x0112 (a count of 2f cycles) and 0x0116 (seconds as a UEF float): silence.
class GapDecoder final : public TapeDecoder {
public:
    using TapeDecoder::TapeDecoder;
    // The silence of a ring without playable chunks.
    explicit GapDecoder(uint32_t length) : TapeDecoder(nullptr, 1200.0, 0, 0), gap(length) {}
    bool Begin() override
    {
        if (chunk->Id() == 0x0112)
            gap = Cycles(1000000.0 * chunk->Get16() / frequency);  // exact when it is whole
        else
            gap = Cycles(chunk->GetFloat() * CYCLES_PER_SECOND);
        return true;
    }
    uint32_t Duration() override { return gap; }
    TapePulse NextPulse() override
    {
        done = true;
        return Pulse(TapePulse::GAP, gap);
    }

private:
    bool Exhausted() override { return done; }
    uint32_t gap = 0;
    bool done = false;
};

// 0x0114: explicit cycles of f (bit 0) or 2f (bit 1), the first and last
// possibly as half-cycles.
class SecurityCyclesDecoder final : public TapeDecoder {
public:
    using TapeDecoder::TapeDecoder;
    bool Begin() override
    {
        count = chunk->Get16();
        count |= uint32_t(GetByte() & 0xFF) << 16;
        firstHalf = GetByte() == 'P';
        lastHalf = GetByte() == 'P';
        // No more cycles than the chunk has bits for.
        int64_t bits = (int64_t(DataLength()) - 5) * 8;
        count = uint32_t(std::clamp<int64_t>(bits, 0, count));
        bitByte = uint8_t(GetByte());
        bitsInByte = 8;
        return true;
    }
    TapePulse NextPulse() override
    {
        if (index >= count)
            return Pulse(TapePulse::GAP, 0);
        uint32_t length = (bitByte & 1) ? K / 4 : K / 2;
        if (index == count - 1 && lastHalf) {
            Advance();
            return Pulse(1, length);
        }
        if (index == 0 && firstHalf) {
            Advance();
            return Pulse(0, length);
        }
        if (!secondHalf) {
            secondHalf = true;
            return Pulse(1, length);
        }
        secondHalf = false;
        Advance();
        return Pulse(0, length);
    }

private:
    bool Exhausted() override { return index >= count; }
    void Advance()
    {
        bitByte >>= 1;
        ++index;
        if (--bitsInByte == 0) {
            bitByte = uint8_t(GetByte());
            bitsInByte = 8;
        }
    }
    uint32_t count = 0, index = 0;
    bool firstHalf = false, lastHalf = false, secondHalf = false;
    uint8_t bitByte = 0;
    int bitsInByte = 0;
};

// 0x0400-0x04FF: machine state carried on the tape, handed on as a marker.
class StateChunkDecoder final : public TapeDecoder {
public:
    using TapeDecoder::TapeDecoder;
    TapePulse NextPulse() override
    {
        done = true;
        TapePulse pulse = Pulse(TapePulse::STATE, 0);
        pulse.chunk = chunk;
        return pulse;
    }

private:
    bool Exhausted() override { return done; }
    bool done = false;
};

template <class Kind>
std::unique_ptr<TapeDecoder> Make(UefCursor& cursor, double f, uint16_t phase, uint32_t index)
{
    return std::make_unique<Kind>(&cursor, f, phase, index);
}

}  // namespace

std::unique_ptr<TapeDecoder> MakeTapeDecoder(uint16_t id, UefCursor& cursor, double f, uint16_t phase,
                                             uint32_t index)
{
    using Maker = std::unique_ptr<TapeDecoder> (*)(UefCursor&, double, uint16_t, uint32_t);
    static const struct {
        uint16_t id;
        Maker make;
    } kinds[] = {
        {0x0100, Make<ImplicitDataDecoder>}, {0x0102, Make<ExplicitDataDecoder>},
        {0x0104, Make<DefinedFormatDecoder>}, {0x0110, Make<ToneDecoder>},
        {0x0111, Make<ToneWithDummyDecoder>}, {0x0112, Make<GapDecoder>},
        {0x0114, Make<SecurityCyclesDecoder>}, {0x0116, Make<GapDecoder>},
    };
    Maker make = nullptr;
    if (id >= 0x0400 && id <= 0x04FF)
        make = Make<StateChunkDecoder>;
    for (const auto& kind : kinds)
        if (kind.id == id)
            make = kind.make;
    if (!make)
        return nullptr;
    std::unique_ptr<TapeDecoder> decoder = make(cursor, f, phase, index);
    if (!decoder->Begin())
        return nullptr;
    return decoder;
}

std::unique_ptr<TapeDecoder> MakeSilenceDecoder()
{
    return std::make_unique<GapDecoder>(uint32_t(CYCLES_PER_SECOND));
}
