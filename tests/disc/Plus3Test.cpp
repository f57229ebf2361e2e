// The Plus 3 in a machine: the drive-control latch, joining and leaving the
// running machine, auto-configuration when a disc is opened, and writing a
// modified disc back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cpu/Cpu.h"
#include "disc/DiscImage.h"
#include "disc/Plus3.h"
#include "disc/Wd1770.h"
#include "fixtures/MachineHarness.h"
#include "fixtures/ProgramRun.h"
#include "support/FileSizeLimit.h"
#include "ula/Keyboard.h"
#include "support/TaggedImage.h"

namespace {

constexpr uint32_t REVOLUTION = DiscDrive::REVOLUTION_CYCLES;

// A ROM folder with the free start-up ROMs (or `os` as the OS) and our own
// stand-ins for the disc filing systems' images.
struct DiscRoms : RomFolder {
    explicit DiscRoms(const std::string& os = "")
    {
        AddStartUpRoms(os.empty() ? nullptr : os.c_str());
        Add("DFSE00r3.rom", Image("DFS stand-in"));
        Add("adfs.rom", Image("ADFS stand-in"));
    }
};

Settings DiscSettings(bool plus3, bool autoload, bool autoconfigure)
{
    Settings s;
    s.Plus3 = plus3;
    s.Autoload = autoload;
    s.Autoconfigure = autoconfigure;
    s.Drive1WriteProtect = false;
    return s;
}

// Drives the Plus 3's registers directly at chosen times.
struct Registers {
    Plus3& plus3;
    uint32_t now = 0;
    void Set(uint32_t address, uint8_t value) { plus3.Write(address, now++, value, 0); }
    uint8_t Get(uint32_t address)
    {
        uint8_t value = 0;
        uint32_t companion = 0;
        plus3.Read(address, now, value, companion);
        return value;
    }
    // Reads track 0's sector `sector` (track register 0, no spin-up);
    // returns the bytes, empty when it was not found.
    std::string ReadSector(uint8_t sector)
    {
        Set(0xFCC5, 0);
        Set(0xFCC6, sector);
        Set(0xFCC4, 0x88);
        std::string got;
        for (uint32_t start = now; (Get(0xFCC4) & Wd1770::STATUS_BUSY) && now - start < 10 * REVOLUTION; now += 8)
            if (Get(0xFCC4) & Wd1770::STATUS_DATA_REQUEST)
                got += char(Get(0xFCC7));
        if (Get(0xFCC4) & Wd1770::STATUS_NOT_FOUND)
            return "";
        return got;
    }
    // Writes the sector the sector register names (no spin-up), serving
    // `fill` for every byte asked for, for at most two revolutions.
    void WriteSector(char fill)
    {
        Set(0xFCC4, 0xA8);
        for (uint32_t start = now; (Get(0xFCC4) & Wd1770::STATUS_BUSY) && now - start < 2 * REVOLUTION; now += 8)
            if (Get(0xFCC4) & Wd1770::STATUS_DATA_REQUEST)
                Set(0xFCC7, fill);
    }
};

bool Trapped(Machine& machine, uint32_t address)
{
    return (machine.CurrentIoMap().Bitmap()[address >> 5] >> (address & 31)) & 1;
}

}  // namespace

// Bits 0 and 1 choose the drive (bit 1 wins, neither keeps the choice),
// bit 2 the side and bit 3 single density; reading the latch gives 1.
TEST(Plus3, TheDriveControlLatchSelectsDriveSideAndDensity)
{
    DiscRoms roms;
    MachineHarness h(DiscSettings(true, false, false), roms.path);
    Plus3& plus3 = h.GetMachine().GetPlus3();
    TempDir dir;
    ASSERT_EQ(plus3.OpenDisc(dir.Write("latch.adl", TaggedImage(655360)).c_str()), 2);

    struct Case {
        std::vector<uint8_t> latches;  // written in turn
        int tag;                       // image sector found as track 0's sector 2, -1 none
    } cases[] = {
        {{0x01}, 2},          // drive 0, side 0, double density
        {{0x05}, 18},         // side 1
        {{0x09}, -1},         // single density: no sector on a double-density disc
        {{0x02}, -1},         // drive 1 is empty
        {{0x03}, -1},         // both bits: drive 1
        {{0x02, 0x04}, -1},   // neither: drive 1 stays chosen
        {{0x01, 0x04}, 18},   // neither: drive 0 stays chosen, side 1
    };
    Registers r{plus3};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.latches));
        for (uint8_t latch : c.latches)
            r.Set(0xFCC0, latch);
        EXPECT_EQ(r.Get(0xFCC0), 1);
        std::string got = r.ReadSector(2);
        if (c.tag < 0)
            EXPECT_EQ(got, "");
        else
            EXPECT_EQ(got, TaggedImage(655360).substr(size_t(c.tag) * 256, 256));
    }
}

