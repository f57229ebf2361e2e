// What a file is taken as, from its name and its bytes, and media built from
// bytes without a file: the one recognition every component uses.
#include <gtest/gtest.h>

#include <zlib.h>

#include <memory>
#include <string>
#include <vector>

#include "disc/DiscImage.h"
#include "disc/Plus3.h"
#include "fixtures/MachineHarness.h"
#include "machine/Media.h"
#include "tape/CswTape.h"
#include "tape/CswWriter.h"
#include "tape/TapeDeck.h"
#include "tape/TestTape.h"
#include "uef/UefCursor.h"
#include "uef/UefFile.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Gzip(const Bytes& plain)
{
    z_stream z {};
    deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    Bytes out(deflateBound(&z, uLong(plain.size())) + 64);
    z.next_in = const_cast<Bytef*>(plain.data());
    z.avail_in = uInt(plain.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    // Erased rather than resized: the result only shrinks.
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(z.total_out), out.end());
    deflateEnd(&z);
    return out;
}

Bytes FromString(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes TapeUef()
{
    return testtape::UefImage(testtape::TapeChunks({{"T", 0x3000, 0x3000, testtape::Bytes(40, 0x22)}}));
}

// A processor chunk and nothing else: a snapshot (whether it is whole is
// for the snapshot reader to say).
Bytes StateUef() { return testtape::UefImage({{0x0400, testtape::Bytes(8, 0)}}); }

Bytes Csw()
{
    CswWriter csw(44100);
    csw.Pulses(testtape::HalfWaves(testtape::TapeChunks({{"T", 0x3000, 0x3000, testtape::Bytes(8, 0)}}), 44100));
    return FromString(csw.Bytes(CswWriter::CSW_2_RLE));
}

Bytes Disc() { return Bytes(2048, 0); }

}  // namespace

TEST(MediaRecognition, TheNameSaysTheKindAndTheBytesTheFormat)
{
    using media::Format;
    using media::Kind;
    const struct {
        const char* name;
        Bytes bytes;
        Kind kind;
        Format format;
    } cases[] = {
        {"game.uef", TapeUef(), Kind::Tape, Format::Uef},
        {"GAME.UEF.GZ", Gzip(TapeUef()), Kind::Tape, Format::Uef},
        {"state.uef", StateUef(), Kind::Snapshot, Format::Uef},
        {"game.csw.gz", Gzip(Csw()), Kind::Tape, Format::Csw},
        // The name lies about the format: the bytes decide.
        {"game.csw", TapeUef(), Kind::Tape, Format::Uef},
        {"game.uef", Gzip(Csw()), Kind::Tape, Format::Csw},
        // A tape name on bytes without a mark: its reader refuses it.
        {"notes.uef", FromString("hello"), Kind::Unknown, Format::Uef},
        {"empty.csw", {}, Kind::Tape, Format::Csw},
        {"game.ssd", Disc(), Kind::Disc, Format::Disc},
        {"game.adl.gz", Gzip(Disc()), Kind::Disc, Format::Disc},
        {"basic.rom", Bytes(0x4000, 0x60), Kind::Rom, Format::Rom},
        // A tape's mark under a disc's or a ROM's name: neither.
        {"tape.adl", TapeUef(), Kind::Unknown, Format::None},
        {"tape.ssd.gz", Gzip(Csw()), Kind::Unknown, Format::None},
        {"tape.rom", TapeUef(), Kind::Unknown, Format::None},
        // Only the name's medium extension counts.
        {"game.uef.old", TapeUef(), Kind::Unknown, Format::None},
        {"notes.ssd.txt", Disc(), Kind::Unknown, Format::None},
        {"x.ssd/tape", Disc(), Kind::Unknown, Format::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const media::Recognition r = media::Recognise(c.bytes.data(), c.bytes.size(), c.name);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.format, c.format);
        EXPECT_EQ(r.compressed, media::IsGzip(c.bytes.data(), c.bytes.size()));
    }
}

