#pragma once
// The Plus 3 disc interface, component 4 (listed only while the Plus3
// setting is on). Registers, each trapped at its one address:
//   0xFCC0 write: drive-control latch: bit 0 selects drive slot 0, bit 1
//          slot 1 (bit 1 wins; with neither the selection stays), bit 2 the
//          side, bit 3 set single density; read: always 1
//   0xFCC4-0xFCC7: the WD1770's command/status, track, sector and data
//          registers (Wd1770.h)
// It owns two drive slots: slot 0 takes the disc images opened through
// OpenDisc; slot 1 (the second drive) only those a front end puts there by
// slot (the libretro core's disc control), and stays empty otherwise. A slot
// is write-protected by its setting (Drive1WriteProtect, Drive2WriteProtect,
// as the machine's settings say when the Plus 3 is attached) or by its image
// file.
//
// A modified image is written back to its file (through the one atomic
// writer) once a second of wall time has passed without another write
// command, at the latest five seconds after the first unsaved write (a
// command left unfinished does not hold it back; a sector half-written does,
// until no write has completed for those five seconds), and when the disc
// is replaced or ejected and when the Plus 3 is destroyed. A
// write-back that fails leaves the file as it was, says so on standard
// error and to the user (a note), keeps the changes and tries again five
// seconds later or a second after a later write, whichever comes first.
// An image inserted writable is locked (DiscImage::Lock); one another
// program holds is inserted write-protected, with a note. Notes go to the
// Machine's observer (Machine::TellUser).
//
// Register accesses come on the processor's thread from inside its core;
// Run and OpenDisc on the run-loop or main thread while the core is parked.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "disc/DiscDrive.h"
#include "disc/Wd1770.h"
#include "machine/Component.h"

class DiscImage;
class Settings;
class StateReader;
class StateWriter;

class Plus3 final : public Component {
public:
    // The addresses the Plus 3 traps.
    static constexpr uint32_t REGISTERS[] = {0xFCC4, 0xFCC5, 0xFCC6, 0xFCC7, 0xFCC0};
    static constexpr uint8_t LATCH_SINGLE_DENSITY = 0x08;

    explicit Plus3(const Settings& settings);
    ~Plus3() override;

    int Attach(Machine* machine, int index) override;
    bool Write(uint32_t address, uint32_t time, uint8_t value, uint32_t companion) override;
    bool Read(uint32_t address, uint32_t time, uint8_t& value, uint32_t& companion) override;
    bool Notify(const Message& message, uint32_t time) override;
    // Writes a modified disc back when its writes have settled; returns
    // FRAME_CYCLES (the controller keeps its own time).
    uint32_t Run(uint32_t cycles, uint8_t skipFrame) override;

    // 0: not a disc image it takes; 1: a single-density (DFS) image and
    // 2: a double-density (ADFS) one, now in drive slot `slot` (0 or 1).
    int OpenDisc(const char* path, int slot = 0);
    // The same for a disc image already read (media::... gives one from
    // bytes): the disc in the slot is written back and replaced.
    int InsertDisc(std::unique_ptr<DiscImage> image, int slot = 0);
    // Why the last OpenDisc refused a file named as a disc image ("NAME:
    // reason"); empty when the name is not a disc image's.
    const std::string& OpenError() const { return openError; }
    // Empties a drive slot, writing a modified disc back first; false when
    // that failed (its changes are lost).
    bool EjectDisc(int slot = 0);
    // Writes every modified disc back now; false when one failed (said on
    // standard error).
    bool WriteBack();

    // Puts bytes back on the disc in a slot (DiscImage::RestoreContents),
    // for a state that carries the disc: false, changing nothing, for an
    // empty slot or bytes of another size. A disc they change is written
    // back as after a write command.
    bool RestoreDiscContents(int slot, const uint8_t* bytes, size_t size);
    // Counts the discs put into or taken out of either slot (each OpenDisc,
    // InsertDisc, EjectDisc): a state of the machine before a change holds
    // a disc no longer in the drive.
    uint32_t DiscChanges() const { return discChanges; }
    // Moves with every sector written whole and every RestoreDiscContents:
    // where it stands still and no sector is being written, the discs' bytes
    // are as they were.
    uint32_t DiscWrites() const { return controller.WritesCompleted() + restores; }
    bool WritingSector() const { return controller.WritingSector(); }

    // The two drives' write protection, changed in place.
    void SetWriteProtect(bool drive1, bool drive2);

    // For tests and the benchmark: put a drive into a slot (the old one is
    // written back and dropped; false when that failed), and the drive in a
    // slot.
    bool InsertDrive(int slot, std::unique_ptr<DiscDrive> drive, const std::string& path = "");
    DiscDrive& Drive(int slot) const { return *slots[slot & 1].drive; }
    uint8_t Latch() const { return latch; }
    // The image file in a drive slot ("" for an empty drive).
    std::string DiscPath(int slot) const;
    // True while the controller is inside a command.
    bool ControllerBusy() const { return controller.Busy(); }
    // The drive slot the latch selects, and the controller's register
    // accesses so far (a count that moves while the filing system uses the
    // disc), for the status line.
    int SelectedDrive() const { return controller.Selected(); }
    uint32_t ControllerAccesses() const { return controllerAccesses; }

    // Snapshots: the drive-control latch, the controller and both drives'
    // heads, counted to processor time `now`. The discs themselves are not
    // part of it (the snapshot names their files). A damaged state changes
    // nothing and gives false.
    void SaveState(StateWriter& out, uint32_t now) const;
    bool LoadState(StateReader& in, uint32_t now);

private:
    using WallClock = std::chrono::steady_clock;
    struct DriveSlot {
        std::unique_ptr<DiscDrive> drive;
        std::string path;   // the image's file, for messages
        bool writeProtect;  // the slot's setting
        std::string failure;  // the last write-back's failure, as told; empty after a success
    };
    // `keeping`: the drive stays, with its changes, after a failure.
    bool WriteBackSlot(DriveSlot& slot, bool keeping);
    // Locks the slot's image while the slot is writable.
    void UpdateLock(DriveSlot& slot, bool tell);
    // Said on standard error (`said`) and to the user (`note`).
    void Tell(const std::string& said, const std::string& note);

    Machine* machine = nullptr;
    int index = 0;
    DriveSlot slots[2];
    uint8_t latch = 0;
    bool doubleDensity = true;
    Wd1770 controller;
    uint32_t controllerAccesses = 0;
    uint32_t discChanges = 0;
    uint32_t restores = 0;
    std::string openError;

    // Starts the write-back schedule for a change not seen as a write command.
    void Unsaved(WallClock::time_point now);

    // Write-back schedule: write commands seen, and when the unsaved ones
    // came.
    uint32_t writesSeen = 0;
    bool unsaved = false;
    bool writesSinceTry = false;  // a write came after the last try
    WallClock::time_point firstUnsaved;  // or the last failed try
    WallClock::time_point lastWrite;
};
