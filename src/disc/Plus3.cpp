#include "disc/Plus3.h"

#include <cerrno>
#include <cstring>

#include "cpu/Cpu.h"
#include "disc/DiscImage.h"
#include "machine/Diagnostics.h"
#include "machine/Log.h"
#include "machine/Machine.h"
#include "machine/Messages.h"
#include "machine/Settings.h"
#include "machine/StateBytes.h"

namespace {

// Wall time a modified disc waits for further writes before it is written
// back, and the longest it waits while writes keep coming.
constexpr auto WRITE_BACK_QUIET = std::chrono::seconds(1);
constexpr auto WRITE_BACK_LATEST = std::chrono::seconds(5);

std::string BaseName(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Why a disc was not saved, for the user: "no space left on game.ssd".
std::string FailureReason(int code, const std::string& name)
{
    switch (code) {
    case ENOSPC: return "no space left on " + name;
    case EDQUOT: return "disc quota exceeded on " + name;
    case EFBIG: return "file size limit reached on " + name;
    case 0: return "unable to write " + name;
    default: return name + ": " + std::strerror(code);
    }
}

}  // namespace

Plus3::Plus3(const Settings& settings)
{
    slots[0] = {std::make_unique<EmptyDrive>(), "", settings.Drive1WriteProtect, ""};
    slots[1] = {std::make_unique<EmptyDrive>(), "", settings.Drive2WriteProtect, ""};
    for (int i = 0; i < 2; ++i)
        controller.SetDrive(i, slots[i].drive.get(), slots[i].writeProtect);
}

Plus3::~Plus3()
{
    // A command in progress is simply dropped; the discs are saved here.
    for (DriveSlot& slot : slots)
        if (auto* image = dynamic_cast<DiscImage*>(slot.drive.get()); image && !WriteBackSlot(slot, false))
            image->DropChanges();  // said lost
}

int Plus3::Attach(Machine* m, int i)
{
    machine = m;
    index = i;
    // The write-protect settings may have changed since construction.
    const Settings& settings = machine->CurrentSettings();
    slots[0].writeProtect = settings.Drive1WriteProtect;
    slots[1].writeProtect = settings.Drive2WriteProtect;
    for (int s = 0; s < 2; ++s) {
        UpdateLock(slots[s], true);
        controller.SetDrive(s, slots[s].drive.get(), slots[s].writeProtect);
    }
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
    ++controllerAccesses;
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
    ++controllerAccesses;
    value = controller.Read(int(address - 0xFCC4), time);
    return false;
}

bool Plus3::Notify(const Message&, uint32_t)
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
        Unsaved(now);
    }
    // A command may be left unfinished for good (a program that stops
    // polling): only a sector caught half-written holds the save back, and
    // only until its write has plainly stalled.
    bool settled = !controller.WritingSector() || now - lastWrite >= WRITE_BACK_LATEST;
    bool quiet = writesSinceTry && now - lastWrite >= WRITE_BACK_QUIET;
    if (settled && (quiet || now - firstUnsaved >= WRITE_BACK_LATEST)) {
        writesSinceTry = false;
        if (WriteBack())
            unsaved = false;
        else
            firstUnsaved = now;  // tried again five seconds on, or after a later write
    }
    return FRAME_CYCLES;
}

void Plus3::Unsaved(WallClock::time_point now)
{
    lastWrite = now;
    if (!unsaved)
        firstUnsaved = now;
    unsaved = true;
    writesSinceTry = true;
}

bool Plus3::RestoreDiscContents(int slot, const uint8_t* bytes, size_t size)
{
    auto* image = dynamic_cast<DiscImage*>(slots[slot & 1].drive.get());
    if (!image || !image->RestoreContents(bytes, size))
        return false;
    ++restores;
    if (image->Modified())
        Unsaved(WallClock::now());
    return true;
}

int Plus3::OpenDisc(const char* path, int slot)
{
    openError.clear();
    if (!DiscImage::IsDiscName(path))
        return 0;
    // The disc in the drive is saved before the new one is read: it may be
    // the same file.
    WriteBackSlot(slots[slot & 1], true);
    auto image = std::make_unique<DiscImage>();
    if (!image->Open(path)) {
        // Named as a disc image but not one: the reason is kept for the caller.
        const std::string& why = image->Error();
        openError = why.rfind(path, 0) == 0 ? why : std::string(path) + ": " + why;
        return 0;
    }
    return InsertDisc(std::move(image), slot);
}

