#pragma once
// The WD1770 floppy-disc controller of the Plus 3 interface. Four registers,
// numbered as their offsets from 0xFCC4:
//   0 write: command (0xD0-0xDF: force interrupt); read: status
//   1 track register      2 sector register      3 data register
// Status bits: 0x01 busy, 0x02 data request, 0x04 lost data, 0x08 CRC error,
// 0x10 seek error / record not found, 0x20 spin-up done / deleted data,
// 0x40 write protected.
//
// Implemented: restore, seek, step, step in, step out (type I) and read and
// write sector with the multiple-sector option (type II); 0xC0-0xFF other
// than force interrupt are accepted and do nothing. The controller raises no
// interrupt: the filing system polls busy and data request.
//
// The command processor is a coroutine nested inside the processor's core:
// it runs only inside a register access whose time has reached the wait it
// parked on (WaitCycles), lets that much emulated time pass and parks again,
// so it never runs ahead of the processor and takes no time of its own: idle,
// it is resumed once per register access, only to let the disc turn on while
// the motor runs.
// Every wait ends at once on an immediate force interrupt, and a sector that
// never comes ends the command after five index pulses, so no command can
// hang the machine. The body holds nothing that needs its destructor run: a
// controller destroyed while parked is simply abandoned where it stands.
//
// The chip knows nothing of the machine: the Plus 3 wires it to two drives
// and calls it on the processor's thread (or a test calls it directly).
#include <cstdint>

#include "cpu/Coroutine.h"
#include "disc/DiscDrive.h"

class StateReader;
class StateWriter;

class Wd1770 {
public:
    enum Register : int { REG_COMMAND_STATUS = 0, REG_TRACK = 1, REG_SECTOR = 2, REG_DATA = 3 };
    enum Status : uint8_t {
        STATUS_BUSY = 0x01,
        STATUS_DATA_REQUEST = 0x02,
        STATUS_LOST_DATA = 0x04,
        STATUS_CRC_ERROR = 0x08,
        STATUS_NOT_FOUND = 0x10,    // seek error (type I), record not found (type II)
        STATUS_SPUN_UP = 0x20,      // spin-up done (type I), deleted data (type II read)
        STATUS_WRITE_PROTECT = 0x40,
    };

    Wd1770();
    Wd1770(const Wd1770&) = delete;
    Wd1770& operator=(const Wd1770&) = delete;

    // Wiring: the drive in each of the two slots (never null) and whether
    // the slot is write-protected; the slot the drive-control latch selects.
    void SetDrive(int slot, DiscDrive* drive, bool writeProtect);
    void Select(int slot) { selected = slot & 1; }
    int Selected() const { return selected; }

    // Register accesses at processor time `time`: each first lets the
    // controller catch up with that time (Sync).
    void Write(int reg, uint32_t time, uint8_t value);
    uint8_t Read(int reg, uint32_t time);
    // Resumes the controller when `time` has reached the wait it parked on.
    void Sync(uint32_t time);

    // The time from which the next access counts (the processor's clock
    // restarts when the machine is configured).
    void SetTimeBase(uint32_t time) { lastSync = time; }
    // A drive was replaced: the sector in hand is no longer there (its bytes
    // read as zeros and writes to it are dropped).
    void ForgetSector() { sector.data = nullptr; }
    // Write-sector commands completed so far, for the write-back schedule.
    uint32_t WritesCompleted() const { return writesCompleted; }
    bool Busy() const { return status & STATUS_BUSY; }
    // True while a sector's bytes are being stored: the disc then holds a
    // sector half old, half new.
    bool WritingSector() const { return writingSector; }

    // Snapshots of an idle controller (a command in progress lives on the
    // controller's stack, which no snapshot holds): the registers, the
    // pending command and force-interrupt flags, the motor's countdown and
    // the cycles since the last resumption, counted to processor time `now`
    // (the machine's present, in the processor's clock).
    // LoadState gives false, changing nothing, for a damaged state; without
    // `apply` it only checks.
    void SaveState(StateWriter& out, uint32_t now) const;
    bool LoadState(StateReader& in, uint32_t now, bool apply = true);

private:
    static void Body(void* controller);
    void CommandLoop();
    void WaitCycles(uint32_t n);
    void WaitNextId();
    bool Stopped() const { return immediateInterrupt; }
    bool SpinUp();
    void TypeOne();
    bool Verify();
    void TypeTwo();
    bool TransferSector(bool write, bool doubleDensity);
    DiscDrive& Drive() const { return *drives[selected]; }
    void AdvanceDrives(uint32_t cycles);

    // Registers.
    uint8_t status = 0;
    uint8_t command = 0;  // the last written
    uint8_t current = 0;  // the one executing
    uint8_t track = 0;
    uint8_t sectorRegister = 0;
    uint8_t data = 0;
    uint8_t target = 0;  // of a seek

    bool commandPending = false;
    bool immediateInterrupt = false;
    bool indexInterrupt = false;
    uint32_t motorCountdown = 0;  // index pulses before a command spins up again
    SectorInfo sector;            // as NextSector last reported it
    uint32_t writesCompleted = 0;
    bool writingSector = false;

    DiscDrive* drives[2] = {};
    bool writeProtect[2] = {};
    int selected = 0;

    // Hand-over with the processor.
    uint32_t lastSync = 0;  // time of the last resumption
    uint32_t elapsed = 0;   // emulated cycles not yet consumed
    uint32_t pending = 0;   // cycles the parked controller still waits for
    Coroutine controller;   // last: its stack goes before everything it uses
};