// Turned on while the machine runs, the Plus 3 is listed and trapped at
// once; memory and the processor go on as they were. Off again, its
// addresses are plain memory.
TEST(Plus3, TurningThePlus3OnAndOffKeepsMemoryAndTheProcessor)
{
    DiscRoms roms;
    MachineHarness h(DiscSettings(false, false, false), roms.path);
    Machine& machine = h.GetMachine();
    h.Reset();
    h.RunFrames(3);
    h.Poke(0x1234, 0x5A);
    CpuRegisters before = h.Registers();
    EXPECT_EQ(machine.ComponentCount(), 4);
    EXPECT_FALSE(Trapped(machine, 0xFCC4));

    machine.SetPlus3(true);
    EXPECT_EQ(machine.ComponentCount(), 5);
    EXPECT_TRUE(machine.CurrentSettings().Plus3);
    for (uint32_t address : Plus3::REGISTERS)
        EXPECT_TRUE(Trapped(machine, address)) << address;
    EXPECT_EQ(h.Peek(0x1234), 0x5A);
    EXPECT_EQ(h.Registers().PC, before.PC);
    EXPECT_EQ(h.Registers().S, before.S);
    uint8_t value = 0;
    uint32_t companion = 0;
    machine.RoutedRead(0xFCC0, machine.GetCpu().Bus().CycleCount(), value, companion);
    EXPECT_EQ(value, 1);
    h.RunFrames(2);  // and it runs with the others

    // A disc written to is saved as the Plus 3 leaves the machine.
    TempDir dir;
    std::string path = dir.Write("off.ssd", TaggedImage(204800));
    Plus3& plus3 = machine.GetPlus3();
    ASSERT_EQ(plus3.OpenDisc(path.c_str()), 1);
    Registers r{plus3, machine.GetCpu().Bus().CycleCount()};
    r.Set(0xFCC0, 0x09);
    r.Set(0xFCC6, 0);
    r.WriteSector('O');

    machine.SetPlus3(false);
    EXPECT_EQ(TempDir::Read(path).substr(0, 256), std::string(256, 'O'));
    EXPECT_EQ(machine.ComponentCount(), 4);
    EXPECT_FALSE(machine.CurrentSettings().Plus3);
    for (uint32_t address : Plus3::REGISTERS)
        EXPECT_FALSE(Trapped(machine, address)) << address;
    EXPECT_EQ(h.Peek(0x1234), 0x5A);
}

