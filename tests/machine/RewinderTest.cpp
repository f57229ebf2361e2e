// Rewinding: a run with host input, stepped back a frame at a time and
// played on with the same input again, shows the first run's frames from the
// rewind point on: with random keys typed at the free ROMs' BASIC, with a
// tape loading at normal speed, and with a disc being read (disc_reads.s:
// the controller busy at many frame ends, where snapshots are taken with
// its command in flight).
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "disc/Plus3.h"
#include "display/Display.h"
#include "display/FrameBuffer.h"
#include "fixtures/MachineHarness.h"
#include "machine/Rewinder.h"
#include "support/TaggedImage.h"
#include "tape/TapeDeck.h"
#include "tape/TestTape.h"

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

// Key changes by frame: what the user does, the same in both runs.
using Input = std::multimap<uint64_t, std::pair<ElectronKey, bool>>;

Input RandomInput(uint64_t frames, const std::vector<ElectronKey>& keys, uint32_t seed)
{
    std::mt19937 random(seed);
    Input input;
    for (uint64_t f = 10; !keys.empty() && f + 10 < frames;) {
        const ElectronKey key = keys[random() % keys.size()];
        const uint64_t held = 1 + random() % 6;
        input.insert({f, {key, true}});
        input.insert({f + held, {key, false}});
        f += held + random() % 12;
    }
    return input;
}

struct Case {
    const char* name;
    Settings settings;
    // What goes in after the start-up reset (a tape, a disc), if anything.
    std::string medium;
    std::vector<ElectronKey> keys;
    uint64_t frames;  // the first run
    uint64_t back;    // frames rewound
};

class Run {
public:
    Run(const Case& c, bool rewinder, const RomFolder& roms) : harness(c.settings, roms.path)
    {
        Machine& m = harness.GetMachine();
        m.GetDisplay().SetDrawEveryFrame(true);
        if (rewinder)
            rewind = std::make_unique<Rewinder>(m, media, 60);
        if (!c.medium.empty())
            opened = m.OpenMedia(c.medium.c_str());
        harness.Reset();
    }

    // Frames up to `to` with the input's keys, each frame's picture kept.
    void Play(const Input& input, uint64_t to)
    {
        Machine& m = harness.GetMachine();
        Keyboard& keys = m.GetUla().Keys();
        while (frame < to) {
            auto [first, last] = input.equal_range(frame);
            for (auto it = first; it != last; ++it)
                keys.SetKey(it->second.first, it->second.second);
            harness.RunFrames(1);
            ++frame;
            pictures[frame] = PictureHash(m.GetDisplay());
            // A snapshot is taken at the end of frames 1, 26, 51...
            if (rewind && frame % Rewinder::SNAPSHOT_FRAMES == 1 && m.CurrentSettings().Plus3)
                busySnapshots += m.GetPlus3().ControllerBusy();
        }
    }

    MachineHarness harness;
    FileSnapshotMedia media;
    std::unique_ptr<Rewinder> rewind;
    std::map<uint64_t, uint64_t> pictures;
    uint64_t frame = 0;
    uint64_t busySnapshots = 0;  // taken with a disc command in flight
    bool opened = false;
};

void RewindAndReplay(const Case& c, const RomFolder& roms)
{
    const Input input = RandomInput(c.frames, c.keys, 31);
    // Without keys, the run without a rewinder is the reference too:
    // recording changes nothing the machine does. (One machine at a time:
    // they share the video surface.)
    std::map<uint64_t, uint64_t> plainPictures;
    if (c.keys.empty()) {
        Run plain(c, false, roms);
        plain.Play(input, c.frames);
        plainPictures = plain.pictures;
    }
    Run run(c, true, roms);
    ASSERT_TRUE(c.medium.empty() || run.opened);
    run.Play(input, c.frames);
    ASSERT_EQ(run.rewind->Frame(), c.frames);
    // One every half second, none put off.
    EXPECT_EQ(run.rewind->SnapshotCount(), c.frames / Rewinder::SNAPSHOT_FRAMES);
    if (c.settings.Plus3) {
        EXPECT_GE(run.busySnapshots, 3u);
    }
    if (c.keys.empty()) {
        EXPECT_TRUE(plainPictures == run.pictures) << "frames changed by recording";
    }

    // Back, a frame at a time, each picture the first run's.
    Rewinder& rewinder = *run.rewind;
    Machine& m = run.harness.GetMachine();
    m.GetDisplay().SetDrawEveryFrame(false);
    rewinder.BeginRewind();
    const uint64_t target = c.frames - c.back;
    uint64_t mismatches = 0;
    while (rewinder.Frame() > target) {
        ASSERT_TRUE(rewinder.StepBack()) << "at frame " << rewinder.Frame();
        mismatches += PictureHash(m.GetDisplay()) != run.pictures[rewinder.Frame()];
    }
    EXPECT_EQ(mismatches, 0u) << "pictures shown while rewinding";
    rewinder.PlayOn();
    m.GetDisplay().SetDrawEveryFrame(true);

    // On from there with the same input: the same frames.
    const std::map<uint64_t, uint64_t> first = run.pictures;
    run.frame = target;
    run.Play(input, c.frames);
    uint64_t differing = 0, firstDiffering = 0;
    for (uint64_t f = target + 1; f <= c.frames; ++f) {
        if (run.pictures[f] != first.at(f) && !differing++)
            firstDiffering = f;
    }
    EXPECT_EQ(differing, 0u) << "the first differs at frame " << firstDiffering << " (rewound to " << target << ")";
}

const std::vector<ElectronKey> TYPING = {ElectronKey::A, ElectronKey::B, ElectronKey::E, ElectronKey::P,
                                         ElectronKey::Digit1, ElectronKey::Space, ElectronKey::Return,
                                         ElectronKey::Shift, ElectronKey::Delete};

}  // namespace

TEST(Rewinder, RandomTypingRewoundTwentySecondsPlaysOnAsBefore)
{
    RomFolder roms;
    roms.AddStartUpRoms();
    Case c{"typing", Settings{}, "", TYPING, 1500, 1000};
    RewindAndReplay(c, roms);
}

TEST(Rewinder, ATapeLoadingAtNormalSpeedRewindsToItsPlace)
{
    RomFolder roms;
    roms.AddFixture("os.rom", "tape_loader");
    roms.Add("basic.rom", RomFolder::Image(""));
    TempDir dir;
    const std::string bin = TempDir::Read(std::string(OMBRIX_FIXTURE_DIR) + "/tape_program.bin");
    testtape::File file{"PROGRAM", 0x2000, 0x2000, testtape::Bytes(bin.begin(), bin.end())};
    const std::string path = dir / "program.uef";
    testtape::WriteBytes(path, testtape::UefImage(testtape::TapeChunks({file})));
    Case c{"tape", Settings{}, path, {}, 600, 450};
    RewindAndReplay(c, roms);
}

TEST(Rewinder, ADiscBeingReadRewindsToItsPlace)
{
    RomFolder roms;
    roms.AddStartUpRoms("disc_reads");
    TempDir dir;
    const std::string path = dir.Write("dfs.ssd", TaggedImage(204800));
    Settings s;
    s.Plus3 = true;
    s.Autoload = false;
    s.Autoconfigure = false;
    Case c{"disc", s, path, {}, 600, 500};
    RewindAndReplay(c, roms);
}