// Chunk data is read from compressed bytes at any offset, in any order, as
// from plain ones; what zlib finds wrong is said, never read as data.
TEST(MediaByteReader, SeeksBothWaysInCompressedBytesAndSaysWhatIsDamaged)
{
    Bytes plain(200000);
    for (size_t i = 0; i < plain.size(); ++i)
        plain[i] = uint8_t(i * 7 + (i >> 9));
    const Bytes packed = Gzip(plain);
    for (const Bytes* stored : {static_cast<const Bytes*>(&plain), &packed}) {
        media::ByteReader reader(stored->data(), stored->size());
        for (int64_t at : {150000, 10, 199990, 0, 65536}) {
            SCOPED_TRACE(at);
            uint8_t got[16] = {};
            ASSERT_TRUE(reader.Seek(at));
            const long n = reader.Read(got, sizeof got);
            const long expected = long(std::min<int64_t>(16, int64_t(plain.size()) - at));
            ASSERT_EQ(n, expected);
            EXPECT_TRUE(std::equal(got, got + n, plain.begin() + at));
        }
        ASSERT_TRUE(reader.Seek(int64_t(plain.size()) + 5));
        EXPECT_EQ(reader.GetByte(), -1);
        EXPECT_EQ(reader.Damage(), "");
    }

    const Bytes cut(packed.begin(), packed.begin() + long(packed.size() / 2));
    Bytes badCheck = packed;
    badCheck[badCheck.size() - 6] ^= 0xFF;  // the CRC
    for (const Bytes* damaged : {&cut, static_cast<const Bytes*>(&badCheck)}) {
        Bytes out;
        bool tooLarge = true;
        std::string damage;
        EXPECT_FALSE(media::Inflate(damaged->data(), damaged->size(), 1u << 20, out, tooLarge, damage));
        EXPECT_NE(damage, "");
    }

    // Never more than the limit, and whether there was more.
    Bytes out;
    bool tooLarge = false;
    std::string damage;
    EXPECT_TRUE(media::Inflate(packed.data(), packed.size(), 1000, out, tooLarge, damage));
    EXPECT_EQ(out.size(), 1000u);
    EXPECT_TRUE(tooLarge);
    EXPECT_TRUE(media::Inflate(packed.data(), packed.size(), plain.size(), out, tooLarge, damage));
    EXPECT_EQ(out, plain);
    EXPECT_FALSE(tooLarge);
}

// Media made from bytes alone, as a front end without files hands them over.
TEST(MediaFromBytes, TapesAndDiscsNeedNoFile)
{
    CswTape csw;
    ASSERT_TRUE(csw.Load(Gzip(Csw()), "in memory")) << csw.Error();
    EXPECT_GT(csw.PulseCount(), 0u);
    EXPECT_FALSE(csw.Load(TapeUef(), "in memory"));
    EXPECT_EQ(csw.Error(), "in memory: not a CSW file");

    UefFile uef;
    ASSERT_TRUE(uef.Open(std::make_shared<const Bytes>(Gzip(TapeUef())), "in memory", 0x000A));
    std::unique_ptr<UefCursor> cursor(uef.NewCursor());
    EXPECT_TRUE(cursor->FindGroup(1));
    cursor.reset();
    uef.Close();

    // A disc without a file to go back to is write-protected, and a write
    // that reached it anyway is refused at write-back, saying why.
    DiscImage disc;
    ASSERT_TRUE(disc.Load("game.adl", Gzip(Disc()), true, nullptr)) << disc.Error();
    EXPECT_TRUE(disc.ReadOnly());
    EXPECT_EQ(disc.Sides(), 2u);
    EXPECT_TRUE(disc.Compressed());
    disc.MarkModified();
    EXPECT_FALSE(disc.WriteBack());
    EXPECT_EQ(disc.Error(), "game.adl: cannot write the disc back: it has no file");
    disc.DropChanges();

    EXPECT_FALSE(disc.Load("game.dat", Disc(), true, nullptr));
    EXPECT_EQ(disc.Error(), "game.dat: not a disc image (ssd, dsd, img, adf, adm or adl)");
    EXPECT_FALSE(disc.Load("tape.ssd", TapeUef(), true, nullptr));
    EXPECT_EQ(disc.Error(), "tape.ssd: is a UEF file, not a disc image");
}

