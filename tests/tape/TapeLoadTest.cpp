// Whole loads: test tapes on disk opened as a user opens them, the loading
// keys typed by the autoload, and a cassette loader ROM of our own that
// plays them through the cassette interface, interrupt-driven.
#include <gtest/gtest.h>
#include <png.h>

#include "fixtures/MachineHarness.h"
#include "fixtures/ProgramRun.h"
#include "tape/CswWriter.h"
#include "tape/TapeDeck.h"
#include "tape/TestTape.h"
#include "support/ZipWriter.h"

using namespace testtape;

namespace {

// The loader ROM's own state in zero page, as the tests read it: PHASE is 0 before loading, 1
// while a file loads and 2 once it is in memory. ERRORS stays 0 when the CRCs are right, RESULT is
// 1 after a good load, and CHAINED takes 0xC4 when CHAIN has been typed.
constexpr uint16_t PHASE = 0x70, ERRORS = 0x71, RESULT = 0x72, CHAINED = 0x73;

// Execution address 0x2000 does double duty: the first test below tells this file from the BASIC
// one by it. Once started, the program leaves 0xA5 at 0x80.
File MachineCodeFile()
{
    std::string bin = TempDir::Read(std::string(OMBRIX_FIXTURE_DIR) + "/tape_program.bin");
    return {"PROGRAM", 0x2000, 0x2000, Bytes(bin.begin(), bin.end())};
}

File BasicFile()
{
    return {"BASIC", 0x0E00, 0x8023, BasicProgram(12)};
}

// Frames are counted from the start of RunLoad, not from the machine's reset, so their difference
// is what carries meaning.
struct Load {
    uint64_t startFrame = 0, endFrame = 0;
    bool fastDuringLoad = false;
};

class TapeLoadTest : public ::testing::Test {
protected:
    // The folder must be filled before Machine() is called, as the harness is given its path on
    // construction.
    TapeLoadTest()
    {
        roms.AddFixture("os.rom", "tape_loader");
        roms.Add("basic.rom", RomFolder::Image(""));
    }

    // The clock is set before the reset and the two settling frames, so that these already run on
    // virtual time. Machines made in one test share that clock and it is not set back between
    // them; tests therefore compare differences of clock.now.
    std::unique_ptr<MachineHarness> Machine(Settings::TapeSpeed speed = Settings::TapeSpeed::Accelerated)
    {
        Settings settings;
        settings.SetTapeSpeed(speed);
        auto h = std::make_unique<MachineHarness>(settings, roms.path);
        h->GetMachine().SetClock(&clock);
        h->Reset();
        h->RunFrames(2);
        return h;
    }

    // Runs until the loader has loaded the file (at most `frames` frames).
    Load RunLoad(MachineHarness& h, uint64_t frames)
    {
        // The loop ends on PHASE 2 or on the frame limit, and the result does not say which, so
        // callers check PHASE themselves. If PHASE leaves 0 in frame 140 and reaches 2 in frame
        // 780, the load counts as 640 frames. An instant load goes from 0 to 2 within one frame:
        // start and end are then equal, and fastDuringLoad stays false because PHASE 1 is not
        // seen.
        Load load;
        for (uint64_t f = 0; f < frames && h.Peek(PHASE) != 2; ++f) {
            h.RunFrames(1);
            // Zero stands for "not started yet", which holds as long as loading does not begin in
            // the very first frame.
            if (h.Peek(PHASE) != 0 && load.startFrame == 0)
                load.startFrame = f;
            if (h.Peek(PHASE) == 1)
                load.fastDuringLoad = load.fastDuringLoad || h.GetMachine().fastMode;
            load.endFrame = f;
        }
        return load;
    }

    // Whether the screenshot shows the machine-code test program's picture:
    // it fills the top of the screen (0x3000-0x3FFF: 51 lines, drawn twice
    // each) with one colour and leaves the rest as it was. False, with a
    // failure, when the file cannot be read.
    static bool ProgramDrawn(const std::string& shot)
    {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, shot.c_str())) {
            ADD_FAILURE() << "cannot read " << shot;
            return false;
        }
        // One grey byte a pixel, with a row stride of 0 for tightly packed rows, is what lets `at`
        // index by y * width + x.
        image.format = PNG_FORMAT_GRAY;
        std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
            ADD_FAILURE() << "cannot read " << shot;
            return false;
        }
        auto at = [&](uint32_t x, uint32_t y) { return pixels[y * image.width + x]; };
        // The picture is taken as 512 rows centred in the image. In an image 576 high it starts at
        // row 32, giving top = 72 and low = 432. Rows 40 and 60 of the picture lie inside the 102
        // the program fills, row 400 well below them.
        const uint32_t x = image.width / 2, top = image.height / 2 - 256 + 40, low = image.height / 2 - 256 + 400;
        return at(x, top) != at(x, low) && at(x, top) == at(x + 100, top + 20);
    }

    RomFolder roms;
    TempDir dir;
    VirtualClock clock;
};

}  // namespace

