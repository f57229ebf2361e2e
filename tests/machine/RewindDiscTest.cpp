// Rewinding takes the discs back with the machine: a program writes a sector
// (disc_writes.s, asked by a byte poked into its memory), the machine is
// rewound to before the write and plays on, and the disc, and the file
// once written back, hold what the machine wrote on from there, never the
// write it left behind. A disc put in or taken out ends what can be
// rewound, and a disc that nobody writes costs the recording one copy.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "cpu/Cpu.h"
#include "disc/DiscImage.h"
#include "disc/Plus3.h"
#include "fixtures/MachineHarness.h"
#include "machine/Rewinder.h"
#include "support/TaggedImage.h"

namespace {

constexpr uint32_t TRIGGER = 0x80, WRITES = 0x81, STATUS = 0x82;
constexpr size_t SECTOR = 256;  // sector 1 of track 0
constexpr size_t DISC_BYTES = 204800;

Settings DiscSettings()
{
    Settings s;
    s.Plus3 = true;
    s.Autoload = false;
    s.Autoconfigure = false;
    s.Drive1WriteProtect = false;
    return s;
}

uint8_t Peek(Machine& m, uint32_t address)
{
    uint8_t byte = 0;
    m.GetCpu().PeekMemoryByte(0, address, byte);
    return byte;
}

// A machine running disc_writes.s with a disc, recorded for rewinding.
class Recorded {
public:
    Recorded(const RomFolder& roms, const std::string& disc) : harness(DiscSettings(), roms.path)
    {
        Machine& m = harness.GetMachine();
        rewinder = std::make_unique<Rewinder>(m, media, 60);
        if (!disc.empty())
            opened = m.OpenMedia(disc.c_str());
        harness.Reset();
    }
    Machine& GetMachine() { return harness.GetMachine(); }

    // Asks for a write of `fill` and runs until it is done: false when it
    // was not done within ten seconds.
    bool Write(uint8_t fill)
    {
        Machine& m = GetMachine();
        const uint8_t before = Peek(m, WRITES);
        m.GetCpu().PokeMemory(0, TRIGGER, fill, 0);
        for (int f = 0; f < 500; ++f) {
            harness.RunFrames(1);
            if (Peek(m, WRITES) != before)
                return Peek(m, STATUS) == 0;
        }
        return false;
    }
    // Steps back to frame `to` (or as far as it goes) and plays on.
    void RewindTo(uint64_t to)
    {
        rewinder->BeginRewind();
        rewinder->StepBack(rewinder->Frame() - to);
        rewinder->PlayOn();
    }
    std::string Sector()
    {
        const auto* image = dynamic_cast<const DiscImage*>(&GetMachine().GetPlus3().Drive(0));
        return image ? std::string(reinterpret_cast<const char*>(image->Contents()) + SECTOR, 256) : "";
    }

    MachineHarness harness;
    FileSnapshotMedia media;
    std::unique_ptr<Rewinder> rewinder;
    bool opened = false;
};

std::string Filled(uint8_t fill) { return std::string(256, char(fill)); }

// The image with its sector 1 as given.
std::string WithSector(std::string image, const std::string& sector)
{
    image.replace(SECTOR, sector.size(), sector);
    return image;
}

}  // namespace

