// The WD1770 on its own, wired to a disc image made by the test, driven at
// chosen processor times as a polling filing system would drive it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "disc/DiscImage.h"
#include "disc/Wd1770.h"
#include "machine/StateBytes.h"
#include "support/TaggedImage.h"
#include "support/TempDir.h"

namespace {

constexpr uint32_t REVOLUTION = DiscDrive::REVOLUTION_CYCLES;

// Commands used here (bit 3 set: no spin-up, so timings show the command alone).
constexpr uint8_t RESTORE_NO_SPIN = 0x08;
constexpr uint8_t SEEK_NO_SPIN = 0x18;
constexpr uint8_t SEEK_VERIFY_NO_SPIN = 0x1C;
constexpr uint8_t READ_NO_SPIN = 0x88;
constexpr uint8_t WRITE_NO_SPIN = 0xA8;

// A controller with an image in slot 0 and an empty slot 1, and a clock.
struct Bench {
    TempDir dir;
    DiscImage disc;
    EmptyDrive empty;
    Wd1770 fdc;
    uint32_t now = 0;
    std::string path;

    explicit Bench(const std::string& name, const std::string& bytes, bool protect = false)
    {
        path = dir.Write(name, bytes);
        EXPECT_TRUE(disc.Open(path.c_str())) << disc.Error();
        Wire(protect);
    }
    void Wire(bool protect)
    {
        fdc.SetDrive(0, &disc, protect);
        fdc.SetDrive(1, &empty, false);
        disc.SetLine(DiscDrive::LINE_DENSITY, disc.DoubleDensityDisc());
    }
    void HeadTo(uint32_t track)
    {
        disc.SetLine(DiscDrive::LINE_DIRECTION, 1);
        for (uint32_t t = 0; t < track; ++t)
            disc.SetLine(DiscDrive::LINE_STEP, 1);
    }
    void Set(int reg, uint8_t value) { fdc.Write(reg, now, value); }
    uint8_t Get(int reg) { return fdc.Read(reg, now); }
    uint8_t Status() { return Get(Wd1770::REG_COMMAND_STATUS); }
    // Polls the status every `step` cycles until busy clears (at most
    // `limit` cycles); returns the cycles that took.
    uint32_t UntilIdle(uint32_t step = 16, uint32_t limit = 20 * REVOLUTION)
    {
        uint32_t start = now;
        while (Status() & Wd1770::STATUS_BUSY && now - start < limit)
            now += step;
        return now - start;
    }
    void Command(uint8_t command)
    {
        Set(Wd1770::REG_COMMAND_STATUS, command);
        now += 1;
    }
    // Runs a read command, taking each byte `serve` cycles after data
    // request is seen (none after the first `bytes`); returns the bytes.
    std::string Read(uint8_t command, uint32_t bytes = 256, uint32_t poll = 8)
    {
        Command(command);
        std::string got;
        while (Status() & Wd1770::STATUS_BUSY && now < 100 * REVOLUTION) {
            if ((Status() & Wd1770::STATUS_DATA_REQUEST) && got.size() < bytes)
                got += char(Get(Wd1770::REG_DATA));
            now += poll;
        }
        return got;
    }
    // Runs a write command serving `bytes` bytes of `fill`.
    uint8_t Write(uint8_t command, char fill, uint32_t bytes = 256)
    {
        Command(command);
        uint32_t served = 0;
        while (Status() & Wd1770::STATUS_BUSY && now < 100 * REVOLUTION) {
            if ((Status() & Wd1770::STATUS_DATA_REQUEST) && served < bytes) {
                Set(Wd1770::REG_DATA, uint8_t(fill));
                ++served;
            }
            now += 8;
        }
        return Status();
    }
};

}  // namespace

