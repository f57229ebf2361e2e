// The cassette interface of the TapeDeck, driven directly as the run loop
// and the processor drive it, on a tape written to disk.
#include <gtest/gtest.h>

#include "fixtures/MachineHarness.h"
#include "tape/CswWriter.h"
#include "tape/TapeDeck.h"
#include "tape/TestTape.h"

using namespace testtape;

namespace {

class TapeDeckTest : public ::testing::Test {
protected:
    TapeDeckTest() = default;

    TapeDeck& Deck() { return harness.GetMachine().GetTapeDeck(); }
    uint8_t Status() { return harness.GetUla().InterruptStatus(); }

    // Runs the deck as the run loop does while something could tell one
    // event from the next: each slice ends at the next event.
    void Step()
    {
        time += next;
        Deck().Run(next, 0);
        next = Deck().EventCycles();
    }
    void Begin()
    {
        Deck().Run(0, 0);
        next = Deck().EventCycles();
    }

    // The ROM folder is filled before the machine reads it.
    struct Roms : RomFolder {
        Roms() { AddFixture("os.rom", "tape_loader"); }
    } roms;
    TempDir dir;
    MachineHarness harness{Settings{}, roms.path};
    uint32_t time = 0;
    uint32_t next = 0;
};

}  // namespace

TEST_F(TapeDeckTest, FramedBytesAndCarrierRaiseTheirFlags)
{
    // A 0x00 frame (bits 1-10), 20 carrier bits (11-30), then 0x2A: its start
    // bit is bit 31 and its last data bit bit 39.
    std::string path = dir / "byte.uef";
    WriteBytes(path, UefImage({{0x0100, {0x00}}, Carrier(20 / 2400.0 * 2), {0x0100, {0x2A}}, Carrier(1.0)}));
    ASSERT_TRUE(Deck().OpenTape(path.c_str()));
    Deck().SetMode(0, 0, true);
    Begin();
    int bit = 0;
    auto stepUntil = [&](uint8_t flag) {
        while (!(Status() & flag) && bit < 100) {
            Step();
            ++bit;
        }
        return bit;
    };
    auto read = [&] {
        uint8_t value = 0;
        uint32_t companion = 0;
        Deck().Read(0xFE04, time, value, companion);
        return value;
    };

    EXPECT_EQ(stepUntil(0x10), 9);
    EXPECT_EQ(read(), 0x00);
    EXPECT_FALSE(Status() & 0x10) << "reading the byte clears receive-data-full";
    // Ten 1 bits in a row (the stop bit and nine of carrier) are high tone.
    EXPECT_EQ(stepUntil(0x40), 19);
    EXPECT_EQ(stepUntil(0x10), 39);
    EXPECT_FALSE(Status() & 0x40) << "a framed byte ends high tone";
    EXPECT_EQ(read(), 0x2A);
    EXPECT_FALSE(Status() & 0x10);
}

TEST_F(TapeDeckTest, AnUnreadByteStaysInTheReceiveRegisterUntilTheNextFrame)
{
    // The operating system may answer the receive interrupt late (another
    // interrupt's handler runs first, as the keyboard's does for a key that
    // is down): the byte and its flag wait for it, as the ULA's receive
    // register holds them, until the next byte is framed.
    std::string path = dir / "byte.uef";
    WriteBytes(path, UefImage({Carrier(0.02), {0x0100, {0x2A, 0x55}}, Carrier(1.0)}));
    ASSERT_TRUE(Deck().OpenTape(path.c_str()));
    Deck().SetMode(0, 0, true);
    Begin();
    for (int i = 0; i < 200 && !(Status() & 0x10); ++i)
        Step();
    ASSERT_TRUE(Status() & 0x10);
    auto read = [&] {
        uint8_t value = 0;
        uint32_t companion = 0;
        Deck().Read(0xFE04, time, value, companion);
        return value;
    };
    // Eight bits later (the next byte's start bit and seven of its data
    // bits have passed) it is still there.
    for (int i = 0; i < 8; ++i)
        Step();
    EXPECT_TRUE(Status() & 0x10) << "the flag waits to be read";
    EXPECT_EQ(read(), 0x2A);
    EXPECT_FALSE(Status() & 0x10);
    // The next byte comes a whole frame after the first.
    int bits = 8;
    while (!(Status() & 0x10) && bits < 100) {
        Step();
        ++bits;
    }
    EXPECT_EQ(bits, 10);
    EXPECT_EQ(read(), 0x55);
}

