/*
 * Checks CswTape by writing tape files with CswWriter, opening them and comparing the pulses read
 * back with cycle counts worked out by hand. Expected lengths are samples * 2,000,000 / sample
 * rate, with the fraction dropped. NextPulse() moves a position along the tape, so the order of
 * reads matters: position, level and the end flag depend on what was read or sought before. The
 * last test goes the other way, feeding Open() damaged bytes and things that are not files, and
 * looking for the reason in Error().
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/TempDir.h"
#include "tape/CswTape.h"
#include "tape/CswWriter.h"

namespace {

// One way of storing a tape. gzipped wraps the finished file as a whole, so a gzipped Z-RLE tape
// is compressed twice.
struct Format {
    CswWriter::Format format;
    bool gzipped;
    const char* name;
};

const Format FORMATS[] = {
    {CswWriter::CSW_1, false, "CSW 1.01"},
    {CswWriter::CSW_2_RLE, false, "CSW 2.00 RLE"},
    {CswWriter::CSW_2_ZRLE, false, "CSW 2.00 Z-RLE"},
    {CswWriter::CSW_1, true, "gzip CSW 1.01"},
    {CswWriter::CSW_2_RLE, true, "gzip CSW 2.00 RLE"},
    {CswWriter::CSW_2_ZRLE, true, "gzip CSW 2.00 Z-RLE"},
};

// A tape of many different pulses, long ones (escaped) among them.
CswWriter VariedTape(uint32_t pulses)
{
    // Pulse 0 is 300 samples, pulse 1 is 8, pulse 2 is 15. Short values run from 1 to 250 and fit
    // one byte, while those of 300 and up take five, so a pulse's byte offset cannot be worked out
    // from its number. Neighbours differ in length, which makes a seek that lands one pulse off
    // show up.
    CswWriter csw(44100);
    for (uint32_t i = 0; i < pulses; i++)
        csw.Pulse(i % 97 == 0 ? 300 + i : 1 + i * 7 % 250);
    return csw;
}

// Reads by NextPulse(), so the tape is left n pulses further on.
std::vector<uint32_t> Lengths(CswTape& tape, uint32_t n)
{
    std::vector<uint32_t> lengths;
    for (uint32_t i = 0; i < n; i++)
        lengths.push_back(tape.NextPulse().length);
    return lengths;
}

}  // namespace

TEST(CswTape, PulsesBecomeTruncatedCyclesWithLevelsAlternatingFromTheInitialPolarity)
{
    TempDir dir;
    for (const Format& f : FORMATS) {
        for (bool high : {false, true}) {
            SCOPED_TRACE(std::string(f.name) + (high ? " starting high" : " starting low"));
            CswWriter csw(44100, high);
            // 255 is the longest pulse held in one byte; 256 and 100000 are written as a 0 byte
            // and a 32-bit length.
            csw.Pulses({19, 19, 37, 255, 256, 100000});
            // The name is the same for plain and gzipped files, so Open() gets no hint from it.
            std::string path = dir / "t.csw";
            ASSERT_TRUE(csw.Write(path, f.format, f.gzipped));
            CswTape tape;
            ASSERT_TRUE(tape.Open(path.c_str())) << tape.Error();
            EXPECT_EQ(tape.SampleRate(), 44100u);
            EXPECT_EQ(tape.InitialPolarity(), uint8_t(high));
            EXPECT_EQ(tape.PulseCount(), 6u);
            EXPECT_EQ(tape.MajorVersion(), f.format == CswWriter::CSW_1 ? 1 : 2);
            // 19 samples are 861.68 cycles. Both pulses of 19 must give 861: if the fraction were
            // carried over, the second would be 862.
            const uint32_t cycles[] = {861, 861, 1678, 11564, 11609, 4535147};
            for (int i = 0; i < 6; i++) {
                TapePulse pulse = tape.NextPulse();
                EXPECT_EQ(pulse.length, cycles[i]) << "pulse " << i;
                // A pulse's level is the one after its edge, so a tape that starts low has level 1
                // on its first pulse.
                EXPECT_EQ(pulse.level, uint32_t(high) ^ uint32_t(i % 2 == 0)) << "pulse " << i;
            }
        }
    }
}

TEST(CswTape, AfterTheLastPulseTheTapeLoopsAndSaysItReachedTheEnd)
{
    TempDir dir;
    CswWriter csw(22050);
    csw.Pulses({10, 20, 30});
    std::string path = dir / "loop.csw";
    ASSERT_TRUE(csw.Write(path, CswWriter::CSW_2_ZRLE));
    CswTape tape;
    ASSERT_TRUE(tape.Open(path.c_str()));
    EXPECT_EQ(tape.NextPulse().length, 907u);
    EXPECT_EQ(tape.NextPulse().length, 1814u);
    EXPECT_EQ(tape.GetPosition(), 2u);
    EXPECT_FALSE(tape.EndReached());
    // Reading the last pulse is what raises the flag, and the position has already wrapped to 0 by
    // then.
    TapePulse last = tape.NextPulse();
    EXPECT_EQ(last.length, 2721u);
    EXPECT_TRUE(tape.EndReached());
    EXPECT_EQ(tape.GetPosition(), 0u);
    // Three pulses have levels 1, 0, 1. Plain alternation would carry on with 0, so looping has to
    // restore the starting level as well as the position.
    TapePulse again = tape.NextPulse();
    EXPECT_EQ(again.length, 907u);
    EXPECT_EQ(again.level, 1u);  // the first pulse has its own level again
    EXPECT_TRUE(tape.EndReached());
    // The flag stays up through further reads until it is cleared, and clearing it leaves the
    // position alone.
    tape.ClearEndReached();
    EXPECT_FALSE(tape.EndReached());
    EXPECT_EQ(tape.GetPosition(), 1u);
}

TEST(CswTape, SetPositionContinuesWithTheNextPulseAnywhereOnALongTape)
{
    TempDir dir;
    // Three whole index steps and part of a fourth, so the final position falls in an incomplete
    // step.
    const uint32_t pulses = 3 * CswTape::INDEX_STEP + 123;
    std::string path = dir / "long.csw";
    ASSERT_TRUE(VariedTape(pulses).Write(path, CswWriter::CSW_2_ZRLE));
    // Read straight through without seeking, this tape supplies the lengths that the seeks on the
    // other one are checked against.
    CswTape reference;
    ASSERT_TRUE(reference.Open(path.c_str()));
    std::vector<uint32_t> all = Lengths(reference, pulses);

    CswTape tape;
    ASSERT_TRUE(tape.Open(path.c_str()));
    Lengths(tape, 1000);
    tape.SetPosition(tape.GetPosition());
    EXPECT_EQ(tape.NextPulse().length, all[1000]);  // pulse 1,001

    // The seek to 0 goes backwards from 1001. Reading pulse 4095 leaves the tape at 4096, so the
    // seeks to 4096 and 4097 go to where it already stands, while 4095 and 8193 need real jumps.
    for (uint64_t position : std::vector<uint64_t>{0, 1, 4095, 4096, 4097, 8193, pulses - 1}) {
        SCOPED_TRACE(position);
        tape.SetPosition(position);
        EXPECT_EQ(tape.GetPosition(), position);
        TapePulse pulse = tape.NextPulse();
        EXPECT_EQ(pulse.length, all[position]);
        EXPECT_EQ(pulse.level, uint32_t(position % 2 == 0));  // the file starts low
    }
    tape.SetPosition(pulses + 5);  // round the loop
    EXPECT_EQ(tape.GetPosition(), 5u);
    EXPECT_EQ(tape.NextPulse().length, all[5]);
}

TEST(CswTape, ExtremePulsesStayWithinOneCycleAndOneMinute)
{
    TempDir dir;
    // Half a cycle would truncate to 0 and is raised to 1, as is a length of 0. In the last case
    // samples and rate cancel to exactly one second, but samples * 2,000,000 does not fit in 32
    // bits.
    struct Case {
        uint32_t rate, samples, cycles;
    } cases[] = {
        {1, 0xFFFFFFFFu, CswTape::MAX_PULSE_CYCLES},  // would be 272 years of tape
        {44100, 0, 1},                                // an escaped length of 0
        {4000000, 1, 1},                              // half a cycle
        {0xFFFFFFFFu, 0xFFFFFFFFu, 2000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.samples) + " samples");
        CswWriter csw(c.rate);
        csw.Pulse(c.samples);
        std::string path = dir / "x.csw";
        // Version 2 is needed here: version 1 keeps only 16 bits of the rate, too few for
        // 4,000,000.
        ASSERT_TRUE(csw.Write(path, CswWriter::CSW_2_RLE));
        CswTape tape;
        ASSERT_TRUE(tape.Open(path.c_str())) << tape.Error();
        EXPECT_EQ(tape.NextPulse().length, c.cycles);
    }
}

TEST(CswTape, TwoTapesShareNothing)
{
    TempDir dir;
    CswWriter a(44100), b(22050, true);
    a.Pulses({19, 37});
    b.Pulses({5, 6, 7});
    std::string pathA = dir / "a.csw", pathB = dir / "b.csw";
    ASSERT_TRUE(a.Write(pathA, CswWriter::CSW_1));
    ASSERT_TRUE(b.Write(pathB, CswWriter::CSW_2_ZRLE));
    // Held by pointer so that it can be destroyed while the second tape is still in use.
    auto first = std::make_unique<CswTape>();
    CswTape second;
    ASSERT_TRUE(first->Open(pathA.c_str()));
    ASSERT_TRUE(second.Open(pathB.c_str()));
    EXPECT_EQ(first->NextPulse().length, 861u);
    EXPECT_EQ(second.NextPulse().length, 453u);
    EXPECT_EQ(first->NextPulse().length, 1678u);
    first.reset();  // a tape going away leaves the other playing
    EXPECT_EQ(second.NextPulse().length, 544u);
    EXPECT_EQ(second.GetPosition(), 2u);
}

TEST(CswTape, BadFilesAreRefusedAtOpenWithAReason)
{
    TempDir dir;
    CswWriter good(44100);
    good.Pulses({19, 19, 37, 300});
    // Overwrites bytes in place, so the file keeps its length. Zero bytes must come as
    // std::string(n, '\0'), since a literal would end at the first one.
    auto patched = [&](CswWriter::Format format, size_t at, std::string bytes) {
        std::string file = good.Bytes(format);
        file.replace(at, bytes.size(), bytes);
        return file;
    };
    std::string zrle = good.Bytes(CswWriter::CSW_2_ZRLE);
    // Z-RLE data inflating to 33 MiB: a few tens of kilobytes on disc.
    std::string bomb = good.Bytes(CswWriter::CSW_2_ZRLE).substr(0, CswWriter::V2_DATA) +
                       CswWriter::Deflate(std::string(33u << 20, char(9)), 15);
    // Here the outer gzip layer is what grows too large, and it is expected to be refused with a
    // different message from the Z-RLE data inside a file.
    std::string wrappedBomb = CswWriter::Deflate(good.Bytes(CswWriter::CSW_1) + std::string(33u << 20, char(9)), 31);

    // The good tape holds 8 data bytes: three short pulses, then 0 and four length bytes for 300.
    // Cutting after 5 therefore leaves the long pulse with one length byte, and an extension of
    // 0xF0 (240) bytes runs past the end.
    struct Case {
        const char* name;
        // Called only in the loop below. The lambdas capture by reference, so good, patched, zrle
        // and both bombs must outlive it.
        std::function<std::string()> bytes;
        const char* reason;
    } cases[] = {
        {"empty", [] { return std::string(); }, "empty"},
        {"one byte", [] { return std::string("C"); }, "not a CSW file"},
        {"no magic", [] { return std::string(64, 'x'); }, "not a CSW file"},
        {"header cut short", [&] { return good.Bytes(CswWriter::CSW_2_RLE).substr(0, 0x28); }, "too short"},
        {"version 3", [&] { return patched(CswWriter::CSW_2_RLE, 0x17, "\x03"); }, "version 3.0"},
        {"sample rate 0 in 1.01", [&] { return patched(CswWriter::CSW_1, CswWriter::RATE, std::string(2, '\0')); },
         "sample rate of 0"},
        {"sample rate 0 in 2.00", [&] { return patched(CswWriter::CSW_2_ZRLE, CswWriter::RATE, std::string(4, '\0')); },
         "sample rate of 0"},
        {"unknown compression", [&] { return patched(CswWriter::CSW_2_RLE, CswWriter::V2_COMPRESSION, "\x03"); },
         "compression 3"},
        {"RLE-only 1.01 claiming Z-RLE", [&] { return patched(CswWriter::CSW_1, CswWriter::V1_COMPRESSION, "\x02"); },
         "compression 2"},
        {"more pulses claimed than held", [&] { return patched(CswWriter::CSW_2_RLE, CswWriter::V2_PULSES, "\x05"); },
         "claims 5 pulses, the data holds 4"},
        {"extension past the end", [&] { return patched(CswWriter::CSW_2_RLE, CswWriter::V2_EXTENSION, "\xF0"); },
         "extension"},
        {"no pulses", [&] { return good.Bytes(CswWriter::CSW_1).substr(0, CswWriter::V1_DATA); }, "no pulses"},
        {"cut inside a long pulse", [&] { return good.Bytes(CswWriter::CSW_1).substr(0, CswWriter::V1_DATA + 5); },
         "inside a long pulse"},
        {"Z-RLE ending early", [&] { return zrle.substr(0, zrle.size() - 6); }, "ends early"},
        {"Z-RLE damaged", [&] { return zrle.substr(0, CswWriter::V2_DATA) + std::string(40, '\x55'); }, "damaged"},
        {"Z-RLE inflating without bound", [&] { return bomb; }, "inflates beyond"},
        {"gzip file inflating without bound", [&] { return wrappedBomb; }, "larger than a tape"},
        {"gzip file cut short", [&] {
             std::string g = CswWriter::Deflate(good.Bytes(CswWriter::CSW_1), 31);
             // A gzip file ends with 8 bytes of checksum and size, so dropping 10 cuts into the
             // compressed data too.
             return g.substr(0, g.size() - 10);
         }, "damaged gzip"},
    };
    std::string path = dir / "bad.csw";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.Write("bad.csw", c.bytes());
        CswTape tape;
        EXPECT_FALSE(tape.Open(path.c_str()));
        EXPECT_NE(tape.Error().find(c.reason), std::string::npos) << tape.Error();
        EXPECT_NE(tape.Error().find("bad.csw"), std::string::npos) << tape.Error();
        // A tape that failed to open can still be asked for a pulse and answers with a gap.
        EXPECT_EQ(tape.NextPulse().level, uint32_t(TapePulse::GAP));  // nothing half opened
    }

    // Not files at all.
    ::mkdir((dir / "folder.csw").c_str(), 0755);
    ::mkfifo((dir / "pipe.csw").c_str(), 0644);
    // Opening a pipe for reading normally waits for a writer, and none ever comes here, so an
    // Open() that did so would hang the test. missing.csw is deliberately never created.
    for (const char* name : {"folder.csw", "pipe.csw", "missing.csw"}) {
        SCOPED_TRACE(name);
        CswTape tape;
        EXPECT_FALSE(tape.Open((dir / name).c_str()));
        EXPECT_NE(tape.Error().find(name), std::string::npos) << tape.Error();
    }
}