TEST(Wd1770, RestoreStepsOutAtTheStepRateUntilTrackZero)
{
    Bench b("restore.ssd", TaggedImage(204800));
    b.HeadTo(5);
    b.Command(RESTORE_NO_SPIN);
    // Two 16-cycle settles, then one step of 6000 cycles per track.
    b.now = 32 + 2 * 6000 + 3000;
    EXPECT_EQ(b.Get(Wd1770::REG_TRACK), 0xFC);  // counting down from 0xFF
    b.UntilIdle(1);
    EXPECT_NEAR(double(b.now), 32 + 5 * 6000, 40);
    EXPECT_EQ(b.Get(Wd1770::REG_TRACK), 0);
    uint8_t status = b.Status();
    EXPECT_TRUE(status & Wd1770::STATUS_SPUN_UP);
    EXPECT_FALSE(status & Wd1770::STATUS_NOT_FOUND);
    EXPECT_EQ(b.disc.GetLine(DiscDrive::LINE_TRACK0), 1u);
}

TEST(Wd1770, SeekStepsToTheDataRegistersTrackAndVerifiesIt)
{
    Bench b("seek.ssd", TaggedImage(204800));
    b.HeadTo(3);
    b.Set(Wd1770::REG_TRACK, 3);
    b.Set(Wd1770::REG_DATA, 10);
    b.Command(SEEK_NO_SPIN);
    EXPECT_NEAR(double(b.UntilIdle(1)), 32 + 7 * 6000, 40);
    EXPECT_EQ(b.Get(Wd1770::REG_TRACK), 10);

    // The verify finds track 10's IDs under the head; a wrong track
    // register does not.
    b.Set(Wd1770::REG_DATA, 10);
    b.Command(SEEK_VERIFY_NO_SPIN);
    b.UntilIdle();
    EXPECT_FALSE(b.Status() & Wd1770::STATUS_NOT_FOUND);
    b.Set(Wd1770::REG_TRACK, 20);
    b.Set(Wd1770::REG_DATA, 20);
    b.Command(SEEK_VERIFY_NO_SPIN);
    EXPECT_GT(b.UntilIdle(), 5 * REVOLUTION);
    EXPECT_TRUE(b.Status() & Wd1770::STATUS_NOT_FOUND);
}

TEST(Wd1770, ReadSectorRequestsEachByteAndFlagsLostData)
{
    const std::string image = TaggedImage(204800);
    Bench b("read.ssd", image);
    b.HeadTo(2);
    b.Set(Wd1770::REG_TRACK, 2);
    b.Set(Wd1770::REG_SECTOR, 3);
    std::string got = b.Read(READ_NO_SPIN);
    EXPECT_EQ(got, image.substr(5888, 256));
    EXPECT_EQ(b.Status() & (Wd1770::STATUS_LOST_DATA | Wd1770::STATUS_NOT_FOUND), 0);

    // Taking only 100 bytes: the rest are lost.
    got = b.Read(READ_NO_SPIN, 100);
    EXPECT_EQ(got, image.substr(5888, 100));
    EXPECT_TRUE(b.Status() & Wd1770::STATUS_LOST_DATA);
    // Polling slower than a byte time (128 cycles in single density) loses them too.
    got = b.Read(READ_NO_SPIN, 256, 300);
    EXPECT_TRUE(b.Status() & Wd1770::STATUS_LOST_DATA);
}