TEST_F(TapeDeckTest, OutputModeTimesTheByteWritten)
{
    Deck().SetMode(0, 1, false);
    Begin();
    EXPECT_EQ(Status() & 0x30, 0x30);
    ASSERT_TRUE(Deck().Write(0xFE04, 0, 0x55, 0));
    EXPECT_EQ(Status() & 0x30, 0) << "written: both flags clear";
    EXPECT_EQ(Deck().Run(0, 0), 14652u);
    EXPECT_EQ(Deck().Run(14000, 0), 652u);
    EXPECT_EQ(Status() & 0x30, 0);
    EXPECT_EQ(Deck().Run(652, 0), 1628u);
    EXPECT_EQ(Status() & 0x30, 0x30) << "14652 cycles later the byte has gone";
    // A slice that overshoots the countdown still ends it.
    Deck().Write(0xFE04, 0, 0x55, 0);
    EXPECT_EQ(Deck().Run(20000, 0), 1628u);
    EXPECT_EQ(Status() & 0x30, 0x30);
}

// 0xFE04 is two registers: writes go to the transmit side, reads return the
// receive side, in input and output mode alike: a byte sent in output mode
// leaves the received byte as it was.
TEST_F(TapeDeckTest, TheDataRegisterReadsTheReceiveSideWhateverWasWritten)
{
    std::string path = dir / "bytes.uef";
    WriteBytes(path, UefImage({Carrier(0.02), {0x0100, {0x2A}}, Carrier(1.0)}));
    ASSERT_TRUE(Deck().OpenTape(path.c_str()));
    Deck().SetMode(0, 0, true);
    Begin();
    for (int i = 0; i < 200 && !(Status() & 0x10); ++i)
        Step();
    ASSERT_TRUE(Status() & 0x10);
    auto read = [&] {
        uint8_t value = 0;
        uint32_t companion = 0;
        Deck().Read(0xFE04, time, value, companion);
        return value;
    };
    ASSERT_EQ(read(), 0x2A);

    const struct {
        int mode;
        bool sent;
    } cases[] = {{0, false}, {1, true}, {0, false}};
    uint8_t sent = Deck().TransmitByte();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        Deck().SetMode(time, c.mode, false);
        for (uint8_t written : {0x5A, 0xA5}) {
            EXPECT_EQ(Deck().Write(0xFE04, time, written, 0), c.sent);
            EXPECT_EQ(read(), 0x2A);
            if (c.sent)
                sent = written;
            EXPECT_EQ(Deck().TransmitByte(), sent);
        }
    }
    EXPECT_EQ(sent, 0xA5);
}

TEST_F(TapeDeckTest, MotorSwitchedOnInsideASliceStillPlaysTheTape)
{
    std::string path = dir / "byte.uef";
    WriteBytes(path, UefImage({Carrier(1.0)}));
    ASSERT_TRUE(Deck().OpenTape(path.c_str()));
    Deck().Run(1000, 0);
    Deck().SetMode(1000, 0, true);
    // The slice ends 39936 cycles on: far past the first bit.
    Deck().Run(39936, 0);
    for (int i = 0; i < 3; ++i)
        Deck().Run(Deck().Run(0, 0), 0);
    EXPECT_TRUE(Status() & 0x40) << "bits kept coming";
}

TEST_F(TapeDeckTest, WithoutTapeRunAsksForAFrame)
{
    for (int mode : {0, 2}) {
        Deck().SetMode(0, mode, true);
        EXPECT_EQ(Deck().Run(100, 0), FRAME_CYCLES) << "mode " << mode;
    }
}

TEST(TapeStateChunks, RegistersFromTheTapeTakeEffectAtTheNextInstruction)
{
    RomFolder roms;
    roms.AddFixture("os.rom", "tape_state");
    TempDir dir;
    std::string path = dir / "state.uef";
    // skip, A, P, X, Y, S, PC
    Chunk registers{0x0400, {0, 0x33, 0x04, 0x44, 0x55, 0xF0, 0x00, 0xC1}};
    WriteBytes(path, UefImage({Carrier(0.2), registers, Carrier(1.0)}));

    MachineHarness h(Settings{}, roms.path);
    h.Reset();
    h.RunFrames(1);
    ASSERT_TRUE(h.GetMachine().GetTapeDeck().OpenTape(path.c_str()));
    h.RunFrames(20);
    ASSERT_EQ(h.Peek(0x92), 0x5A) << "the chunk's PC took effect";
    EXPECT_EQ(h.Peek(0x90), 0x33) << "A as the chunk set it, not the byte being read";
    EXPECT_EQ(h.Peek(0x91), 0x44);
    EXPECT_EQ(h.Registers().Y, 0x55);
}

