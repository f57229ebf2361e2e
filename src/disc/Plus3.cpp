#include "disc/Plus3.h"

#include <cstdio>

#include "cpu/Cpu.h"
#include "disc/DiscImage.h"
#include "host/Host.h"
#include "machine/Diagnostics.h"
#include "machine/Machine.h"
#include "machine/Messages.h"
#include "machine/Settings.h"
#include "machine/StateBytes.h"

namespace {

// Wall time a modified disc waits for further writes before it is written
// back, and the longest it waits while writes keep coming.
constexpr auto WRITE_BACK_QUIET = std::chrono::seconds(1);
constexpr auto WRITE_BACK_LATEST = std::chrono::seconds(5);

}  // namespace

Plus3::Plus3(const Settings& settings)
{
    slots[0] = {std::make_unique<EmptyDrive>(), "", settings.Drive1WriteProtect};
    slots[1] = {std::make_unique<EmptyDrive>(), "", settings.Drive2WriteProtect};
    for (int i = 0; i < 2; ++i)
        controller.SetDrive(i, slots[i].drive.get(), slots[i].writeProtect);
}

Plus3::~Plus3()
{
    // The controller is abandoned where it is parked; the discs are saved here.
    for (DriveSlot& slot : slots)
        WriteBackSlot(slot, false);
}

int Plus3::Attach(Machine* m, int i)
{
    machine = m;
    index = i;
    // The write-protect settings may have changed since construction.
    const Settings& settings = machine->CurrentSettings();
    slots[0].writeProtect = settings.Drive1WriteProtect;
    slots[1].writeProtect = settings.Drive2WriteProtect;
    for (int s = 0; s < 2; ++s)
        controller.SetDrive(s, slots[s].drive.get(), slots[s].writeProtect);
    for (uint32_t address : REGISTERS)
        machine->SetTraps(index, address, 0xFFFF);
    // Accesses are timed by the processor's clock, which may be running
    // already when the Plus 3 joins the machine.
    controller.SetTimeBase(machine->GetCpu().Bus().CycleCount());
    return 1;
}

void Plus3::SetWriteProtect(bool drive1, bool drive2)
{
    slots[0].writeProtect = drive1;
    slots[1].writeProtect = drive2;
    for (int s = 0; s < 2; ++s)
        controller.SetDrive(s, slots[s].drive.get(), slots[s].writeProtect);
}

bool Plus3::Write(uint32_t address, uint32_t time, uint8_t value, uint32_t)
{
    if (address == 0xFCC0) {
        // The controller catches up first: the latch changes the drive under it.
        controller.Sync(time);
        latch = value;
        if (value & 0x02)
            controller.Select(1);
        else if (value & 0x01)
            controller.Select(0);
        DiscDrive& drive = Drive(controller.Selected());
        drive.SetLine(DiscDrive::LINE_SIDE, (value >> 2) & 1);
        doubleDensity = !(value & LATCH_SINGLE_DENSITY);
        drive.SetLine(DiscDrive::LINE_DENSITY, doubleDensity);
        return false;
    }
    controller.Write(int(address - 0xFCC4), time, value);
    return false;
}

bool Plus3::Read(uint32_t address, uint32_t time, uint8_t& value, uint32_t& companion)
{
    companion = 0;
    if (address == 0xFCC0) {
        controller.Sync(time);
        value = 1;
        return false;
    }
    value = controller.Read(int(address - 0xFCC4), time);
    return false;
}

bool Plus3::Notify(uint32_t, void*, uint32_t)
{
    return false;
}

