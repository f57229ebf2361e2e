// The UEF tape source and its chunk decoders, played from small files on
// disk, and the pulse-to-bit classifier on its own.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "support/TempDir.h"
#include "tape/TestTape.h"
#include "tape/UefTape.h"

using namespace testtape;

namespace {

// Plays small hand-made tapes through the UEF source and checks the exact bits, pulse lengths and
// positions that come out. A test describes its tape as chunks; Open() encodes them to a new file
// and opens it, and the test then draws from it with NextEvent, which gives classified bits or
// lone pulses, or NextPulse, which gives raw half-waves. Both move the same tape on, so the order
// and number of calls decide what the next one sees. The last test feeds chosen pulse lengths to
// the classifier that the tape sources share, with no file involved.
struct Played {
    uint32_t type, value, extra;
    int32_t length;
};

class UefTapeTest : public ::testing::Test {
protected:
    // Replaces the tape of any earlier call, so a test can open several in a loop; the reference
    // returned is good until the next Open. The check is an EXPECT because gtest's ASSERT macros
    // work only in functions returning void.
    UefTape& Open(const Chunks& chunks)
    {
        std::string path = dir / ("t" + std::to_string(++files) + ".uef");
        WriteBytes(path, UefImage(chunks));
        tape = std::make_unique<UefTape>();
        EXPECT_TRUE(tape->Open(path.c_str()));
        return *tape;
    }
    // Reads exactly n events and leaves the tape after them. Played copies the fields, so a test
    // can compare them after the tape has moved on.
    std::vector<Played> Events(int n)
    {
        std::vector<Played> out;
        for (int i = 0; i < n; ++i) {
            TapeEvent e = tape->NextEvent();
            out.push_back({e.type, e.value, e.extra, e.length});
        }
        return out;
    }
    std::vector<uint32_t> Values(int n)
    {
        std::vector<uint32_t> out;
        for (const Played& p : Events(n))
            out.push_back(p.value);
        return out;
    }
    // Reads below the classifier: a 0 bit shows up as two entries and a 1 bit as four.
    std::vector<std::pair<uint32_t, uint32_t>> Pulses(int n)  // (level, length)
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (int i = 0; i < n; ++i) {
            TapePulse p = tape->NextPulse();
            out.push_back({p.level, p.length});
        }
        return out;
    }

    TempDir dir;
    int files = 0;
    std::unique_ptr<UefTape> tape;
};

// The count is in cycles of twice the base frequency, and a 1 bit takes two of them: Tone(4) plays
// as two 1 bits.
Chunk Tone(uint16_t count)
{
    Chunk c{0x0110, {}};
    Put16(c.data, count);
    return c;
}

}  // namespace

TEST_F(UefTapeTest, DataBitsAt1200BaudCarryTheirRoundingIntoTheNextBit)
{
    Open({{0x0100, {0x2A}}});
    // One byte makes ten bits: start, eight data bits and stop.
    std::vector<Played> bits = Events(10);
    std::vector<int32_t> lengths;
    std::vector<uint32_t> values;
    for (const Played& b : bits) {
        EXPECT_EQ(b.type, TapeEvent::BIT);
        lengths.push_back(b.length);
        values.push_back(b.value);
    }
    // A bit lasts 1666.67 cycles. These eight add up to 13333, the exact time rounded down;
    // cutting each to 1666 would give 13328 and let the tape run fast.
    EXPECT_EQ(std::vector<int32_t>(lengths.begin(), lengths.begin() + 8),
              (std::vector<int32_t>{1666, 1667, 1666, 1667, 1667, 1666, 1667, 1667}));
    // Start bit, 0x2A least significant bit first, stop bit.
    EXPECT_EQ(values, (std::vector<uint32_t>{0, 0, 1, 0, 1, 0, 1, 0, 0, 1}));
}