TEST_F(TapeDeckTest, BadTapesAreRefusedOrPlayWithoutEnd)
{
    Bytes good = UefImage(TapeChunks({{"A", 0x1000, 0x1000, Bytes(300, 0x41)}}));
    Bytes truncated(good.begin(), good.begin() + long(good.size() / 2));
    Bytes claims = UefImage({Carrier(0.1)});
    for (uint8_t b : {0x00, 0x01, 0xE8, 0x03, 0x00, 0x00, 0x2A})  // 0x0100 of 1000 bytes, 1 present
        claims.push_back(b);
    std::string gz = dir / "early.uef";
    WriteGzip(gz, good);
    std::string gzipped = TempDir::Read(gz);
    Bytes gzipEndsEarly(gzipped.begin(), gzipped.begin() + long(gzipped.size() * 2 / 3));
    Chunk hugeGap{0x0116, {0xFF, 0xFF, 0x7F, 0x7F}};          // about 3.4e38 s
    Chunk negativeGap{0x0116, {0x00, 0x00, 0x80, 0xBF}};      // -1 s
    Chunk zeroFrequency{0x0113, {0, 0, 0, 0}};
    Chunk absurdCycles{0x0114, {0xFF, 0xFF, 0xFF, 'P', 'P', 0x55}};
    Chunk shortPacket{0x0104, {8}};
    Chunk state{0x0400, Bytes(8, 0)};

    struct Case {
        const char* what;
        Bytes bytes;
        bool opens;
        bool noBlock;  // the fast loader must give up
    } cases[] = {
        {"zero bytes", {}, false, true},
        {"truncated chunks", truncated, true, false},
        {"a chunk claiming more than the file holds", claims, true, false},
        {"a gzip that ends early", gzipEndsEarly, true, false},
        {"absurd lengths", UefImage({hugeGap, negativeGap, zeroFrequency, absurdCycles, shortPacket, Carrier(0.1)}),
         true, true},
        {"no playable chunk", UefImage({zeroFrequency, {0x0115, {1, 0}}}), true, true},
        {"nothing but state chunks", UefImage({state, state, state, {0x0113, {0, 0, 0x16, 0x45}}}), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir / "bad.uef";
        WriteBytes(path, c.bytes);
        EXPECT_EQ(Deck().OpenTape(path.c_str()), c.opens);
        if (!Deck().TapeInserted())
            continue;
        // The tape keeps moving: every slice ends, and time passes.
        Deck().SetMode(0, 0, true);
        Begin();
        uint64_t cycles = 0;
        for (int i = 0; i < 20000 && cycles < 40000000; ++i) {
            ASSERT_GT(next, 0u);
            cycles += next;
            Step();
        }
        bool found = Deck().ReadTapeBlock(true);
        if (c.noBlock) {
            EXPECT_FALSE(found);
        }
        Deck().EjectTape();
    }
}

TEST_F(TapeDeckTest, RefusedTapeLeavesTheInsertedOneInPlace)
{
    std::string uef = dir / "good.uef";
    WriteBytes(uef, UefImage(TapeChunks({{"M", 0x2000, 0x2000, {0x4C, 0x00, 0x20, 0xEA, 0xEA}}})));
    ASSERT_TRUE(Deck().OpenTape(uef.c_str()));
    for (const char* name : {"bad.csw", "bad.wav"}) {
        std::string path = dir.Write(name, "Compressed Square Wave\x1A\x01\x01");
        EXPECT_FALSE(Deck().OpenTape(path.c_str())) << name;
        EXPECT_TRUE(Deck().TapeInserted());
        EXPECT_STREQ(Deck().AutoloadText(), "*TAPE\r*RUN\r");
    }
}

// A compressed tape may keep its ".gz" in its name; the extension is the
// kind whatever its case. Any other further extension makes it no tape.
TEST_F(TapeDeckTest, TapeNamedWithAFurtherExtensionOpensAsItsKind)
{
    Chunks chunks = TapeChunks({{"M", 0x2000, 0x2000, {0x4C, 0x00, 0x20, 0xEA, 0xEA}}});
    CswWriter csw(44100);
    csw.Pulses(HalfWaves(chunks, 44100));
    struct Case {
        const char* name;
        bool uef;
    } cases[] = {{"game.uef.gz", true}, {"GAME.CSW.GZ", false}, {"game.Csw", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir / c.name;
        if (c.uef)
            WriteGzip(path, UefImage(chunks));
        else
            ASSERT_TRUE(csw.Write(path, CswWriter::CSW_2_RLE, true));
        ASSERT_TRUE(Deck().OpenTape(path.c_str()));
        EXPECT_STREQ(Deck().AutoloadText(), "*TAPE\r*RUN\r");
        Deck().EjectTape();
    }
    std::string old = dir / "game.uef.old";
    WriteGzip(old, UefImage(chunks));
    EXPECT_FALSE(Deck().OpenTape(old.c_str()));
}