uint32_t Plus3::Run(uint32_t, uint8_t)
{
    uint32_t writes = controller.WritesCompleted();
    if (writes == writesSeen && !unsaved)
        return FRAME_CYCLES;
    WallClock::time_point now = WallClock::now();
    if (writes != writesSeen) {
        writesSeen = writes;
        lastWrite = now;
        if (!unsaved)
            firstUnsaved = now;
        unsaved = true;
    }
    // A command may be left unfinished for good (a program that stops
    // polling): only a sector caught half-written holds the save back, and
    // only until its write has plainly stalled.
    bool settled = !controller.WritingSector() || now - lastWrite >= WRITE_BACK_LATEST;
    if (settled && (now - lastWrite >= WRITE_BACK_QUIET || now - firstUnsaved >= WRITE_BACK_LATEST)) {
        // A failure is said once; the next write command tries again.
        unsaved = false;
        WriteBack();
    }
    return FRAME_CYCLES;
}

int Plus3::OpenDisc(const char* path)
{
    openError.clear();
    if (!DiscImage::IsDiscName(path))
        return 0;
    // The disc in the drive is saved before the new one is read: it may be
    // the same file.
    WriteBackSlot(slots[0], true);
    auto image = std::make_unique<DiscImage>();
    if (!image->Open(path)) {
        // Named as a disc image but not one: the reason is kept for the caller.
        const std::string& why = image->Error();
        openError = why.rfind(path, 0) == 0 ? why : std::string(path) + ": " + why;
        return 0;
    }
    int kind = image->GetLine(DiscDrive::LINE_DOUBLE_DENSITY_DISC) ? 2 : 1;
    InsertDrive(0, std::move(image), path);
    return kind;
}

void Plus3::EjectDisc()
{
    InsertDrive(0, std::make_unique<EmptyDrive>());
}

void Plus3::InsertDrive(int slot, std::unique_ptr<DiscDrive> drive, const std::string& path)
{
    DriveSlot& s = slots[slot & 1];
    WriteBackSlot(s, false);
    // Side and density come from the latch, not from the disc.
    drive->SetLine(DiscDrive::LINE_SIDE, (latch >> 2) & 1);
    drive->SetLine(DiscDrive::LINE_DENSITY, doubleDensity);
    controller.ForgetSector();
    s.drive = std::move(drive);
    s.path = path;
    controller.SetDrive(slot, s.drive.get(), s.writeProtect);
}

bool Plus3::WriteBack()
{
    bool ok = true;
    for (DriveSlot& slot : slots)
        ok &= WriteBackSlot(slot, true);
    return ok;
}

bool Plus3::WriteBackSlot(DriveSlot& slot, bool keeping)
{
    if (slot.drive->WriteBack())
        return true;
    const auto* image = dynamic_cast<const DiscImage*>(slot.drive.get());
    std::fprintf(stderr, "ombrix: unable to write the disc back to %s (%s); the file is as it was%s\n",
                 diagnostics::Shown(slot.path).c_str(), image ? diagnostics::Shown(image->Error()).c_str() : "no file",
                 keeping ? ", the changes stay in the emulated drive" : ", the changes are lost");
    std::fflush(stderr);
    return false;
}

std::string Plus3::DiscPath(int slot) const
{
    const auto* image = dynamic_cast<const DiscImage*>(slots[slot & 1].drive.get());
    return image ? image->Path() : std::string();
}

void Plus3::SaveState(StateWriter& out, uint32_t now) const
{
    out.Put8(latch);
    out.Put8(doubleDensity);
    controller.SaveState(out, now);
    for (const DriveSlot& slot : slots)
        slot.drive->SaveState(out);
}

bool Plus3::LoadState(StateReader& in, uint32_t now)
{
    // Checked whole on a copy of the reader first, so that a damaged state
    // changes nothing.
    for (bool apply : {false, true}) {
        StateReader pass = in;
        uint8_t newLatch = uint8_t(pass.Get8());
        bool newDensity = pass.GetBool();
        if (!controller.LoadState(pass, now, apply))
            return false;
        for (DriveSlot& slot : slots)
            if (!slot.drive->LoadState(pass, apply))
                return false;
        if (!pass.Whole())
            return false;
        if (apply) {
            latch = newLatch;
            doubleDensity = newDensity;
            in = pass;
        }
    }
    return true;
}