TEST(Wd1770, WriteSectorStoresEveryServedByteAndMarksTheDisc)
{
    Bench b("write.adl", TaggedImage(655360));
    b.disc.SetLine(DiscDrive::LINE_SIDE, 1);
    b.Set(Wd1770::REG_TRACK, 0);
    b.Set(Wd1770::REG_SECTOR, 2);
    uint8_t status = b.Write(WRITE_NO_SPIN, 'W');
    // Served in time, all 256 bytes: no lost data (no request after the last).
    EXPECT_EQ(status & (Wd1770::STATUS_LOST_DATA | Wd1770::STATUS_NOT_FOUND | Wd1770::STATUS_WRITE_PROTECT), 0);
    EXPECT_TRUE(b.disc.Modified());
    EXPECT_EQ(b.fdc.WritesCompleted(), 1u);
    EXPECT_EQ(b.Read(READ_NO_SPIN), std::string(256, 'W'));

    // A writer that stops after 10 bytes: lost data, the rest written as zeros.
    status = b.Write(WRITE_NO_SPIN, 'X', 10);
    EXPECT_TRUE(status & Wd1770::STATUS_LOST_DATA);
    EXPECT_EQ(b.Read(READ_NO_SPIN), std::string(10, 'X') + std::string(246, '\0'));
    // The file changes only when written back: at offset 4,608 (track 0 side 1 sector 2).
    ASSERT_TRUE(b.disc.WriteBack()) << b.disc.Error();
    EXPECT_EQ(TempDir::Read(b.path).substr(4608, 11), std::string(10, 'X') + '\0');
}