TEST_F(UefTapeTest, BitHalfWavesRunFromQuarterCycles)
{
    // Raw bits 0, 1, 1 (the byte 6, least significant bit first).
    Open({{0x0102, {0, 0x06}}});
    // The six pulses are the 0 bit's two and the first 1 bit's four. They end at 833, 1666, 2083,
    // 2500, 2916 and 3333, multiples of 416.67 rounded down, which is why equal half-waves come
    // out as 416 or 417. Levels alternate, starting high.
    EXPECT_EQ(Pulses(6), (std::vector<std::pair<uint32_t, uint32_t>>{
                             {1, 833}, {0, 833}, {1, 417}, {0, 417}, {1, 416}, {0, 417}}));
}

TEST_F(UefTapeTest, HalfWavesEndOnWholeCyclesWhereTheQuarterCyclesDo)
{
    // A tone's half-waves are quarter base cycles: after n of them exactly
    // n * 500,000 / f cycles (rounded down) have passed, at any f.
    struct Case {
        Bytes frequency;  // UEF float
        uint64_t numerator, denominator;
    } cases[] = {
        {{0x00, 0x00, 0x96, 0x44}, 500000, 1200},
        {{0x00, 0x80, 0xBB, 0x44}, 500000, 1500},
    };
    for (const Case& c : cases) {
        // The frequency chunk has to precede the tone it governs. 4000 cycles hold 8000
        // half-waves, so the 2000 read below stay inside the tone.
        Open({{0x0113, c.frequency}, Tone(4000)});
        uint64_t sum = 0;
        for (uint64_t n = 1; n <= 2000; ++n) {
            sum += tape->NextPulse().length;
            // Integer division does the rounding down. At 1500 Hz the sums run 333, 666, 1000: the
            // third must reach 1000 exactly, where a loss in each pulse would leave 999.
            ASSERT_EQ(sum, n * c.numerator / c.denominator) << "pulse " << n << " at " << c.denominator << " Hz";
        }
    }
}

TEST_F(UefTapeTest, RawBitsLeaveOutTheUnusedBitsOfTheLastByte)
{
    // All the bits sent are 1s, and the tone after them is 1s too: a bit
    // too many would be a 0.
    struct Case {
        Bytes data;  // the count of unused bits, then the bytes
        int bits;
    } cases[] = {
        {{0, 0xFF, 0xFF}, 16},
        {{3, 0xFF, 0x1F}, 13},
    };
    for (const Case& c : cases) {
        Open({{0x0102, c.data}, Tone(200)});
        // With 3 unused bits, 0x1F gives its low five and the total is 8 + 5 = 13. Its top three
        // bits are 0s and would show up in the eight extra values read from the tone.
        EXPECT_EQ(Values(c.bits + 8), std::vector<uint32_t>(size_t(c.bits + 8), 1u))
            << int(c.data[0]) << " unused bits";
    }
}

TEST_F(UefTapeTest, ToneWithDummyByteSendsToneFrameTone)
{
    Chunk c{0x0111, {}};
    Put16(c.data, 4);
    Put16(c.data, 4);
    Open({c, Tone(200)});
    // Four cycles give two 1s on either side. Between them is a framed byte: start bit 0, then 0 1
    // 0 1 0 1 0 1, which is 0xAA from its least significant bit, then stop bit 1.
    EXPECT_EQ(Values(14), (std::vector<uint32_t>{1, 1, 0, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1}));
}

TEST_F(UefTapeTest, ToneWithDummyByteAndNoSecondToneStillSendsTheFrame)
{
    Chunk c{0x0111, {}};
    Put16(c.data, 4);
    Put16(c.data, 0);
    Open({c, {0x0100, {0x00}}});
    // 1, 1, the dummy frame, then the 0x0100 chunk's start bit and data.
    EXPECT_EQ(Values(13), (std::vector<uint32_t>{1, 1, 0, 0, 1, 0, 1, 0, 1, 0, 1, 1, 0}));
}

