// The snapshot's own chunks: the inserted tape and disc with the deck's and
// the Plus 3's state, and the hardware they ran on.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>

#include <SDL.h>

#include "cpu/Cpu.h"
#include "disc/Plus3.h"
#include "display/Display.h"
#include "display/FrameBuffer.h"
#include "fixtures/AdfsImage.h"
#include "fixtures/MachineHarness.h"
#include "machine/Machine.h"
#include "host/SnapshotFiles.h"
#include "machine/StateBytes.h"
#include "support/TaggedImage.h"
#include "tape/TapeDeck.h"
#include "tape/UefTape.h"
#include "tape/TestTape.h"
#include "uef/UefChunk.h"
#include "uef/UefCursor.h"
#include "uef/UefFile.h"
#include "uef/UefFixtures.h"

namespace {

Settings MediaSettings()
{
    Settings s;
    s.Autoload = false;
    s.Autoconfigure = false;
    s.Plus3 = true;
    return s;
}

std::vector<uint8_t> DeckState(Machine& m)
{
    StateWriter out;
    m.GetTapeDeck().SaveState(out);
    return out.bytes;
}

std::vector<uint8_t> Plus3State(Machine& m)
{
    StateWriter out;
    m.GetPlus3().SaveState(out, m.GetCpu().MachineCycleCount());
    return out.bytes;
}

// A machine on the free ROMs with a tape played for a while (the motor on in
// cassette input mode) and a disc whose head a seek has moved.
class SnapshotMedia : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<testtape::File> files = {{"ONE", 0x3000, 0x3000, testtape::Bytes(700, 0x5A)},
                                             {"TWO", 0x3000, 0x3000, testtape::Bytes(300, 0xA5)}};
        tape = dir / "tape.uef";
        // A tenth of a second of carrier, then a base frequency of 1300 Hz,
        // in force for the rest of the tape.
        testtape::Chunks chunks = {testtape::Carrier(0.1), {0x0113, {0x00, 0x80, 0xA2, 0x44}}};
        testtape::Chunks data = testtape::TapeChunks(files);
        chunks.insert(chunks.end(), data.begin(), data.end());
        testtape::WriteBytes(tape, testtape::UefImage(chunks));
        adfs::Disc image;
        image.Add({"FILE", 0x3000, 0x3000, adfs::Bytes(600, 0x33)});
        disc = dir / "disc.adf";
        image.Write(disc);
        state = dir / "state.uef";
    }

    // Inserts both, plays the tape and seeks the disc.
    void UseMedia(MachineHarness& h)
    {
        Machine& m = h.GetMachine();
        ASSERT_TRUE(m.OpenMedia(tape.c_str()));
        ASSERT_TRUE(m.OpenMedia(disc.c_str()));
        h.RunFrames(2);
        m.GetUla().Write(0xFE07, m.GetCpu().Bus().CycleCount(), 0x40, 0);  // motor on, cassette input
        h.RunFrames(40);
        Plus3& plus3 = m.GetPlus3();
        uint32_t t = m.GetCpu().Bus().CycleCount();
        plus3.Write(0xFCC0, t, 0x05, 0);  // drive 0, side 1, double density
        plus3.Write(0xFCC7, t, 12, 0);    // seek to track 12
        plus3.Write(0xFCC4, t, 0x10, 0);
        uint8_t status = 1;
        uint32_t c = 0;
        for (int i = 0; i < 1000 && (status & 1); ++i)
            plus3.Read(0xFCC4, t += 4000, status, c);
        ASSERT_FALSE(status & 1);
    }

    TempDir dir;
    std::string tape, disc, state;
};

}  // namespace