TEST(Wd1770, WriteProtectionRefusesAWriteAtOnce)
{
    struct Case {
        const char* what;
        bool slotProtect;
        bool readOnlyFile;
    } cases[] = {
        {"the slot's setting", true, false},
        {"a read-only file", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string path = dir.Write("p.ssd", TaggedImage(204800));
        if (c.readOnlyFile)
            ::chmod(path.c_str(), 0444);
        Bench b("other.ssd", TaggedImage(2560));
        ASSERT_TRUE(b.disc.Open(path.c_str()));
        b.Wire(c.slotProtect);
        b.Command(WRITE_NO_SPIN);
        EXPECT_LE(b.UntilIdle(1), 8u);
        EXPECT_TRUE(b.Status() & Wd1770::STATUS_WRITE_PROTECT);
        EXPECT_FALSE(b.disc.Modified());
    }
}

// Five index pulses without the sector: record not found, about a second.
TEST(Wd1770, AMissingSectorEndsWithRecordNotFoundAfterFiveIndexPulses)
{
    struct Case {
        const char* what;
        const char* name;
        uint32_t bytes;
        bool driveDoubleDensity;
        bool emptyDrive;
        uint8_t sector;
    } cases[] = {
        {"sector 12 of a 10-sector disc", "s.ssd", 204800, false, false, 12},
        {"a drive in the other density", "d.adf", 327680, false, false, 0},
        {"no disc", "e.ssd", 2560, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b(c.name, TaggedImage(c.bytes));
        b.disc.SetLine(DiscDrive::LINE_DENSITY, c.driveDoubleDensity);
        if (c.emptyDrive)
            b.fdc.Select(1);
        b.Set(Wd1770::REG_SECTOR, c.sector);
        b.Command(READ_NO_SPIN);
        uint32_t took = b.UntilIdle(1000);
        EXPECT_GT(took, 4 * REVOLUTION);
        EXPECT_LE(took, 5 * REVOLUTION + 1000);
        EXPECT_TRUE(b.Status() & Wd1770::STATUS_NOT_FOUND);
    }
}

// Sector 16 of the last track of the disc: there is none, so a read and a
// write both end with record not found and the file stays as it was.
TEST(Wd1770, ASectorPastTheLastOfTheTrackIsNotFound)
{
    const std::string image = TaggedImage(655360);
    Bench b("full.adl", image);
    b.HeadTo(79);
    b.disc.SetLine(DiscDrive::LINE_SIDE, 1);
    b.Set(Wd1770::REG_TRACK, 79);
    b.Set(Wd1770::REG_SECTOR, 16);
    EXPECT_EQ(b.Read(READ_NO_SPIN), "");
    EXPECT_TRUE(b.Status() & Wd1770::STATUS_NOT_FOUND);
    EXPECT_TRUE(b.Write(WRITE_NO_SPIN, 'Z') & Wd1770::STATUS_NOT_FOUND);
    EXPECT_FALSE(b.disc.Modified());
    ASSERT_TRUE(b.disc.WriteBack()) << b.disc.Error();
    EXPECT_TRUE(TempDir::Read(b.path) == image);
}

TEST(Wd1770, CommandsFromC0AreBusyForNoTimeAndChangeNothing)
{
    Bench b("c0.ssd", TaggedImage(204800));
    b.Set(Wd1770::REG_TRACK, 7);
    b.Set(Wd1770::REG_SECTOR, 4);
    b.Set(Wd1770::REG_DATA, 0x42);
    uint8_t before = b.Status();
    for (uint8_t command : {0xC0, 0xE4, 0xF0}) {
        b.Command(command);
        EXPECT_EQ(b.Status(), before);
        EXPECT_EQ(b.Get(Wd1770::REG_TRACK), 7);
        EXPECT_EQ(b.Get(Wd1770::REG_SECTOR), 4);
        EXPECT_EQ(b.Get(Wd1770::REG_DATA), 0x42);
    }
}

// A force interrupt ends the command at its next wait (0xD8, and 0xD0, the
// plain terminate); 0xD4 ends a type II command at the next index pulse.
TEST(Wd1770, ForceInterruptEndsTheCommandInProgress)
{
    {
        SCOPED_TRACE("0xD4 during a read of a missing sector");
        Bench b("i.ssd", TaggedImage(204800));
        b.Set(Wd1770::REG_SECTOR, 12);
        b.Command(READ_NO_SPIN);
        b.Command(0xD4);
        EXPECT_LE(b.UntilIdle(1000), REVOLUTION + 1000);
        EXPECT_FALSE(b.Status() & Wd1770::STATUS_NOT_FOUND);
    }
    for (uint8_t interrupt : {0xD8, 0xD0}) {
        SCOPED_TRACE(interrupt);
        Bench b("f.ssd", TaggedImage(204800));
        b.Set(Wd1770::REG_DATA, 40);
        b.Command(SEEK_NO_SPIN);
        b.now = 32 + 2 * 6000 + 3000;  // half-way through the third step
        b.Command(interrupt);
        b.UntilIdle(1);
        EXPECT_NEAR(double(b.now), 32 + 3 * 6000, 40);
        EXPECT_EQ(b.Get(Wd1770::REG_TRACK), 3);
        // The next command runs normally.
        b.Set(Wd1770::REG_DATA, 5);
        b.Command(SEEK_NO_SPIN);
        b.UntilIdle();
        EXPECT_EQ(b.Get(Wd1770::REG_TRACK), 5);
    }
    {
        SCOPED_TRACE("0xD8 during a verify that finds nothing");
        Bench b("v.ssd", TaggedImage(204800));
        b.Set(Wd1770::REG_TRACK, 20);
        b.Set(Wd1770::REG_DATA, 20);
        b.Command(SEEK_VERIFY_NO_SPIN);
        b.now += REVOLUTION;
        b.Command(0xD8);
        EXPECT_LE(b.UntilIdle(1000), REVOLUTION);  // at the end of the wait in hand
        EXPECT_FALSE(b.Status() & Wd1770::STATUS_NOT_FOUND);  // interrupted, not failed
    }
    {
        SCOPED_TRACE("0xD8 during the spin-up");
        Bench b("s.ssd", TaggedImage(204800));
        b.Command(0x00);
        b.now += 100000;
        b.Command(0xD8);
        EXPECT_LE(b.UntilIdle(1000), REVOLUTION);
    }
}

// A command spins the motor up (six index pulses) unless the motor still
// runs from one less than nine index pulses ago.
TEST(Wd1770, TheMotorRunsOnForNineIndexPulses)
{
    struct Case {
        double idleRevolutions;
        bool spinsUpAgain;
    } cases[] = {{7.5, false}, {9.5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.idleRevolutions);
        Bench b("m.ssd", TaggedImage(204800));
        b.Command(0x00);  // restore with spin-up
        uint32_t first = b.UntilIdle(1000);
        EXPECT_GE(first, 5 * REVOLUTION);
        EXPECT_TRUE(b.Status() & Wd1770::STATUS_SPUN_UP);
        // Idle, polled as a filing system would.
        uint32_t end = b.now + uint32_t(c.idleRevolutions * REVOLUTION);
        while (b.now < end) {
            b.Status();
            b.now += 1000;
        }
        b.Command(0x00);
        uint32_t second = b.UntilIdle(1000);
        if (c.spinsUpAgain)
            EXPECT_GE(second, 5 * REVOLUTION);
        else
            EXPECT_LE(second, 2000u);
    }
}

TEST(Wd1770, RegistersTrackAndSectorAreHeldWhileBusy)
{
    Bench b("h.ssd", TaggedImage(204800));
    b.Set(Wd1770::REG_DATA, 20);
    b.Command(SEEK_NO_SPIN);
    b.now += 100;
    b.Set(Wd1770::REG_TRACK, 50);
    b.Set(Wd1770::REG_SECTOR, 9);
    EXPECT_NE(b.Get(Wd1770::REG_TRACK), 50);
    EXPECT_NE(b.Get(Wd1770::REG_SECTOR), 9);
    b.UntilIdle();
    EXPECT_EQ(b.Get(Wd1770::REG_TRACK), 20);
    b.Set(Wd1770::REG_SECTOR, 9);
    EXPECT_EQ(b.Get(Wd1770::REG_SECTOR), 9);
}

// A command written while another runs does not change the one running; it
// follows when that one ends.
TEST(Wd1770, ACommandWrittenWhileBusyRunsNext)
{
    Bench b("q.ssd", TaggedImage(204800));
    b.Set(Wd1770::REG_DATA, 4);
    b.Command(SEEK_NO_SPIN);
    b.now += 8000;
    b.Command(RESTORE_NO_SPIN);
    // The seek goes on to track 4 and ends after its four steps...
    while (b.Get(Wd1770::REG_TRACK) != 4 && b.now < 100000)
        b.now += 16;
    while (b.Get(Wd1770::REG_TRACK) == 4 && b.now < 100000)
        b.now += 16;
    EXPECT_NEAR(double(b.now), 32 + 4 * 6000 + 16, 40);
    EXPECT_EQ(b.Get(Wd1770::REG_TRACK), 0xFF);  // the restore has begun
    // ...then the restore steps back out to track 0.
    b.UntilIdle();
    EXPECT_EQ(b.Get(Wd1770::REG_TRACK), 0);
    EXPECT_EQ(b.disc.GetLine(DiscDrive::LINE_TRACK0), 1u);
}

// Step in, step out and step (in the last direction), with and without the
// track register update; stepping out at track 0 leaves the head there.
TEST(Wd1770, StepCommandsMoveTheHeadOneTrack)
{
    struct Case {
        const char* what;
        uint8_t before;  // command run first (0: none)
        uint8_t command;
        uint32_t fromTrack;
        uint32_t headAfter;
        uint8_t registerAfter;
        int registerBefore = -1;  // the track register before, when not the head's track
    } cases[] = {
        {"step in, update", 0, 0x58, 5, 6, 6},
        {"step in, no update", 0, 0x48, 5, 6, 5},
        {"step out, update", 0, 0x78, 5, 4, 4},
        {"step after a step out goes out", 0x68, 0x38, 5, 3, 4},
        {"step after a step in goes in", 0x48, 0x38, 5, 7, 6},
        {"step out at track 0, update", 0, 0x78, 0, 0, 0},
        {"step out at track 0, no update: the register learns track 0", 0, 0x68, 0, 0, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bench b("step.ssd", TaggedImage(204800));
        b.HeadTo(c.fromTrack);
        b.Set(Wd1770::REG_TRACK, uint8_t(c.registerBefore < 0 ? int(c.fromTrack) : c.registerBefore));
        if (c.before) {
            b.Command(c.before);
            b.UntilIdle();
        }
        b.Command(c.command);
        b.UntilIdle();
        EXPECT_EQ(b.Get(Wd1770::REG_TRACK), c.registerAfter);
        SectorInfo info;
        b.disc.NextSector(info);
        EXPECT_EQ(info.track, c.headAfter);
    }
}

// A multiple-sector read goes on with the next sector until the filing
// system has what it wants and ends it with a force interrupt.
TEST(Wd1770, AMultipleSectorReadRunsOnUntilInterrupted)
{
    const std::string image = TaggedImage(204800);
    Bench b("multi.ssd", image);
    b.Set(Wd1770::REG_TRACK, 0);
    b.Set(Wd1770::REG_SECTOR, 6);
    b.Command(0x98);  // read, multiple sectors, no spin-up
    std::string got;
    while (got.size() < 3 * 256 && b.now < 10 * REVOLUTION) {
        if (b.Status() & Wd1770::STATUS_DATA_REQUEST)
            got += char(b.Get(Wd1770::REG_DATA));
        b.now += 8;
    }
    EXPECT_EQ(got, image.substr(6 * 256, 3 * 256));
    EXPECT_EQ(b.Get(Wd1770::REG_SECTOR), 8);
    b.Command(0xD0);
    EXPECT_LE(b.UntilIdle(8), 200u);  // within a byte time or two
    EXPECT_FALSE(b.Status() & (Wd1770::STATUS_NOT_FOUND | Wd1770::STATUS_LOST_DATA));
}

// A track holds sectors 0-15 (0-9 in single density) and no more: a
// multiple-sector read that runs past the last one finds no sector of the
// next number and ends with record not found, as a sector read of a number
// the track lacks does.
TEST(Wd1770, AMultipleSectorReadEndsPastTheLastSectorOfTheTrack)
{
    struct Case {
        const char* name;
        uint32_t bytes;
        uint8_t first, sectors;
    } cases[] = {
        {"multi.adf", 327680, 14, 16},
        {"multi.ssd", 204800, 8, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string image = TaggedImage(c.bytes);
        Bench b(c.name, image);
        b.HeadTo(2);
        b.Set(Wd1770::REG_TRACK, 2);
        b.Set(Wd1770::REG_SECTOR, c.first);
        const std::string got = b.Read(0x98, 16 * 256);  // read, multiple sectors, no spin-up
        const uint32_t track = 2 * c.sectors * 256;
        EXPECT_TRUE(got == image.substr(track + c.first * 256u, (c.sectors - c.first) * 256u))
            << got.size() << " bytes";
        EXPECT_TRUE(b.Status() & Wd1770::STATUS_NOT_FOUND);
        EXPECT_EQ(b.Get(Wd1770::REG_SECTOR), c.sectors);
    }
}

namespace {

// What a polling filing system sees of a command, a poll every 8 cycles:
// each status read, each byte read; it serves each data request of a
// write with a byte of its own and ends the command with a force interrupt
// once it has read `enough` bytes (0: never).
struct Poller {
    bool write = false;
    uint32_t enough = 0;
    uint32_t bytes = 0;
    std::string seen;
    void Poll(Bench& b)
    {
        const uint8_t status = b.Status();
        seen += char(status);
        if (status & Wd1770::STATUS_DATA_REQUEST) {
            if (write) {
                b.Set(Wd1770::REG_DATA, uint8_t(b.now >> 3));
            } else {
                seen += char(b.Get(Wd1770::REG_DATA));
                if (++bytes == enough)
                    b.Set(Wd1770::REG_COMMAND_STATUS, 0xD0);
            }
        }
        b.now += 8;
    }
};

// The controller's and both drives' state, as the Plus 3 saves them.
std::vector<uint8_t> SavedState(Bench& b)
{
    StateWriter out;
    b.fdc.SaveState(out, b.now);
    b.disc.SaveState(out);
    b.empty.SaveState(out);
    return out.bytes;
}

std::string StoredDisc(const DiscImage& disc)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(disc.StoredBytes(bytes));
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// A controller saved at any point of a command, and restored into another
// with the disc as it then was, goes on as the first: the same statuses and
// bytes at every poll, the same state and disc at the end (the motor's
// run-on included).
TEST(Wd1770, AControllerRestoredInTheMiddleOfACommandGoesOnAsTheFirst)
{
    struct Case {
        const char* name;
        uint8_t command;
        uint32_t head;  // the track the head starts on
        uint8_t track, sector, data;
        uint32_t enough;
    } cases[] = {
        {"restore, spinning up", 0x00, 4, 4, 0, 0, 0},
        {"seek with verify", 0x14, 0, 0, 0, 3, 0},
        {"step in, updating, with verify", 0x54, 1, 1, 0, 0, 0},
        {"read sectors from 7 until not found", 0x90, 0, 0, 7, 0, 0},
        {"read sectors from 2, interrupted after three", 0x90, 0, 0, 2, 0, 3 * 256},
        {"read with the 30 ms delay", 0x84, 0, 0, 5, 0, 0},
        {"write sector 3", 0xA0, 0, 0, 3, 0, 0},
    };
    const std::string image = TaggedImage(204800);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto start = [&](Bench& b) {
            b.HeadTo(c.head);
            b.Set(Wd1770::REG_TRACK, c.track);
            b.Set(Wd1770::REG_SECTOR, c.sector);
            b.Set(Wd1770::REG_DATA, c.data);
            b.Command(c.command);
        };
        Poller begin;
        begin.write = (c.command & 0xE0) == 0xA0;
        begin.enough = c.enough;
        // A run to the command's end places the cuts.
        uint32_t length = 0;
        {
            Bench probe("probe.ssd", image);
            start(probe);
            Poller p = begin;
            const uint32_t from = probe.now;
            while (probe.Status() & Wd1770::STATUS_BUSY && probe.now < 20 * REVOLUTION)
                p.Poll(probe);
            ASSERT_LT(probe.now, 20 * REVOLUTION);
            length = probe.now - from;
        }
        struct Cut {
            uint32_t now;
            Poller poller;
            std::vector<uint8_t> state;
            std::string disc;
        };
        Bench first("first.ssd", image);
        start(first);
        std::vector<Cut> cuts;
        for (uint32_t k = 1; k <= 32; ++k)
            cuts.push_back({first.now + uint32_t(uint64_t(length) * k / 33) / 8 * 8, {}, {}, {}});
        // Busy to the end, then the motor runs on for two revolutions.
        const uint32_t end = first.now + length + 2 * REVOLUTION;
        Poller poller = begin;
        while (first.now < end) {
            for (Cut& cut : cuts)
                if (cut.now == first.now) {
                    cut.poller = poller;
                    cut.state = SavedState(first);
                    cut.disc = StoredDisc(first.disc);
                }
            poller.Poll(first);
        }
        const std::vector<uint8_t> finalState = SavedState(first);
        const std::string finalDisc = StoredDisc(first.disc);
        int busyCuts = 0;
        for (const Cut& cut : cuts) {
            SCOPED_TRACE(cut.now);
            ASSERT_FALSE(cut.state.empty());
            busyCuts += cut.state[0] & Wd1770::STATUS_BUSY;
            Bench second("second.ssd", cut.disc);
            second.now = cut.now;
            StateReader in(cut.state.data(), cut.state.size());
            ASSERT_TRUE(second.fdc.LoadState(in, second.now));
            ASSERT_TRUE(second.disc.LoadState(in));
            ASSERT_TRUE(second.empty.LoadState(in));
            ASSERT_TRUE(in.Whole());
            Poller p = cut.poller;
            const size_t from = p.seen.size();
            while (second.now < first.now)
                p.Poll(second);
            EXPECT_TRUE(p.seen == poller.seen.substr(0, p.seen.size()) && p.seen.size() == poller.seen.size())
                << "the polls differ from poll " << from;
            EXPECT_EQ(SavedState(second), finalState);
            EXPECT_TRUE(StoredDisc(second.disc) == finalDisc);
        }
        EXPECT_GE(busyCuts, 30);
    }
}

// A busy controller's state whose command's place cannot be (a step of no
// command, a type I step in a read, a wait past a revolution, a drive slot
// or byte time no drive has) or is cut short is refused, changing nothing.
TEST(Wd1770, AnImpossibleCommandPlaceIsRefusedAndChangesNothing)
{
    Bench b("place.ssd", TaggedImage(204800));
    b.Set(Wd1770::REG_SECTOR, 2);
    b.Command(READ_NO_SPIN);
    while (!(b.Status() & Wd1770::STATUS_DATA_REQUEST) && b.now < 2 * REVOLUTION)
        b.now += 8;
    const std::vector<uint8_t> good = SavedState(b);
    // The registers take 18 bytes; the place follows.
    struct Damage {
        const char* what;
        size_t at;
        uint8_t value;
    } damages[] = {
        {"no step while busy", 18, 0},         {"a step past the last", 18, 0xFF},
        {"a type I step in a read", 18, 1},    {"a command from 0xC0", 19, 0xC0},
        {"a wait of 16 M cycles", 23, 0x01},   {"a byte past the sector", 26, 0x02},
        {"drive slot 2", 28, 2},               {"a byte time of 100", 38, 100},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        std::vector<uint8_t> bad = good;
        bad[d.at] = d.value;
        Bench other("other.ssd", TaggedImage(204800));
        const std::vector<uint8_t> before = SavedState(other);
        StateReader in(bad.data(), bad.size());
        EXPECT_FALSE(other.fdc.LoadState(in, other.now));
        EXPECT_EQ(SavedState(other), before);
    }
    // Without its last byte, or without the place at all.
    for (size_t keep : {size_t(38), size_t(18)}) {
        Bench other("other.ssd", TaggedImage(204800));
        StateReader in(good.data(), keep);
        EXPECT_FALSE(other.fdc.LoadState(in, other.now)) << keep;
    }
    // The good one loads.
    Bench other("other.ssd", TaggedImage(204800));
    StateReader in(good.data(), good.size());
    EXPECT_TRUE(other.fdc.LoadState(in, other.now));
}

// A state loaded over a controller in the middle of a command replaces the
// command: nothing of it goes on (the step, the wait and the counters are
// the state's), as in a controller that never ran it.
TEST(Wd1770, AStateLoadedInTheMiddleOfACommandLeavesNothingOfIt)
{
    Bench live("live.ssd", TaggedImage(204800)), fresh("fresh.ssd", TaggedImage(204800));
    live.HeadTo(3);
    fresh.HeadTo(3);
    const std::vector<uint8_t> idle = SavedState(live);
    live.Command(0x00);  // restore, spinning up
    live.now += REVOLUTION / 2;
    ASSERT_TRUE(live.Status() & Wd1770::STATUS_BUSY);
    fresh.now = live.now;
    for (Bench* b : {&live, &fresh}) {
        StateReader in(idle.data(), idle.size());
        ASSERT_TRUE(b->fdc.LoadState(in, b->now));
        ASSERT_TRUE(b->disc.LoadState(in));
        ASSERT_TRUE(b->empty.LoadState(in));
    }
    for (int poll = 0; poll < 5000; ++poll) {
        live.now = fresh.now += 1000;
        ASSERT_EQ(live.Status(), fresh.Status()) << "poll " << poll;
        ASSERT_EQ(live.Get(Wd1770::REG_TRACK), fresh.Get(Wd1770::REG_TRACK)) << "poll " << poll;
    }
    EXPECT_EQ(SavedState(live), SavedState(fresh));
}