TEST_F(UefTapeTest, GapsBecomeLonePulsesOfTheirLength)
{
    struct Case {
        Chunks chunks;  // the gap last
        int32_t cycles;
    } cases[] = {
        {{{0x0112, {3, 0}}}, 2500},
        {{{0x0116, {0x00, 0x00, 0x00, 0x3F}}}, 1000000},  // 0.5 s as a UEF float
        // 195 cycles of 3000 Hz: exactly 130,000, not a cycle less.
        {{{0x0113, {0x00, 0x80, 0xBB, 0x44}}, {0x0112, {195, 0}}}, 130000},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.cycles);
        // The tape is a ring, so without this tone the gap would be followed by itself again.
        c.chunks.push_back(Tone(2000));
        Open(c.chunks);
        std::vector<Played> e = Events(1);
        EXPECT_EQ(e[0].type, TapeEvent::PULSE);
        // 3 cycles of 2400 Hz are 1.25 ms, which is 2500 cycles at 2 MHz. The third case has a
        // base of 1500 Hz, so its gap counts cycles of 3000 Hz.
        EXPECT_EQ(e[0].length, c.cycles);
    }
}

TEST_F(UefTapeTest, DefinedFormatPacketsSendStartDataParityAndStopPulses)
{
    // Builds the expected half-waves for the byte 0x80: 24 without parity, 28 with it. Lengths are
    // 833 and 416 throughout, so in this chunk the fraction is not carried from pulse to pulse as
    // it is for 0x0100.
    auto packet = [](char parity) {
        std::vector<uint32_t> lengths(2, 833);                 // start bit
        lengths.insert(lengths.end(), 14, 833);                // seven 0 bits
        lengths.insert(lengths.end(), 4, 416);                 // bit 7 of 0x80
        if (parity == 'E')
            lengths.insert(lengths.end(), 4, 416);             // parity 1
        lengths.insert(lengths.end(), 4, 416);                 // two stop cycles
        return lengths;
    };
    for (char parity : {'N', 'E'}) {
        // The chunk's bytes are data bits per packet, parity, stop bits, then the data. 0x80 has a
        // single 1 bit, so even parity needs a parity bit of 1.
        Open({{0x0104, {8, uint8_t(parity), 1, 0x80}}, Tone(2000)});
        std::vector<uint32_t> expected = packet(parity);
        std::vector<uint32_t> got;
        for (auto& p : Pulses(int(expected.size())))
            got.push_back(p.second);
        EXPECT_EQ(got, expected) << "parity " << parity;
        // The tone follows at once: the packet was all of the chunk.
        EXPECT_EQ(tape->NextEvent().value, 1u);
    }
}

TEST_F(UefTapeTest, DefinedFormatStopValuesThatGiveNoEndMoveOnToTheNextPacket)
{
    // Stop 0: no stop cycles; -128: 128 of them. A chunk of two bytes
    // promises a negative number of packets and sends none.
    struct Case {
        Bytes data;
        int pulses;  // before the gap that follows the chunk
    } cases[] = {
        {{8, 'N', 0, 0x00, 0x00}, 2 * (2 + 16)},
        {{8, 'N', 0x80, 0x00}, 2 + 16 + 256},
        {{8, 'N'}, 0},
    };
    for (const Case& c : cases) {
        // The gap marks the end of the chunk: its pulse has the level GAP, which the counting loop
        // looks for.
        Open({{0x0104, c.data}, {0x0112, {100, 0}}});
        int pulses = 0;
        // The limit ends the loop if the chunk never finishes. The expected counts are 36 for two
        // packets of start and data, 18 + 256 = 274 for 128 stop cycles, and 0.
        while (tape->NextPulse().level != TapePulse::GAP && pulses < 100000)
            ++pulses;
        EXPECT_EQ(pulses, c.pulses) << "chunk of " << c.data.size() << " bytes";
    }
}

TEST_F(UefTapeTest, SecurityCyclesHonourTheHalfCycleFlags)
{
    Open({{0x0114, {2, 0, 0, 'P', 'W', 0x01}}, Tone(2000)});
    // Three bytes hold the count, 2 cycles, and the bits are taken from the least significant: a
    // 1, then a 0. Two whole cycles would be four pulses; 'P' reduces the first to its low half,
    // and 'W' keeps both halves of the last.
    EXPECT_EQ(Pulses(3), (std::vector<std::pair<uint32_t, uint32_t>>{{0, 416}, {1, 833}, {0, 833}}));
}