// Accelerated speed plays the full signal in emulated time and drops the host's pacing, so the
// load can be held to the tape's nominal length and still be expected to run fast.
TEST_F(TapeLoadTest, MachineCodeAndBasicTapesLoadAtNormalSpeedInTheirNominalTime)
{
    struct Case {
        File file;
        const char* autoload;
    } cases[] = {
        {MachineCodeFile(), "*TAPE\r*RUN\r"},
        {BasicFile(), "*TAPE\rCHAIN\"\"\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.name);
        Chunks chunks = TapeChunks({c.file});
        std::string path = dir / (c.file.name + ".uef");
        WriteBytes(path, UefImage(chunks));

        auto h = Machine();
        ASSERT_TRUE(h->GetMachine().OpenMedia(path.c_str()));
        ASSERT_NE(h->GetMachine().GetTapeDeck().AutoloadText(), nullptr);
        EXPECT_STREQ(h->GetMachine().GetTapeDeck().AutoloadText(), c.autoload);

        Load load = RunLoad(*h, 3000);
        // An assertion, because RunLoad also returns when its 3000 frames run out, and the checks
        // below would then mean nothing.
        ASSERT_EQ(h->Peek(PHASE), 2) << "loaded";
        EXPECT_EQ(h->Peek(ERRORS), 0) << "every CRC right";
        EXPECT_EQ(h->Peek(RESULT), 1);
        for (size_t i = 0; i < c.file.data.size(); ++i)
            ASSERT_EQ(h->Peek(uint16_t(c.file.load + i)), c.file.data[i]) << "byte " << i;

        // From the motor on to the last block's end: the tape's own length.
        double cycles = double(load.endFrame - load.startFrame) * FRAME_CYCLES;
        double nominal = double(CyclesToLastBlockEnd(chunks));
        // Start and end are known to the whole frame; over a load of some 640 frames, 1% allows
        // about six.
        EXPECT_NEAR(cycles / nominal, 1.0, 0.01);
        EXPECT_TRUE(load.fastDuringLoad) << "the run loop goes unthrottled while the motor runs";

        // Time for the started program, or the typed CHAIN, to leave its mark in memory.
        h->RunFrames(5);
        if (c.file.exec == 0x2000)
            EXPECT_EQ(h->Peek(0x80), 0xA5) << "*RUN started the program";
        else
            EXPECT_EQ(h->Peek(CHAINED), 0xC4) << "CHAIN typed";
    }
}

TEST_F(TapeLoadTest, PacingReturnsToFiftyFramesASecondWhenTheMotorStops)
{
    std::string path = dir / "mc.uef";
    WriteBytes(path, UefImage(TapeChunks({MachineCodeFile()})));
    auto h = Machine();
    ASSERT_TRUE(h->GetMachine().OpenMedia(path.c_str()));
    // Before the motor runs, frames are paced: 20 ms of the clock each.
    uint32_t before = clock.now;
    // Ten frames of 20 ms make the 200 expected.
    h->RunFrames(10);
    EXPECT_EQ(clock.now - before, 200u);
    while (h->Peek(PHASE) != 1)
        h->RunFrames(1);
    // PHASE turned 1 somewhere inside the last frame, which may have begun paced. One more frame
    // puts the measurement wholly inside the load, and the 100 frames measured fit well within its
    // 640 or so.
    h->RunFrames(1);
    before = clock.now;
    h->RunFrames(100);
    EXPECT_EQ(clock.now, before) << "unthrottled: no sleeping while the tape plays";
    // Used here just to wait for the end of the load; the frame after it lets the pacing change
    // take effect before it is measured.
    RunLoad(*h, 3000);
    h->RunFrames(1);
    EXPECT_FALSE(h->GetMachine().fastMode);
    before = clock.now;
    h->RunFrames(10);
    EXPECT_EQ(clock.now - before, 200u) << "paced again";
}

TEST_F(TapeLoadTest, HeadlessRunWithATapeOnItsCommandLineEndsWithTheProgramsPicture)
{
    std::string tape = dir / "mc.uef";
    WriteBytes(tape, UefImage(TapeChunks({MachineCodeFile()})));
    std::string config = dir.Write("run.cfg", "Autoload = 1\n");
    std::string shot = dir / "shot.png";
    // 1000 frames suffice even at normal speed, where typing takes about 140 and loading 640, or
    // 780 together.
    ASSERT_EQ(RunOmbrixQuietly("--headless --frames 1000 --config " + ShellQuote(config) + " --rom-path " +
                               ShellQuote(roms.path) + " --screenshot " + ShellQuote(shot) + " " + ShellQuote(tape)),
              0);
    EXPECT_TRUE(ProgramDrawn(shot));
}

TEST_F(TapeLoadTest, TheThreeSpeedsGiveTheSameMemory)
{
    using Speed = Settings::TapeSpeed;
    // The order matters: the checks after the loop use index 0 for accelerated, 1 for instant and
    // 2 for real time.
    const Speed speeds[] = {Speed::Accelerated, Speed::Instant, Speed::RealTime};
    for (const File& file : {MachineCodeFile(), BasicFile()}) {
        SCOPED_TRACE(file.name);
        std::string path = dir / (file.name + ".uef");
        WriteBytes(path, UefImage(TapeChunks({file})));
        std::vector<uint8_t> memory[3];
        uint64_t frames[3] = {};
        uint32_t paced[3] = {};
        bool fast[3] = {};
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(Settings::TapeSpeedName(speeds[i]));
            auto h = Machine(speeds[i]);
            ASSERT_TRUE(h->GetMachine().OpenMedia(path.c_str()));
            const uint32_t before = clock.now;
            Load load = RunLoad(*h, 3000);
            ASSERT_EQ(h->Peek(PHASE), 2);
            EXPECT_EQ(h->Peek(RESULT), 1);
            paced[i] = clock.now - before;
            fast[i] = load.fastDuringLoad;
            // The same five frames follow each load, so that the program has got equally far when
            // memory is compared.
            h->RunFrames(5);
            frames[i] = load.endFrame - load.startFrame;
            // The loaded file, what the program did with it, and the
            // cassette workspace (the zero page holds the loader's own state).
            for (uint32_t a = 0x03B2; a <= 0x03DF; ++a)
                memory[i].push_back(h->Peek(uint16_t(a)));
            for (uint32_t a = 0x0400; a < 0x8000; ++a)
                memory[i].push_back(h->Peek(uint16_t(a)));
            memory[i].push_back(h->Peek(0x80));
        }
        EXPECT_TRUE(memory[0] == memory[1]);
        EXPECT_TRUE(memory[0] == memory[2]);
        // A count this high shows that the tape was really played, not loaded through the traps.
        EXPECT_GT(frames[0], 300u);
        EXPECT_LE(frames[1], 1u) << "instant: loaded within the frame of the call";
        EXPECT_EQ(frames[2], frames[0]) << "real time plays the same signal";
        // Accelerated runs unthrottled while the tape plays; real time keeps
        // every frame to its 20 ms.
        EXPECT_TRUE(fast[0]);
        EXPECT_FALSE(fast[2]);
        // Typing the command is paced at both speeds, so accelerated time is not near zero. With
        // the machine-code tape, about 140 paced frames cost 2800 ms against 780 frames, or 15600
        // ms, in real time; four times the first is 11200, still less.
        EXPECT_LT(paced[0] * 4, paced[2]);
        EXPECT_GE(paced[2], 20u * frames[2]);
    }
}