// Saved and opened in a machine that has neither medium, the tape goes back
// in at its place with the deck as it was, and the disc with the Plus 3's
// latch, controller and head.
TEST_F(SnapshotMedia, TheTapeAndTheDiscGoBackInAtTheirPlaces)
{
    std::vector<uint8_t> deck, interface;
    uint64_t position = 0;
    {
        MachineHarness h(MediaSettings(), OMBRIX_ROM_DIR);
        h.Reset();
        UseMedia(h);
        Machine& m = h.GetMachine();
        ASSERT_TRUE(SaveSnapshot(m, state.c_str()));
        deck = DeckState(m);
        interface = Plus3State(m);
        position = m.GetTapeDeck().TapePosition();
        ASSERT_NE(position, 0u);
    }
    MachineHarness h(MediaSettings(), OMBRIX_ROM_DIR);
    h.Reset();
    Machine& m = h.GetMachine();
    ASSERT_TRUE(m.OpenMedia(state.c_str()));
    EXPECT_TRUE(m.MediaNotes().empty());
    ASSERT_TRUE(m.GetTapeDeck().TapeInserted());
    EXPECT_EQ(std::filesystem::path(m.GetTapeDeck().TapePath()), std::filesystem::path(tape));
    EXPECT_EQ(m.GetTapeDeck().TapePosition(), position);
    EXPECT_EQ(DeckState(m), deck);
    // The base frequency that the tape's first chunk set stays in force.
    auto* uef = dynamic_cast<UefTape*>(m.GetTapeDeck().Source());
    ASSERT_NE(uef, nullptr);
    EXPECT_DOUBLE_EQ(uef->BaseFrequency(), 1300.0);
    EXPECT_EQ(std::filesystem::path(m.GetPlus3().DiscPath(0)), std::filesystem::path(disc));
    EXPECT_EQ(Plus3State(m), interface);
    EXPECT_EQ(m.GetPlus3().Latch(), 0x05);
}

// A medium whose file has gone or changed since is not inserted again; the
// note names it and says which.
TEST_F(SnapshotMedia, AMissingOrChangedMediumIsNotInsertedAndSaysSo)
{
    const struct {
        bool isTape;
        bool gone;
        const char* said;
    } cases[] = {{true, true, "is not there"},
                 {true, false, "has changed"},
                 {false, true, "is not there"},
                 {false, false, "has changed"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.isTape ? "tape " : "disc ") + c.said);
        SetUp();
        {
            MachineHarness h(MediaSettings(), OMBRIX_ROM_DIR);
            h.Reset();
            UseMedia(h);
            ASSERT_TRUE(SaveSnapshot(h.GetMachine(), state.c_str()));
        }
        const std::string& file = c.isTape ? tape : disc;
        if (c.gone) {
            std::filesystem::remove(file);
        } else {
            std::string bytes = TempDir::Read(file);
            bytes[bytes.size() / 2] ^= 1;
            dir.Write(std::filesystem::path(file).filename(), bytes);
        }
        MachineHarness h(MediaSettings(), OMBRIX_ROM_DIR);
        h.Reset();
        Machine& m = h.GetMachine();
        ASSERT_TRUE(m.OpenMedia(state.c_str()));
        ASSERT_EQ(m.MediaNotes().size(), 1u);
        EXPECT_NE(m.MediaNotes()[0].find(file), std::string::npos) << m.MediaNotes()[0];
        EXPECT_NE(m.MediaNotes()[0].find(c.said), std::string::npos) << m.MediaNotes()[0];
        EXPECT_EQ(m.GetTapeDeck().TapeInserted(), !c.isTape);
        EXPECT_EQ(m.GetPlus3().DiscPath(0).empty(), !c.isTape);
    }
}

namespace {

// The bytes of one chunk of a UEF file.
Bytes ChunkBytes(const std::string& path, uint16_t id)
{
    UefFile file;
    if (!file.Open(path.c_str(), 0x000A, "r"))
        return {};
    std::unique_ptr<UefCursor> cursor(file.NewCursor());
    if (!cursor->FindId(id, 0))
        return {};
    UefChunk* chunk = cursor->Peek();
    Bytes bytes(chunk->Length());
    chunk->ReadBlock(bytes.data(), uint32_t(bytes.size()));
    return bytes;
}

}  // namespace