TEST_F(UefTapeTest, CompanionChunkGivesEachDataBitItsNibble)
{
    Open({{0x0100, {0x00}}, {0x0101, {0x21, 0x43, 0x65, 0x87}}});
    std::vector<Played> bits = Events(10);
    std::vector<uint32_t> extras;
    for (const Played& b : bits)
        extras.push_back(b.extra);
    // Each companion byte serves two data bits, low nibble first: 0x21 gives 1, then 2. Start and
    // stop bits have no nibble and report 0.
    EXPECT_EQ(extras, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 0}));
}

TEST_F(UefTapeTest, BaseFrequencyChunkHalvesLaterLengthsAndStays)
{
    Chunk f{0x0113, {0x00, 0x00, 0x16, 0x45}};  // 2400.0
    Open({f, {0x0100, {0x00}}, Tone(4)});
    // Ten events for the byte and two for the tone, so e[10] is the tone's first bit.
    std::vector<Played> e = Events(12);
    EXPECT_EQ(e[0].length, 833);
    EXPECT_EQ(e[1].length, 833);
    EXPECT_EQ(e[10].length, 833) << "the tone after it is at 2400 Hz too";
}

TEST_F(UefTapeTest, RingPlaysAgainFromItsFirstPlayableChunkAndReportsTheEnd)
{
    Open({{0x0000, {'x', 0}}, Tone(4), {0x0100, {0xFF}}});
    EXPECT_FALSE(tape->EndReached());
    // Two bits of tone and ten of data are one full round. The flag must be up after the last of
    // them, before anything of the next round is read.
    Events(2 + 10);
    EXPECT_TRUE(tape->EndReached());
    std::vector<Played> again = Events(3);
    EXPECT_EQ(again[0].value, 1u);
    EXPECT_EQ(again[1].value, 1u);
    EXPECT_EQ(again[2].value, 0u) << "the data chunk's start bit again";
    tape->ClearEndReached();
    EXPECT_FALSE(tape->EndReached());
}

TEST_F(UefTapeTest, PositionRoundTripsRestartTheSameSignal)
{
    // The data chunk has a companion: the position must name the data chunk,
    // not the companion beside it.
    Open({Tone(20), {0x0100, {0x2A, 0x55, 0x3C}}, {0x0101, Bytes(12, 0x9B)}, Tone(20)});
    uint64_t start = tape->GetPosition();
    EXPECT_EQ(start, 0u) << "chunk 0, no pulses yet";
    std::vector<Played> first = Events(40);
    tape->SetPosition(start);
    EXPECT_EQ(tape->GetPosition(), start);
    Events(10);
    Events(5);
    // Taken five bits into the data chunk, so the position must also hold how far into the chunk
    // the tape is, not just the chunk number in its low 32 bits.
    uint64_t inside = tape->GetPosition();
    EXPECT_EQ(inside & 0xFFFFFFFF, 1u) << "the data chunk, not its companion (2)";
    std::vector<Played> rest = Events(20);
    tape->SetPosition(inside);
    std::vector<Played> replay = Events(20);
    for (size_t i = 0; i < rest.size(); ++i) {
        EXPECT_EQ(replay[i].value, rest[i].value) << i;
        // The nibbles of 0x9B alternate between 11 and 9, so a replay that began one bit off would
        // show here even where the data bits agree.
        EXPECT_EQ(replay[i].extra, rest[i].extra) << i;
    }
}