TEST_F(TapeLoadTest, CommandLineChoosesFastOrNormalLoading)
{
    std::string tape = dir / "mc.uef";
    WriteBytes(tape, UefImage(TapeChunks({MachineCodeFile()})));
    std::string config = dir.Write("run.cfg", "FastTape = 0\n");
    // The keys are typed by frame 140; at normal speed the load takes 640
    // frames more, fast loading none.
    for (const char* option : {"-fasttape", "-slowtape", "--tape-speed=instant", "-fasttape --tape-speed realtime"}) {
        SCOPED_TRACE(option);
        std::string shot = dir / "shot.png";
        // 200 frames lie between the end of typing and the end of a normal-speed load near frame
        // 780, so a picture means a fast load. The option goes in unquoted, since one entry holds
        // several arguments.
        ASSERT_EQ(RunOmbrixQuietly("--headless --frames 200 --config " + ShellQuote(config) + " --rom-path " +
                                   ShellQuote(roms.path) + " --screenshot " + ShellQuote(shot) + " " + option +
                                   " " + ShellQuote(tape)),
                  0);
        EXPECT_EQ(ProgramDrawn(shot), std::string(option) == "-fasttape" || std::string(option) == "--tape-speed=instant");
    }
}

TEST_F(TapeLoadTest, AZipOpensItsFirstTapeOrTheMemberNamed)
{
    const Bytes tape = UefImage(TapeChunks({MachineCodeFile()}));
    const Bytes other = UefImage(TapeChunks({BasicFile()}));
    const std::string zip = dir / "games.zip";
    // README.TXT comes first so that opening the zip has to pass over a member that is no tape.
    ASSERT_TRUE(WriteZip(zip, {{"README.TXT", {'h', 'i'}}, {"mc.uef", tape}, {"basic.uef", other}}));
    const std::string empty = dir / "empty.zip";
    ASSERT_TRUE(WriteZip(empty, {{"README.TXT", {'h', 'i'}}}));
    std::string config = dir.Write("run.cfg", "Autoload = 1\n");
    // The program the machine-code tape loads fills the top of the screen;
    // the BASIC tape's does not.
    struct Case {
        // "!" after the zip's path names the member to open. A zip without a tape must still end
        // with exit code 0 and write a screenshot, as ProgramDrawn fails the test on a file it
        // cannot read.
        std::string file;
        bool drawn;
    } cases[] = {{zip, true}, {zip + "!mc.uef", true}, {zip + "!basic.uef", false}, {empty, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string shot = dir / "shot.png";
        // Removes the previous case's picture, which would otherwise be judged again if this run
        // wrote none.
        std::filesystem::remove(shot);
        ASSERT_EQ(RunOmbrixQuietly("--headless --frames 1000 --config " + ShellQuote(config) + " --rom-path " +
                                   ShellQuote(roms.path) + " --screenshot " + ShellQuote(shot) + " " +
                                   ShellQuote(c.file)),
                  0);
        EXPECT_EQ(ProgramDrawn(shot), c.drawn);
    }
}

TEST_F(TapeLoadTest, CswCopiesOfTheTestTapesLoadLikeTheUef)
{
    for (const File& file : {MachineCodeFile(), BasicFile()}) {
        Chunks chunks = TapeChunks({file});
        std::string uef = dir / (file.name + ".uef");
        WriteBytes(uef, UefImage(chunks));
        // The writer and HalfWaves must be given the same sample rate, or the pulse lengths would
        // play at the wrong speed.
        CswWriter csw(44100);
        csw.Pulses(HalfWaves(chunks, 44100));
        struct Copy {
            const char* what;
            CswWriter::Format format;
            bool gzipped;
        } copies[] = {
            {"CSW 1.01", CswWriter::CSW_1, false},
            {"CSW 2.00 Z-RLE", CswWriter::CSW_2_ZRLE, false},
            {"CSW 2.00 RLE, gzip", CswWriter::CSW_2_RLE, true},
        };
        // The lambda returns a value, so it can use EXPECT but not ASSERT; a load that fails shows
        // up in the bytes it returns instead.
        auto loadAt = [&](const std::string& path) {
            auto h = Machine();
            EXPECT_TRUE(h->GetMachine().OpenMedia(path.c_str()));
            RunLoad(*h, 3000);
            EXPECT_EQ(h->Peek(ERRORS), 0);
            h->RunFrames(5);
            std::vector<uint8_t> memory;
            for (uint32_t a = 0x0400; a < 0x8000; ++a)
                memory.push_back(h->Peek(uint16_t(a)));
            memory.push_back(h->Peek(PHASE));
            memory.push_back(h->Peek(0x80));
            memory.push_back(h->Peek(CHAINED));
            return memory;
        };
        std::vector<uint8_t> fromUef = loadAt(uef);
        // PHASE is third from the end: 31744 bytes of memory come first, then PHASE, 0x80 and
        // CHAINED. Without this check, copies that failed just as the UEF did would compare equal.
        EXPECT_EQ(fromUef[fromUef.size() - 3], 2) << "loaded";
        for (const Copy& c : copies) {
            SCOPED_TRACE(file.name + " as " + c.what);
            // The gzipped copy is also named .csw, so its name does not tell that it is
            // compressed.
            std::string path = dir / (file.name + ".csw");
            ASSERT_TRUE(csw.Write(path, c.format, c.gzipped));
            EXPECT_TRUE(loadAt(path) == fromUef);
        }
    }
}