// A core that was given no files reads none, and says so.
TEST(MediaFromBytes, WithoutFilesNothingIsRead)
{
    TempDir dir;
    const std::string path = dir / "game.csw";
    const Bytes tape = Csw();
    dir.Write("game.csw", std::string(tape.begin(), tape.end()));
    media::MediaFiles* files = media::DefaultFiles();
    media::SetDefaultFiles(nullptr);
    CswTape csw;
    DiscImage disc;
    const bool tapeOpened = csw.Open(path.c_str());
    const bool discOpened = disc.Open((dir / "game.ssd").c_str());
    media::SetDefaultFiles(files);
    EXPECT_FALSE(tapeOpened);
    EXPECT_EQ(csw.Error(), path + ": no files can be read");
    EXPECT_FALSE(discOpened);
    EXPECT_EQ(disc.Error(), dir / "game.ssd" + ": no files can be read");
    EXPECT_TRUE(csw.Open(path.c_str())) << csw.Error();
}

// Through the machine: a tape whose name gives the other tape format is
// read as its bytes say.
TEST(MediaRecognition, ATapeIsReadAsItsBytesSayWhateverItsTapeNameSays)
{
    RomFolder roms;
    roms.AddStartUpRoms();
    Settings s;
    s.Autoload = false;
    s.Autoconfigure = false;
    MachineHarness h(s, roms.path);
    h.Reset();
    TempDir dir;
    const struct {
        const char* name;
        Bytes bytes;
        bool csw;
    } cases[] = {{"csw-inside.uef", Csw(), true}, {"uef-inside.csw.gz", Gzip(TapeUef()), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testtape::WriteBytes(dir / c.name, c.bytes);
        ASSERT_TRUE(h.GetMachine().OpenMedia((dir / c.name).c_str())) << h.GetMachine().MediaError();
        EXPECT_EQ(h.GetMachine().LastMediaKinds(), 1);
        EXPECT_EQ(dynamic_cast<CswTape*>(h.GetMachine().GetTapeDeck().Source()) != nullptr, c.csw);
    }
}

// The core's entry: a file's bytes and its name, no file behind them.
TEST(MediaFromBytes, TheMachineTakesATapeOrADiscAsBytesAndItsName)
{
    RomFolder roms;
    roms.AddStartUpRoms();
    Settings s;
    s.Autoload = false;
    s.Autoconfigure = false;
    s.Plus3 = true;
    s.Drive1WriteProtect = false;
    MachineHarness h(s, roms.path);
    h.Reset();
    Machine& m = h.GetMachine();

    ASSERT_TRUE(m.OpenMedia(std::make_shared<const Bytes>(Gzip(TapeUef())), "game.uef.gz")) << m.MediaError();
    EXPECT_EQ(m.LastMediaKinds(), 1);
    EXPECT_EQ(m.GetTapeDeck().TapePath(), "game.uef.gz");

    ASSERT_TRUE(m.OpenMedia(std::make_shared<const Bytes>(Disc()), "game.ssd")) << m.MediaError();
    EXPECT_EQ(m.LastMediaKinds(), 4);
    EXPECT_EQ(m.GetPlus3().DiscPath(0), "game.ssd");
    EXPECT_EQ(m.GetPlus3().Drive(0).GetLine(DiscDrive::LINE_WRITE_PROTECT), 1u);

    // The refusals of a file, from its bytes.
    EXPECT_FALSE(m.OpenMedia(std::make_shared<const Bytes>(TapeUef()), "tape.adl"));
    EXPECT_EQ(m.MediaError(), "tape.adl: is a UEF file, not a disc image");
    EXPECT_FALSE(m.OpenMedia(std::make_shared<const Bytes>(Bytes(3, 0)), "short.ssd"));
    EXPECT_EQ(m.MediaError(), "short.ssd: too short for a disc image of its kind (3 bytes, at least 512)");
    EXPECT_FALSE(m.OpenMedia(std::make_shared<const Bytes>(TapeUef()), "notes.txt"));
    EXPECT_EQ(m.MediaError(), "");
    EXPECT_EQ(m.GetPlus3().DiscPath(0), "game.ssd");
}