TEST_F(UefTapeTest, PositionNamesEachChunkInTurnRoundTheRing)
{
    Open({{0x0000, {'x', 0}}, Tone(4), {0x0100, {0x2A}}, {0x0101, Bytes(4, 0)}, Tone(4)});
    // The cast keeps the low 32 bits, the chunk's index in the file. Chunks that do not play are
    // counted too, so the first tone is 1, not 0.
    auto chunk = [&] { return uint32_t(tape->GetPosition()); };
    EXPECT_EQ(chunk(), 1u);
    Events(2);
    EXPECT_EQ(chunk(), 2u) << "the data chunk";
    Events(10);
    EXPECT_EQ(chunk(), 4u) << "the tone after the companion";
    Events(2);
    EXPECT_EQ(chunk(), 1u) << "round the ring to the first tone";
    EXPECT_TRUE(tape->EndReached());
    // A bare chunk number has no pulses in its upper half and so means the start of that chunk.
    tape->SetPosition(4);
    Events(2);
    EXPECT_EQ(chunk(), 1u);
}

TEST_F(UefTapeTest, RingWithoutPlayableChunkPlaysSilence)
{
    Open({{0x0113, {0x00, 0x00, 0x16, 0x45}}, {0x0000, {'x', 0}}});
    for (const Played& p : Events(3)) {
        EXPECT_EQ(p.type, TapeEvent::PULSE);
        // One second at 2 MHz per event, so a caller still gets pulses and time moves on although
        // the ring holds nothing to play.
        EXPECT_EQ(p.length, 2000000);
    }
    EXPECT_TRUE(tape->EndReached());
}

TEST_F(UefTapeTest, FilesWithoutTapeChunksAreRefused)
{
    struct Case {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"zero bytes", {}},
        {"a header only", Bytes{'U', 'E', 'F', ' ', 'F', 'i', 'l', 'e', '!', 0, 10, 0}},
        {"state chunks only", UefImage({{0x0400, Bytes(8, 0)}})},
        {"no UEF", Bytes{'h', 'e', 'l', 'l', 'o'}},
    };
    for (const Case& c : cases) {
        std::string path = dir / "bad.uef";
        WriteBytes(path, c.bytes);
        // Uses its own tape because the fixture's Open() expects success.
        UefTape t;
        EXPECT_FALSE(t.Open(path.c_str())) << c.what;
    }
}

// The classifier, fed pulses of chosen lengths.
namespace {
// Supplies pulses from a list so that the inherited NextEvent can be tested alone. The position
// and end calls are stubs with fixed answers.
class PulseList final : public TapeSource {
public:
    explicit PulseList(std::deque<uint32_t> lengths) : lengths(std::move(lengths)) {}
    bool Open(const char*) override { return true; }
    void Close() override {}
    TapePulse NextPulse() override
    {
        TapePulse p;
        p.level = 1;
        // Once the list is empty, long pulses follow without end, so the classifier can look ahead
        // past the last chosen length. 20000 fits neither kind of bit.
        p.length = lengths.empty() ? 20000 : lengths.front();
        if (!lengths.empty())
            lengths.pop_front();
        return p;
    }
    uint64_t GetPosition() override { return 0; }
    void SetPosition(uint64_t) override {}
    bool EndReached() override { return false; }
    void ClearEndReached() override {}

private:
    std::deque<uint32_t> lengths;
};
}  // namespace

TEST(TapeClassifier, FindsBitsByTheLengthsOfTheirHalfWaves)
{
    struct Case {
        std::deque<uint32_t> pulses;
        uint32_t type, value;
        int32_t length;
    } cases[] = {
        {{833, 833, 20000, 20000}, TapeEvent::BIT, 0, 1666},
        {{416, 416, 416, 416}, TapeEvent::BIT, 1, 1664},
        {{700, 450, 1000, 1000}, TapeEvent::PULSE, 0, 700},
        {{20000}, TapeEvent::PULSE, 0, 20000},
    };
    // A bit's length is the sum of its own half-waves: 833 + 833 = 1666, or 4 * 416 = 1664. The
    // pair 700 and 450 matches neither, so the first goes out alone with length 700.
    for (Case& c : cases) {
        // The list is copied here, so c.pulses.front() still names the case in the messages below.
        PulseList source(c.pulses);
        TapeEvent e = source.NextEvent();
        EXPECT_EQ(e.type, c.type) << c.pulses.front();
        EXPECT_EQ(e.value, c.value) << c.pulses.front();
        EXPECT_EQ(e.length, c.length) << c.pulses.front();
    }
}