// A damaged own chunk (cut short, longer than its contents, of another
// version, a busy controller without its command's place) is refused whole: a note says so and
// the deck, the drive and the Plus 3 stay as they were.
TEST_F(SnapshotMedia, ADamagedOwnChunkIsRefusedAndChangesNothing)
{
    {
        MachineHarness h(MediaSettings(), OMBRIX_ROM_DIR);
        h.Reset();
        UseMedia(h);
        ASSERT_TRUE(SaveSnapshot(h.GetMachine(), state.c_str()));
    }
    struct Damage {
        const char* what;
        uint16_t id;
        Bytes (*change)(Bytes);
    };
    const Damage damages[] = {
        {"tape chunk cut short", CHUNK_TAPE, [](Bytes b) { return Bytes(b.begin(), b.end() - 1); }},
        {"tape chunk too long", CHUNK_TAPE, [](Bytes b) { b.push_back(0); return b; }},
        {"tape chunk of another version", CHUNK_TAPE, [](Bytes b) { b[0] = 2; return b; }},
        {"disc chunk cut short", CHUNK_DISC, [](Bytes b) { return Bytes(b.begin(), b.end() - 3); }},
        {"disc chunk with a busy controller and no command", CHUNK_DISC,
         [](Bytes b) {
             // After the version, the path and its hash: latch, density, status.
             size_t status = b.size() - 44 + 2;
             b[status] |= 1;
             return b;
         }},
        {"machine chunk cut short", CHUNK_MACHINE, [](Bytes b) { return Bytes(b.begin(), b.end() - 1); }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        Bytes good = ChunkBytes(state, d.id);
        ASSERT_FALSE(good.empty());
        std::string damaged = dir / "damaged.uef";
        ASSERT_TRUE(WritePlain(damaged, UefBytes().Chunk(d.id, d.change(good)).bytes));

        MachineHarness h(MediaSettings(), OMBRIX_ROM_DIR);
        h.Reset();
        Machine& m = h.GetMachine();
        ASSERT_TRUE(m.OpenMedia(tape.c_str()));
        std::vector<uint8_t> deck = DeckState(m), interface = Plus3State(m);
        const bool plus3 = m.CurrentSettings().Plus3;
        EXPECT_FALSE(m.OpenMedia(damaged.c_str()));
        ASSERT_EQ(m.MediaNotes().size(), 1u);
        EXPECT_NE(m.MediaNotes()[0].find("damaged"), std::string::npos) << m.MediaNotes()[0];
        EXPECT_EQ(DeckState(m), deck);
        EXPECT_EQ(Plus3State(m), interface);
        EXPECT_TRUE(m.GetPlus3().DiscPath(0).empty());
        EXPECT_EQ(m.CurrentSettings().Plus3, plus3);
    }
}

// A snapshot of the state chunks alone (as older versions wrote them) opens
// as before: the inserted tape stays, nothing is said.
TEST_F(SnapshotMedia, ASnapshotWithoutOwnChunksLeavesTheMediaAsTheyAre)
{
    ASSERT_TRUE(WritePlain(state, UefBytes()
                                      .Chunk(0x0400, {0x00, 0x12, 0x30, 0x34, 0x56, 0xF0, 0x00, 0xD0})
                                      .Chunk(0x0401, Bytes(18, 0))
                                      .Chunk(0x0410, {0x00, 0x01})
                                      .bytes));
    MachineHarness h(MediaSettings(), OMBRIX_ROM_DIR);
    h.Reset();
    Machine& m = h.GetMachine();
    ASSERT_TRUE(m.OpenMedia(tape.c_str()));
    std::vector<uint8_t> deck = DeckState(m);
    ASSERT_TRUE(m.OpenMedia(state.c_str()));
    EXPECT_TRUE(m.MediaNotes().empty());
    EXPECT_TRUE(m.GetTapeDeck().TapeInserted());
    EXPECT_EQ(DeckState(m), deck);
}

// A state is saved at a frame's end, wherever the run loop stopped: the
// restored machine, which starts at a frame's end, is then in step with it.
TEST(SnapshotFrame, AStateIsSavedAtAFramesEnd)
{
    TempDir dir;
    MachineHarness h(Settings{}, OMBRIX_ROM_DIR);
    h.Reset();
    Machine& m = h.GetMachine();
    h.RunFrames(3);
    for (int i = 0; i < 20 && m.GetCpu().MachineFramePosition() == 0; ++i) {
        m.Start();
        SDL_Delay(uint32_t(5 + 5 * i));
        m.Stop();
    }
    ASSERT_NE(m.GetCpu().MachineFramePosition(), 0u) << "the loop always stopped at a frame's end";
    const uint64_t frames = m.FramesCompleted();
    ASSERT_TRUE(SaveSnapshot(m, (dir / "state.uef").c_str()));
    EXPECT_EQ(m.GetCpu().MachineFramePosition(), 0u);
    EXPECT_EQ(m.FramesCompleted(), frames + 1);
}

namespace {

uint64_t PictureHash(Display& display)
{
    const FrameBuffer& frame = display.Frame();
    uint64_t h = 0xCBF29CE484222325u;
    const uint8_t* p = frame.Pixels();
    for (size_t k = 0, n = size_t(frame.Pitch()) * FrameBuffer::HEIGHT; k < n; ++k)
        h = (h ^ p[k]) * 0x100000001B3u;
    return h;
}

// A plain snapshot with bits 4 and 5 of the saved P set: a restored
// processor reads them as set, one that has run from its reset only after
// its first PLP or RTI (disc_reads.s has neither), and nothing else tells
// them apart.
std::vector<uint8_t> UnusedFlagsSet(std::vector<uint8_t> image)
{
    // After the 12-byte container header, chunks of an id, a length, data.
    for (size_t at = 12; at + 6 <= image.size();) {
        const uint16_t id = uint16_t(image[at] | image[at + 1] << 8);
        const size_t length = image[at + 2] | image[at + 3] << 8 | image[at + 4] << 16 | size_t(image[at + 5]) << 24;
        if (id == 0x0400 && length >= 3)
            image[at + 6 + 2] |= 0x30;  // skip, A, then P
        at += 6 + length;
    }
    return image;
}

// disc_reads.s reading a DFS disc three sectors at a time.
struct DiscReads {
    RomFolder roms;
    TempDir dir;
    std::string disc;
    Settings settings = MediaSettings();
    DiscReads()
    {
        roms.AddStartUpRoms("disc_reads");
        disc = dir.Write("dfs.ssd", TaggedImage(204800));
    }
    std::unique_ptr<MachineHarness> Start() const
    {
        auto h = std::make_unique<MachineHarness>(settings, roms.path);
        h->GetMachine().GetDisplay().SetDrawEveryFrame(true);
        EXPECT_TRUE(h->GetMachine().OpenMedia(disc.c_str()));
        h->Reset();
        return h;
    }
};

}  // namespace

// A snapshot taken while the controller is in the middle of a multiple-
// sector read, at any frame's end of it, is taken there (the machine does not
// run on), and the machine it restores goes on to the same frames, memory
// and state as the unbroken run.
TEST(SnapshotDiscCommand, ASnapshotInTheMiddleOfAMultipleSectorReadGoesOnAsTheUnbrokenRun)
{
    constexpr uint64_t FRAMES = 260;
    DiscReads reads;
    FileSnapshotMedia media;
    // The unbroken run.
    std::vector<uint64_t> pictures;
    std::vector<uint8_t> finalState;
    {
        auto h = reads.Start();
        for (uint64_t f = 0; f < FRAMES; ++f) {
            h->RunFrames(1);
            pictures.push_back(PictureHash(h->GetMachine().GetDisplay()));
        }
        finalState = SaveSnapshot(h->GetMachine(), media, SnapshotPacking::Plain);
    }
    // The same run, saved at every frame's end inside a read once a sector
    // of it has passed.
    std::map<uint64_t, std::vector<uint8_t>> saved;
    {
        auto h = reads.Start();
        Machine& m = h->GetMachine();
        for (uint64_t f = 0; f < FRAMES; ++f) {
            h->RunFrames(1);
            ASSERT_EQ(PictureHash(m.GetDisplay()), pictures[f]) << "saving changed frame " << f + 1;
            const std::vector<uint8_t> plus3 = Plus3State(m);
            uint8_t firstSector = 0;
            m.GetCpu().PeekMemoryByte(0x0000, 0x70, firstSector);
            // The Plus 3's state: latch, density, then status, command,
            // track and sector registers.
            if (m.GetPlus3().ControllerBusy() && plus3[5] > firstSector) {
                const uint64_t frames = m.FramesCompleted();
                saved[f + 1] = SaveSnapshot(m, media, SnapshotPacking::Plain);
                ASSERT_EQ(m.FramesCompleted(), frames) << "the snapshot waited for the controller";
                ASSERT_TRUE(m.GetPlus3().ControllerBusy());
            }
        }
        EXPECT_TRUE(SaveSnapshot(m, media, SnapshotPacking::Plain) == finalState) << "saving changed the run";
    }
    ASSERT_GE(saved.size(), 6u) << "too few frame ends inside a multiple-sector read";
    for (const auto& [frame, image] : saved) {
        SCOPED_TRACE("restored at frame " + std::to_string(frame));
        MachineHarness h(reads.settings, reads.roms.path);
        h.Reset();
        Machine& m = h.GetMachine();
        m.GetDisplay().SetDrawEveryFrame(true);
        const SnapshotLoad load = LoadSnapshot(m, image.data(), image.size(), media);
        ASSERT_TRUE(load.restored && load.notes.empty()) << (load.notes.empty() ? load.damage : load.notes[0]);
        ASSERT_TRUE(m.GetPlus3().ControllerBusy());
        uint64_t differing = 0;
        for (uint64_t f = frame; f < FRAMES; ++f) {
            h.RunFrames(1);
            differing += PictureHash(m.GetDisplay()) != pictures[f];
        }
        EXPECT_EQ(differing, 0u);
        EXPECT_TRUE(UnusedFlagsSet(SaveSnapshot(m, media, SnapshotPacking::Plain)) == UnusedFlagsSet(finalState));
    }
}
