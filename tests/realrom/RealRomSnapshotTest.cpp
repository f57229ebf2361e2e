// Snapshots of the real operating system at work: a state saved at frame N
// and opened in a new process goes on exactly as the unbroken run does
// (pictures, sound and the final state), with the tape or disc it was taken
// with.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/AdfsImage.h"
#include "fixtures/ProgramRun.h"
#include "fixtures/RealRoms.h"
#include "host/SnapshotFiles.h"
#include "support/TempDir.h"
#include "tape/TapeDeck.h"
#include "tape/TestTape.h"

namespace {

using testtape::Bytes;

// BASIC keywords as the tokeniser stores them.
struct Token {
    const char* word;
    uint8_t code;
};
constexpr Token TOKENS[] = {{"REPEAT", 0xF5}, {"UNTIL", 0xFD}, {"FALSE", 0xA3}, {"MODE", 0xEB},
                            {"PRINT", 0xF1},  {"SOUND", 0xD4}, {"FOR", 0xE3},   {"NEXT", 0xED},
                            {"GET", 0xA5},    {"CHAIN", 0xD7}, {"TO", 0xB8},    {"VDU", 0xEF}};

// A BASIC program of the given lines ("10 PRINT ..."), tokenised (keywords
// outside strings only).
Bytes Tokenise(const std::vector<std::string>& lines)
{
    Bytes program;
    for (const std::string& line : lines) {
        size_t space = line.find(' ');
        int number = std::stoi(line.substr(0, space));
        std::string text = line.substr(space + 1);
        Bytes body;
        bool quoted = false;
        for (size_t i = 0; i < text.size();) {
            if (text[i] == '"')
                quoted = !quoted;
            bool matched = false;
            if (!quoted)
                for (const Token& t : TOKENS)
                    if (text.compare(i, std::strlen(t.word), t.word) == 0) {
                        body.push_back(t.code);
                        i += std::strlen(t.word);
                        matched = true;
                        break;
                    }
            if (!matched)
                body.push_back(uint8_t(text[i++]));
        }
        program.push_back(0x0D);
        program.push_back(uint8_t(number >> 8));
        program.push_back(uint8_t(number));
        program.push_back(uint8_t(body.size() + 4));
        program.insert(program.end(), body.begin(), body.end());
    }
    program.push_back(0x0D);
    program.push_back(0xFF);
    return program;
}

// The decompressed bytes of a gzip or plain file.
Bytes ReadAll(const std::string& path)
{
    Bytes bytes;
    gzFile in = gzopen(path.c_str(), "rb");
    if (!in)
        return bytes;
    uint8_t buffer[65536];
    int n;
    while ((n = gzread(in, buffer, sizeof buffer)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + n);
    gzclose(in);
    return bytes;
}

// The samples of a WAV recording (its data chunk, without the pad byte of
// an odd length).
Bytes Samples(const std::string& path)
{
    Bytes wav = ReadAll(path);
    if (wav.size() < 44)
        return {};
    size_t length = wav[40] | wav[41] << 8 | wav[42] << 16 | size_t(wav[43]) << 24;
    if (length > wav.size() - 44)
        return {};
    return Bytes(wav.begin() + 44, wav.begin() + 44 + long(length));
}

// One scenario run three ways in separate processes: unbroken for N + M
// frames; for N frames with --save-state; from that state for M frames.
// `media` are the files (and options) the first two open.
class SnapshotRuns {
public:
    explicit SnapshotRuns(const std::string& config) { dir.Write("ombrix.cfg", config); }

    std::string Run(const std::string& name, uint64_t frames, const std::string& files)
    {
        std::string arguments = "--headless --config " + ShellQuote(dir / "ombrix.cfg") + " --rom-path " +
                                ShellQuote(RealRomFolder()) + " --frames " + std::to_string(frames) +
                                " --screenshot " + ShellQuote(dir / (name + ".png")) + " --record-audio " +
                                ShellQuote(dir / (name + ".wav")) + " --save-state " +
                                ShellQuote(dir / (name + ".uef")) + " " + files;
        ProgramOutput out = RunOmbrixCapturing(arguments);
        EXPECT_EQ(out.status, 0) << out.text;
        return out.text;
    }

    // Saves at frame n, then compares the restored run with the unbroken one
    // at each of `after` frames past n.
    void Check(uint64_t n, const std::vector<uint64_t>& after)
    {
        Run("saved", n, media);
        discCommand = InsideADiscCommand(ReadAll(dir / "saved.uef"));
        for (uint64_t m : after) {
            SCOPED_TRACE("frame " + std::to_string(n + m));
            std::string whole = "whole" + std::to_string(n + m), resumed = "resumed" + std::to_string(n + m);
            Run(whole, n + m, media);
            Run(resumed, m, ShellQuote(dir / "saved.uef"));
            EXPECT_TRUE(TempDir::Read(dir / (whole + ".png")) == TempDir::Read(dir / (resumed + ".png")))
                << "the pictures differ";
            Bytes a = Samples(dir / (whole + ".wav")), b = Samples(dir / (resumed + ".wav"));
            ASSERT_FALSE(b.empty());
            ASSERT_GE(a.size(), b.size());
            // The restored run's sound is the unbroken run's tail.
            EXPECT_TRUE(std::equal(b.begin(), b.end(), a.end() - b.size())) << "the sound differs";
            EXPECT_TRUE(ReadAll(dir / (whole + ".uef")) == ReadAll(dir / (resumed + ".uef")))
                << "the final states differ";
        }
    }

    // The snapshot's disc chunk says the controller is busy: after the
    // version, the disc's name and hash, the latch and density, its status.
    static bool InsideADiscCommand(const Bytes& image)
    {
        for (size_t at = 12; at + 6 <= image.size();) {
            const unsigned id = image[at] | image[at + 1] << 8;
            const size_t length = image[at + 2] | image[at + 3] << 8 | image[at + 4] << 16 | size_t(image[at + 5]) << 24;
            if (id == 0xFF03 && length > 1 && at + 6 + length <= image.size()) {
                const uint8_t* chunk = image.data() + at + 6;
                const size_t name = size_t(std::find(chunk + 1, chunk + length, 0) - chunk);
                return name + 1 + 8 + 2 < length && (chunk[name + 1 + 8 + 2] & 0x01);
            }
            at += 6 + length;
        }
        return false;
    }

    TempDir dir;
    std::string media;
    bool discCommand = false;  // the snapshot was taken inside a disc command
};

}  // namespace

// A BASIC program that goes through every screen mode with a sound in each,
// saved half-way.
TEST(RealRomSnapshot, ABasicProgramGoesOnThroughEveryModeAsTheUnbrokenRun)
{
    REQUIRE_REAL_ROMS();
    Bytes program = Tokenise({
        "10 REPEAT",
        "20 FOR M%=0 TO 6",
        "30 MODE M%",
        "40 SOUND 1,-10,M%*20+50,4",
        "50 FOR I%=1 TO 12:PRINT \"MODE \";M%;\" LINE \";I%:NEXT",
        "60 NEXT",
        "70 UNTIL FALSE",
    });
    SnapshotRuns runs("FastTape = true\n");
    testtape::WriteBytes(runs.dir / "modes.uef",
                         testtape::UefImage(testtape::TapeChunks({{"MODES", 0x0E00, 0x8023, program}})));
    runs.media = ShellQuote(runs.dir / "modes.uef");
    runs.Check(300, {120, 260});
}

// A machine-code program on a tape loading at normal speed, saved half-way
// through its first block; the restored run goes on loading it from the
// tape the snapshot names, and runs it: every screen mode, a sound in each,
// palette changes timed from the vertical sync.
TEST(RealRomSnapshot, ATapeLoadingAtNormalSpeedGoesOnFromItsPlace)
{
    REQUIRE_REAL_ROMS();
    Bytes program = testtape::Bytes();
    {
        std::string code = TempDir::Read(OMBRIX_FIXTURE_DIR "/snapshot_modes.bin");
        program.assign(code.begin(), code.end());
    }
    ASSERT_FALSE(program.empty());
    SnapshotRuns runs("FastTape = false\n");
    testtape::WriteBytes(runs.dir / "code.uef",
                         testtape::UefImage(testtape::TapeChunks({{"CODE", 0x2000, 0x2000, program}})));
    runs.media = ShellQuote(runs.dir / "code.uef");
    runs.Check(450, {300, 700});
}

// ADFS in the Plus 3 reading a disc the test made: a snapshot asked for
// while the controller is inside a command is taken there, the command with
// it; the restored run puts the same disc back and reads on.
TEST(RealRomSnapshot, ADiscBeingReadGoesOnFromTheSameDisc)
{
    REQUIRE_REAL_ROM("adfs.rom");
    SnapshotRuns runs("Plus3 = true\nAutoload = false\nAutoconfigure = false\n");
    adfs::Disc disc;
    for (int i = 0; i < 6; ++i)
        disc.Add({"FILE" + std::to_string(i), 0x3000, 0x3000, adfs::Bytes(1500 + 300 * i, uint8_t(0x11 * i))});
    disc.Write(runs.dir / "disc.adf");
    // The ADFS ROM in its slot, through the disc-ROM state chunk.
    testtape::Chunk rom{0x0008, {1, 0, 3}};
    testtape::WriteBytes(runs.dir / "adfs.uef", testtape::UefImage({rom}));
    runs.media = ShellQuote(runs.dir / "adfs.uef") + " " + ShellQuote(runs.dir / "disc.adf") + " --type " +
                 ShellQuote("OSCLI\"MOUNT\":FORI%=0TO9:OSCLI\"LOAD FILE\"+STR$(I%MOD6):N.\r");
    // At 420 and at 520 the controller is inside a read.
    runs.Check(420, {100, 250});
    EXPECT_TRUE(runs.discCommand);
    runs.Check(520, {150});
    EXPECT_TRUE(runs.discCommand);
}

namespace {

// A two-part program as games come: a loader that shows a title page and
// waits for SPACE, then loads the game's second part from further along the
// tape.
std::string WriteTwoPartTape(const TempDir& dir)
{
    Bytes loader = Tokenise({"10 MODE 1:PRINT \"TITLE PAGE\"", "20 REPEAT UNTIL GET=32", "30 CHAIN \"PART2\""});
    Bytes game = Tokenise({"10 MODE 6:PRINT \"PART TWO RUNS\"", "20 REPEAT UNTIL FALSE"});
    testtape::Chunks chunks = testtape::TapeChunks({{"LOADER", 0x0E00, 0x8023, loader}});
    // A minute of tape between the parts, as a long loader screen would take.
    chunks.push_back(testtape::Carrier(60));
    testtape::Chunks second = testtape::TapeChunks({{"PART2", 0x0E00, 0x8023, game}});
    chunks.insert(chunks.end(), second.begin(), second.end());
    std::string path = dir / "game.uef";
    testtape::WriteBytes(path, testtape::UefImage(chunks));
    return path;
}

Settings WithTape(bool fast)
{
    Settings s = RealRomMachine::DefaultSettings();
    s.FastTape = fast;
    s.Autoconfigure = false;
    return s;
}

}  // namespace

// Saved at the title page after a fast load and opened in a new machine,
// the game starts when SPACE is pressed: the snapshot puts its tape back.
TEST(RealRomSnapshot, AGameSavedAtItsTitlePageLoadsItsSecondPartFromTheTape)
{
    REQUIRE_REAL_ROMS();
    TempDir dir;
    std::string tape = WriteTwoPartTape(dir);
    std::string state = dir / "title.uef";
    {
        RealRomMachine m(WithTape(true));
        ASSERT_TRUE(m.GetMachine().OpenMedia(tape.c_str()));
        ASSERT_TRUE(m.RunUntilScreenHas("TITLE PAGE", 800)) << m.ScreenDump();
        ASSERT_TRUE(SaveSnapshot(m.GetMachine(), state.c_str()));
    }
    RealRomMachine restored(WithTape(true));
    ASSERT_TRUE(restored.GetMachine().OpenMedia(state.c_str()));
    EXPECT_TRUE(restored.GetMachine().MediaNotes().empty());
    EXPECT_TRUE(restored.GetMachine().GetTapeDeck().TapeInserted());
    restored.RunFrames(5);
    EXPECT_TRUE(restored.ScreenHas("TITLE PAGE")) << restored.ScreenDump();
    restored.Type(" ");
    EXPECT_TRUE(restored.RunUntilScreenHas("PART TWO RUNS", 300)) << restored.ScreenDump();
}

// Quick load within one run, at normal speed: the tape goes back to where
// it was when the state was saved, so the second part loads as it did
// the first time, not after the whole tape has gone round again.
TEST(RealRomSnapshot, LoadingAStateAgainPutsTheTapeBackWhereItWas)
{
    REQUIRE_REAL_ROMS();
    TempDir dir;
    std::string tape = WriteTwoPartTape(dir);
    std::string state = dir / "title.uef";
    RealRomMachine m(WithTape(false));
    ASSERT_TRUE(m.GetMachine().OpenMedia(tape.c_str()));
    ASSERT_TRUE(m.RunUntilScreenHas("TITLE PAGE", 2000)) << m.ScreenDump();
    ASSERT_TRUE(SaveSnapshot(m.GetMachine(), state.c_str()));
    const uint64_t saved = m.GetMachine().GetTapeDeck().TapePosition();

    // The game loads; the tape moves on past its second part.
    m.Type(" ");
    ASSERT_TRUE(m.RunUntilScreenHas("PART TWO RUNS", 5000, 50)) << m.ScreenDump();
    ASSERT_NE(m.GetMachine().GetTapeDeck().TapePosition(), saved);

    ASSERT_TRUE(m.GetMachine().OpenMedia(state.c_str()));
    EXPECT_EQ(m.GetMachine().GetTapeDeck().TapePosition(), saved);
    m.RunFrames(5);
    EXPECT_TRUE(m.ScreenHas("TITLE PAGE")) << m.ScreenDump();
    m.Type(" ");
    EXPECT_TRUE(m.RunUntilScreenHas("PART TWO RUNS", 5000, 50)) << m.ScreenDump();
}

// A snapshot whose tape has gone or changed opens without it, and says so.
TEST(RealRomSnapshot, ASnapshotWhoseTapeIsGoneOrChangedSaysSo)
{
    REQUIRE_REAL_ROMS();
    TempDir dir;
    std::string tape = WriteTwoPartTape(dir);
    std::string state = dir / "title.uef";
    {
        RealRomMachine m(WithTape(true));
        ASSERT_TRUE(m.GetMachine().OpenMedia(tape.c_str()));
        ASSERT_TRUE(m.RunUntilScreenHas("TITLE PAGE", 800)) << m.ScreenDump();
        ASSERT_TRUE(SaveSnapshot(m.GetMachine(), state.c_str()));
    }
    const std::string original = TempDir::Read(tape);
    for (const char* change : {"changed", "gone"}) {
        SCOPED_TRACE(change);
        if (std::string(change) == "gone")
            std::filesystem::remove(tape);
        else
            dir.Write("game.uef", original.substr(0, original.size() - 1) + "x");
        RealRomMachine restored(WithTape(true));
        ASSERT_TRUE(restored.GetMachine().OpenMedia(state.c_str()));
        EXPECT_FALSE(restored.GetMachine().GetTapeDeck().TapeInserted());
        const auto& notes = restored.GetMachine().MediaNotes();
        ASSERT_EQ(notes.size(), 1u);
        EXPECT_NE(notes[0].find(tape), std::string::npos) << notes[0];
        EXPECT_NE(notes[0].find(std::string(change) == "gone" ? "is not there" : "has changed"), std::string::npos)
            << notes[0];
        restored.RunFrames(5);
        EXPECT_TRUE(restored.ScreenHas("TITLE PAGE")) << restored.ScreenDump();
    }
}