int Plus3::InsertDisc(std::unique_ptr<DiscImage> image, int slot)
{
    if (!image)
        return 0;
    int kind = image->GetLine(DiscDrive::LINE_DOUBLE_DENSITY_DISC) ? 2 : 1;
    const std::string path = image->Path();
    InsertDrive(slot, std::move(image), path);
    // Locked once the disc it replaces (maybe the same file) has let go.
    UpdateLock(slots[slot & 1], true);
    return kind;
}

bool Plus3::EjectDisc(int slot)
{
    return InsertDrive(slot, std::make_unique<EmptyDrive>());
}

bool Plus3::InsertDrive(int slot, std::unique_ptr<DiscDrive> drive, const std::string& path)
{
    DriveSlot& s = slots[slot & 1];
    const bool saved = WriteBackSlot(s, false);
    // Said lost: the destructor does not try again.
    if (auto* image = dynamic_cast<DiscImage*>(s.drive.get()); image && !saved)
        image->DropChanges();
    // Side and density come from the latch, not from the disc.
    drive->SetLine(DiscDrive::LINE_SIDE, (latch >> 2) & 1);
    drive->SetLine(DiscDrive::LINE_DENSITY, doubleDensity);
    controller.ForgetSector();
    // An empty drive emptied again changes nothing.
    if (!dynamic_cast<EmptyDrive*>(s.drive.get()) || !dynamic_cast<EmptyDrive*>(drive.get()))
        ++discChanges;
    s.drive = std::move(drive);
    s.path = path;
    s.failure.clear();
    controller.SetDrive(slot, s.drive.get(), s.writeProtect);
    return saved;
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
    auto* image = dynamic_cast<DiscImage*>(slot.drive.get());
    const bool modified = image && image->Modified();
    if (slot.drive->WriteBack()) {
        if (image && image->LastConflict() != DiscImage::Conflict::None) {
            const bool gone = image->LastConflict() == DiscImage::Conflict::Vanished;
            const std::string& old = image->ReplacedPath();
            slot.path = image->Path();
            Tell("ombrix: " + diagnostics::Shown(old) +
                     (gone ? " was deleted" : " was changed by another program") +
                     " while the disc was in the drive; it is left as it is, and the disc is saved as " +
                     diagnostics::Shown(slot.path) + ", the drive's file from now on",
                 BaseName(old) + (gone ? " was deleted" : " changed elsewhere") + ": disc saved as " +
                     BaseName(slot.path));
        } else if (modified && !slot.failure.empty()) {
            Tell("ombrix: the disc is saved to " + diagnostics::Shown(slot.path) + " now",
                 "Disc saved: " + BaseName(slot.path));
        }
        if (modified)
            slot.failure.clear();
        return true;
    }
    const std::string note = "Disc not saved: " +
                             FailureReason(image ? image->ErrorCode() : 0, BaseName(image ? image->Path() : slot.path)) +
                             (keeping ? "" : "; its changes are lost");
    // A failure that repeats is said once; the last one always.
    if (note != slot.failure || !keeping)
        Tell("ombrix: unable to write the disc back to " + diagnostics::Shown(slot.path) + " (" +
                 (image ? diagnostics::Shown(image->Error()) : std::string("no file")) + "); the file is as it was" +
                 (keeping ? ", the changes stay in the emulated drive and are saved at the next try"
                          : ", the changes are lost"),
             note);
    slot.failure = note;
    return false;
}

void Plus3::UpdateLock(DriveSlot& slot, bool tell)
{
    auto* image = dynamic_cast<DiscImage*>(slot.drive.get());
    if (!image)
        return;
    if (slot.writeProtect) {
        image->Unlock();
        return;
    }
    if (image->ReadOnly() && !image->InUse())
        return;  // the file itself is write-protected
    const bool wasInUse = image->InUse();
    if (!image->Lock() && tell && !wasInUse) {
        const std::string name = BaseName(image->Path());
        Tell("ombrix: " + diagnostics::Shown(image->Path()) +
                 " is in use by another program: inserted write-protected",
             name + " is in use by another program: inserted write-protected");
    }
}

void Plus3::Tell(const std::string& said, const std::string& note)
{
    logging::Write(logging::Category::Disc, logging::Level::Warning, "%s", said.c_str());
    if (machine)
        machine->TellUser(note);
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