TEST(RewindDisc, AWriteRewoundIsTakenBackAndTheFileHoldsWhatTheMachineWroteAfter)
{
    RomFolder roms;
    roms.AddStartUpRoms("disc_writes");
    TempDir dir;
    const std::string original = TaggedImage(DISC_BYTES);
    const std::string path = dir.Write("dfs.ssd", original);
    {
        Recorded run(roms, path);
        ASSERT_TRUE(run.opened);
        Machine& m = run.GetMachine();
        Plus3& plus3 = m.GetPlus3();
        run.harness.RunFrames(40);
        const std::string before = run.Sector();
        ASSERT_EQ(before, original.substr(SECTOR, 256));

        ASSERT_TRUE(run.Write(0x11));
        run.harness.RunFrames(60);
        ASSERT_EQ(run.Sector(), Filled(0x11));
        ASSERT_TRUE(plus3.WriteBack());
        ASSERT_EQ(TempDir::Read(path), WithSector(original, Filled(0x11)));

        // Back to before the write: memory and disc agree that it never came.
        run.RewindTo(30);
        ASSERT_EQ(run.rewinder->Frame(), 30u);
        EXPECT_EQ(Peek(m, WRITES), 0);
        EXPECT_EQ(run.Sector(), before);
        // Written back by the drive itself a second on, whole: the file is
        // the disc as it was, not a mix.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        run.harness.RunFrames(1);
        EXPECT_EQ(TempDir::Read(path), original);

        // On from there, something else: once.
        ASSERT_TRUE(run.Write(0x22));
        EXPECT_EQ(Peek(m, WRITES), 1);
        EXPECT_EQ(run.Sector(), Filled(0x22));
        run.harness.RunFrames(30);
    }
    // Quitting writes the disc back.
    EXPECT_EQ(TempDir::Read(path), WithSector(original, Filled(0x22)));
}

TEST(RewindDisc, RewindingStopsWhereADiscWentInOrOut)
{
    RomFolder roms;
    roms.AddStartUpRoms("disc_writes");
    TempDir dir;
    const std::string first = dir.Write("first.ssd", TaggedImage(DISC_BYTES));
    const std::string second = dir.Write("second.ssd", TaggedImage(DISC_BYTES));
    for (const bool swap : {true, false}) {
        SCOPED_TRACE(swap ? "swapped" : "ejected");
        Recorded run(roms, first);
        Machine& m = run.GetMachine();
        Plus3& plus3 = m.GetPlus3();
        run.harness.RunFrames(40);
        ASSERT_TRUE(run.Write(0x11));
        run.harness.RunFrames(100);
        const uint64_t changedAt = run.rewinder->Frame();
        if (swap)
            ASSERT_EQ(plus3.OpenDisc(second.c_str()), 1);
        else
            ASSERT_TRUE(plus3.EjectDisc());
        const std::string now = plus3.DiscPath(0);
        // Before the next frame's end nothing can be shown.
        run.rewinder->BeginRewind();
        EXPECT_FALSE(run.rewinder->StepBack(10));
        EXPECT_TRUE(run.rewinder->AtDiscChange());
        run.rewinder->PlayOn();

        run.harness.RunFrames(60);
        run.RewindTo(0);
        EXPECT_EQ(run.rewinder->Frame(), changedAt + 2) << "the first frame after the change's snapshot";
        EXPECT_TRUE(run.rewinder->AtDiscChange());
        EXPECT_EQ(plus3.DiscPath(0), now);
        // The disc taken out kept its write.
        EXPECT_EQ(TempDir::Read(first).substr(SECTOR, 256), Filled(0x11));
    }
}

TEST(RewindDisc, ADiscNobodyWritesCostsTheRecordingOneCopy)
{
    RomFolder roms;
    roms.AddStartUpRoms("disc_writes");
    TempDir dir;
    const std::string path = dir.Write("dfs.ssd", TaggedImage(DISC_BYTES));
    size_t without = 0;
    {
        Recorded run(roms, "");
        run.harness.RunFrames(500);
        without = run.rewinder->Bytes();
    }
    Recorded run(roms, path);
    run.harness.RunFrames(500);
    const size_t with = run.rewinder->Bytes();
    EXPECT_EQ(run.rewinder->SnapshotCount(), 20u);
    EXPECT_LT(with, without + DISC_BYTES + 4096) << "without a disc " << without;
    // A write costs about its sector: two hundred frames with one cost
    // little more than two hundred without.
    const size_t start = run.rewinder->Bytes();
    run.harness.RunFrames(200);
    const size_t idle = run.rewinder->Bytes() - start;
    const uint64_t from = run.rewinder->Frame();
    ASSERT_TRUE(run.Write(0x33));
    run.harness.RunFrames(200 - (run.rewinder->Frame() - from));
    const size_t written = run.rewinder->Bytes() - start - idle;
    EXPECT_LT(written, idle + 1024) << "two hundred frames without a write cost " << idle;
}