// With Autoload and Autoconfigure a disc resets the machine, types
// SHIFT+BREAK once the start-up has ended (SHIFT seen by the OS's scans
// before BREAK, BREAK for a frame, SHIFT held until the start-up after it
// has ended), loads its filing system's ROM, empties the other one and puts
// the Plus 3 in the machine.
TEST(Plus3, AnAutoloadedDiscTypesShiftBreakAndConfiguresItsFilingSystem)
{
    struct Case {
        const char* name;
        uint32_t bytes;
        int loadedSlot, loadedType, emptiedSlot;
    } cases[] = {
        {"game.adl", 655360, 4, Ula::SLOT_ROM, 3},
        {"game.ssd", 204800, 3, Ula::SLOT_WRITABLE, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiscRoms roms;
        TempDir dir;
        MachineHarness h(DiscSettings(false, true, true), roms.path);
        Machine& machine = h.GetMachine();
        h.Reset();
        h.RunFrames(2);
        machine.GetCpu().State().resetRequest = 0;
        ASSERT_TRUE(machine.OpenMedia(dir.Write(c.name, TaggedImage(c.bytes)).c_str()));

        EXPECT_EQ(machine.GetCpu().State().resetRequest, 1);
        EXPECT_EQ(machine.ComponentCount(), 5);
        EXPECT_TRUE(Trapped(machine, 0xFCC4));
        Ula& ula = h.GetUla();
        EXPECT_EQ(ula.SlotType(c.loadedSlot), c.loadedType);
        EXPECT_EQ(ula.SlotType(c.emptiedSlot), Ula::SLOT_EMPTY);
        EXPECT_NE(ula.SlotPage(c.loadedSlot), ula.RamStoreAddress());

        // The keys held as frame f ends, f counted from the reset: a key that
        // goes down n frames after it is first seen in frame n.
        std::vector<int> shift, brk;
        for (int frame = 0; frame < 80; ++frame) {
            h.RunFrames(1);
            if (ula.Keys().Column(13) & 0x08)
                shift.push_back(frame);
            if (ula.Keys().Column(15) & 0x01)
                brk.push_back(frame);
        }
        // The free ROM scans once a frame, from its first frames on.
        ASSERT_FALSE(shift.empty());
        ASSERT_EQ(brk.size(), 1u) << "BREAK for one frame";
        EXPECT_GE(shift.front(), 2) << "after the start-up";
        EXPECT_GE(brk[0] - shift.front(), 3) << "SHIFT seen by three scans first";
        EXPECT_GE(shift.back() - brk[0], 2) << "SHIFT held through the start-up after BREAK (two steady frames)";
        EXPECT_EQ(shift.size(), size_t(shift.back() - shift.front() + 1)) << "SHIFT held throughout";
        EXPECT_EQ(ula.Keys().PendingSteps(), 0u) << "all typed within 80 frames";
        EXPECT_EQ(ula.Keys().Column(13), 0);
    }
}

// With Autoload off a disc is only inserted: no reset, no keys, no ROM
// changes. A Plus 3 left off says so.
TEST(Plus3, ADiscWithoutAutoloadIsInsertedAndNothingIsTyped)
{
    DiscRoms roms;
    TempDir dir;
    MachineHarness h(DiscSettings(false, false, true), roms.path);
    Machine& machine = h.GetMachine();
    h.Reset();
    h.RunFrames(2);
    machine.GetCpu().State().resetRequest = 0;
    Ula& ula = h.GetUla();
    const int dfsType = ula.SlotType(3), adfsType = ula.SlotType(4);

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(machine.OpenMedia(dir.Write("quiet.ssd", TaggedImage(204800)).c_str()));
    std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("quiet.ssd"), std::string::npos) << said;
    EXPECT_NE(said.find("the Plus 3 is off"), std::string::npos) << said;

    EXPECT_NE(dynamic_cast<DiscImage*>(&machine.GetPlus3().Drive(0)), nullptr);
    EXPECT_EQ(machine.GetCpu().State().resetRequest, 0);
    EXPECT_EQ(ula.SlotType(3), dfsType);
    EXPECT_EQ(ula.SlotType(4), adfsType);
    EXPECT_EQ(machine.ComponentCount(), 4);
    for (int frame = 0; frame < 80; ++frame) {
        h.RunFrames(1);
        ASSERT_EQ(ula.Keys().Column(13) | ula.Keys().Column(15), 0) << frame;
    }

    // With the Plus 3 on nothing needs saying.
    machine.SetPlus3(true);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(machine.OpenMedia(dir.Write("again.ssd", TaggedImage(204800)).c_str()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Drive1WriteProtect, as the machine has it, refuses writes to drive 0.
TEST(Plus3, TheFirstDrivesWriteProtectSettingRefusesWrites)
{
    for (bool protect : {true, false}) {
        SCOPED_TRACE(protect);
        DiscRoms roms;
        TempDir dir;
        Settings settings = DiscSettings(true, false, false);
        settings.Drive1WriteProtect = protect;
        MachineHarness h(settings, roms.path);
        Plus3& plus3 = h.GetMachine().GetPlus3();
        ASSERT_EQ(plus3.OpenDisc(dir.Write("wp.ssd", TaggedImage(204800)).c_str()), 1);
        Registers r{plus3};
        r.Set(0xFCC0, 0x09);
        r.WriteSector('P');
        EXPECT_EQ(bool(r.Get(0xFCC4) & Wd1770::STATUS_WRITE_PROTECT), protect);
    }
}

// A file named as a disc image that is not one is refused, with the reason.
TEST(Plus3, ANamedDiscThatIsNoImageIsRefusedWithItsReason)
{
    DiscRoms roms;
    TempDir dir;
    MachineHarness h(DiscSettings(true, false, false), roms.path);
    Plus3& plus3 = h.GetMachine().GetPlus3();
    std::string folder = dir / "folder.adf";
    ::mkdir(folder.c_str(), 0755);
    for (const std::string& path : {dir.Write("empty.ssd", ""), folder, dir / "missing.dsd"}) {
        SCOPED_TRACE(path);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(plus3.OpenDisc(path.c_str()), 0);
        // Kept for the caller to say, once; nothing is printed here.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(plus3.OpenError().rfind(path + ": ", 0), 0u) << plus3.OpenError();
        EXPECT_GT(plus3.OpenError().size(), path.size() + 2);
        EXPECT_EQ(dynamic_cast<DiscImage*>(&plus3.Drive(0)), nullptr);
    }
    // A name of another kind is simply not a disc.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(plus3.OpenDisc(dir.Write("tape.uef", "UEF File!").c_str()), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(plus3.OpenError(), "");
}

// A disc written to is saved about a second after the last write command,
// by replacing the file, not by writing into it.
TEST(Plus3, AWrittenDiscIsSavedASecondAfterTheLastWrite)
{
    DiscRoms roms;
    TempDir dir;
    const std::string image = TaggedImage(204800);
    std::string path = dir.Write("saved.ssd", image);
    MachineHarness h(DiscSettings(true, false, false), roms.path);
    Machine& machine = h.GetMachine();
    Plus3& plus3 = machine.GetPlus3();
    ASSERT_EQ(plus3.OpenDisc(path.c_str()), 1);
    struct stat before {};
    ::stat(path.c_str(), &before);

    Registers r{plus3};
    r.Set(0xFCC0, 0x09);
    r.Set(0xFCC5, 0);
    r.Set(0xFCC6, 1);
    r.WriteSector('D');
    ASSERT_EQ(r.Get(0xFCC4) & 0x5D, 0);

    plus3.Run(0, 0);
    EXPECT_TRUE(TempDir::Read(path) == image);  // not yet
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    plus3.Run(0, 0);
    std::string saved = TempDir::Read(path);
    EXPECT_EQ(saved.substr(256, 256), std::string(256, 'D'));
    EXPECT_TRUE(saved.substr(512) == image.substr(512));
    struct stat after {};
    ::stat(path.c_str(), &after);
    EXPECT_NE(after.st_ino, before.st_ino);  // renamed over, never rewritten in place
    EXPECT_EQ(dir.Listing(), "saved.ssd ");
}

// A command left unfinished (the machine stopped polling, after a BREAK
// say) does not hold the save back; a sector caught half-written does, until
// its write has plainly stalled.
TEST(Plus3, AWrittenDiscIsSavedWhileACommandIsLeftUnfinished)
{
    struct Case {
        const char* what;
        uint8_t command;     // started after the write, then left alone
        uint32_t bytes;      // data bytes served to it
        bool savedAfterOne;  // saved a second later
    } cases[] = {
        {"a read of a missing sector", 0x88, 0, true},
        {"a write stopped after ten bytes", 0xA8, 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DiscRoms roms;
        TempDir dir;
        const std::string image = TaggedImage(204800);
        std::string path = dir.Write("left.ssd", image);
        MachineHarness h(DiscSettings(true, false, false), roms.path);
        Plus3& plus3 = h.GetMachine().GetPlus3();
        ASSERT_EQ(plus3.OpenDisc(path.c_str()), 1);
        Registers r{plus3};
        r.Set(0xFCC0, 0x09);
        r.Set(0xFCC5, 0);
        r.Set(0xFCC6, 0);
        r.WriteSector('L');
        ASSERT_EQ(r.Get(0xFCC4) & 0x5D, 0);
        plus3.Run(0, 0);

        r.Set(0xFCC6, c.command == 0x88 ? 12 : 1);
        r.Set(0xFCC4, c.command);
        uint32_t served = 0;
        for (uint32_t start = r.now; served < c.bytes && r.now - start < 2 * REVOLUTION; r.now += 8)
            if (r.Get(0xFCC4) & Wd1770::STATUS_DATA_REQUEST) {
                r.Set(0xFCC7, 'H');
                ++served;
            }
        r.Get(0xFCC4);
        ASSERT_TRUE(r.Get(0xFCC4) & Wd1770::STATUS_BUSY);

        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        plus3.Run(0, 0);
        EXPECT_EQ(TempDir::Read(path).substr(0, 256) == std::string(256, 'L'), c.savedAfterOne);
        if (!c.savedAfterOne) {
            std::this_thread::sleep_for(std::chrono::milliseconds(4000));
            plus3.Run(0, 0);
            EXPECT_EQ(TempDir::Read(path).substr(0, 256), std::string(256, 'L'));
        }
    }
}

// Opening the disc that is in the drive again, before its writes were
// saved, gives the disc with those writes.
TEST(Plus3, ReopeningTheDiscInTheDriveKeepsItsUnsavedWrites)
{
    DiscRoms roms;
    TempDir dir;
    std::string path = dir.Write("again.ssd", TaggedImage(204800));
    MachineHarness h(DiscSettings(true, false, false), roms.path);
    Plus3& plus3 = h.GetMachine().GetPlus3();
    ASSERT_EQ(plus3.OpenDisc(path.c_str()), 1);
    Registers r{plus3};
    r.Set(0xFCC0, 0x09);
    r.Set(0xFCC5, 0);
    r.Set(0xFCC6, 4);
    r.WriteSector('R');
    ASSERT_EQ(r.Get(0xFCC4) & 0x5D, 0);

    ASSERT_EQ(plus3.OpenDisc(path.c_str()), 1);
    EXPECT_EQ(r.ReadSector(4), std::string(256, 'R'));
    EXPECT_EQ(TempDir::Read(path).substr(4 * 256, 256), std::string(256, 'R'));
}

// A write-back that fails says so on standard error and to the user, once,
// and leaves the file as it was; the changes stay and are saved at the next
// try (here: a second after a later write), which the user hears of too.
TEST(Plus3, AFailedWriteBackSaysSoAndKeepsTheChanges)
{
    DiscRoms roms;
    TempDir dir;
    const std::string image = TaggedImage(2560);
    std::string path = dir.Write("kept.ssd", image);
    MachineHarness h(DiscSettings(true, false, false), roms.path);
    Machine& machine = h.GetMachine();
    Plus3& plus3 = machine.GetPlus3();
    ASSERT_EQ(plus3.OpenDisc(path.c_str()), 1);
    h.TakeMessages();
    Registers r{plus3};
    r.Set(0xFCC0, 0x09);
    r.Set(0xFCC6, 0);
    r.WriteSector('K');

    {
        // As on a full disc: the file may not grow to its 80 tracks.
        FileSizeLimit limit(100000);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(plus3.WriteBack());
        EXPECT_FALSE(plus3.WriteBack());
        std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("unable to write the disc back to " + path), std::string::npos) << said;
        EXPECT_NE(said.find("the file is as it was"), std::string::npos) << said;
        EXPECT_EQ(said.find("the file is as it was"), said.rfind("the file is as it was")) << "said once: " << said;
        EXPECT_EQ(h.TakeMessages(), std::vector<std::string>{"Disc not saved: file size limit reached on kept.ssd"});
    }
    EXPECT_TRUE(TempDir::Read(path) == image);
    EXPECT_EQ(dir.Listing(), "kept.ssd ");

    r.Set(0xFCC6, 1);
    r.WriteSector('L');
    plus3.Run(0, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ::testing::internal::CaptureStderr();
    plus3.Run(0, 0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(TempDir::Read(path).substr(0, 512), std::string(256, 'K') + std::string(256, 'L'));
    EXPECT_EQ(h.TakeMessages(), std::vector<std::string>{"Disc saved: kept.ssd"});
}

// The scheduled write-back tries again five seconds after a failure, with no
// further write needed.
TEST(Plus3, AFailedWriteBackIsTriedAgainFiveSecondsLater)
{
    DiscRoms roms;
    TempDir dir;
    std::string path = dir.Write("later.ssd", TaggedImage(2560));
    MachineHarness h(DiscSettings(true, false, false), roms.path);
    Plus3& plus3 = h.GetMachine().GetPlus3();
    ASSERT_EQ(plus3.OpenDisc(path.c_str()), 1);
    Registers r{plus3};
    r.Set(0xFCC0, 0x09);
    r.Set(0xFCC6, 0);
    r.WriteSector('F');
    ::testing::internal::CaptureStderr();
    plus3.Run(0, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    {
        FileSizeLimit limit(100000);
        plus3.Run(0, 0);
    }
    EXPECT_EQ(TempDir::Read(path).size(), 2560u);
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    plus3.Run(0, 0);
    EXPECT_EQ(TempDir::Read(path).size(), 2560u);  // not yet
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    plus3.Run(0, 0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(TempDir::Read(path).substr(0, 256), std::string(256, 'F'));
    EXPECT_EQ(h.TakeMessages(), (std::vector<std::string>{"Disc not saved: file size limit reached on later.ssd",
                                                           "Disc saved: later.ssd"}));
}

// An image inserted writable is locked, also across its write-backs (each a
// new file): another machine gets it write-protected, says so, and its
// writes are refused. Once the first lets go, the next one may write.
TEST(Plus3, AnImageInUseByAnotherMachineIsInsertedWriteProtected)
{
    DiscRoms roms;
    TempDir dir;
    std::string path = dir.Write("shared.ssd", TaggedImage(204800));
    MachineHarness first(DiscSettings(true, false, false), roms.path);
    Plus3& mine = first.GetMachine().GetPlus3();
    ASSERT_EQ(mine.OpenDisc(path.c_str()), 1);
    Registers r{mine};
    r.Set(0xFCC0, 0x09);
    r.Set(0xFCC6, 3);
    r.WriteSector('1');
    ASSERT_TRUE(mine.WriteBack());
    EXPECT_TRUE(first.TakeMessages().empty());

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "while the first has it" : "after the first ejected it");
        if (round == 1)
            first.GetMachine().EjectMedia(2);
        MachineHarness second(DiscSettings(true, false, false), roms.path);
        Plus3& theirs = second.GetMachine().GetPlus3();
        ::testing::internal::CaptureStderr();
        ASSERT_EQ(theirs.OpenDisc(path.c_str()), 1);
        std::string said = ::testing::internal::GetCapturedStderr();
        auto* image = dynamic_cast<DiscImage*>(&theirs.Drive(0));
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->ReadOnly(), round == 0);
        if (round == 0) {
            EXPECT_NE(said.find(path + " is in use by another program: inserted write-protected"), std::string::npos)
                << said;
            EXPECT_EQ(second.TakeMessages(),
                      std::vector<std::string>{"shared.ssd is in use by another program: inserted write-protected"});
        } else {
            EXPECT_EQ(said, "");
        }
        Registers t{theirs};
        t.Set(0xFCC0, 0x09);
        t.Set(0xFCC6, 4);
        t.WriteSector('2');
        EXPECT_EQ(bool(t.Get(0xFCC4) & Wd1770::STATUS_WRITE_PROTECT), round == 0);
        EXPECT_TRUE(theirs.WriteBack());
        std::string saved = TempDir::Read(path);
        EXPECT_EQ(saved.substr(3 * 256, 256), std::string(256, '1'));
        EXPECT_EQ(saved.substr(4 * 256, 256) == std::string(256, '2'), round == 1);
    }
}

// A disc opened at start-up turns the Plus 3 on, and the saved settings
// keep it on.
TEST(Plus3, TheSavedSettingsKeepThePlus3ThatADiscTurnedOn)
{
    DiscRoms roms;
    TempDir dir;
    std::string config = dir.Write("ombrix.cfg", "");
    std::string disc = dir.Write("boot.ssd", TaggedImage(204800));
    ASSERT_EQ(RunCommand("timeout 60 " + ShellQuote(OMBRIX_BINARY) + " --headless --frames 5 --config " +
                         ShellQuote(config) + " --rom-path " + ShellQuote(roms.path) + " " + ShellQuote(disc) +
                         " >/dev/null 2>&1"),
              0);
    EXPECT_NE(TempDir::Read(config).find("Plus3 = true"), std::string::npos) << TempDir::Read(config);
}
