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
// The command processor is a state machine whose place lives in plain
// fields (the step to take when its wait ends, the wait still to come, a
// pulse counter and a byte index), so that a snapshot holds a command in
// flight. It runs only inside a register access whose time has reached the
// end of its wait (Sync): it then lets that much emulated time pass, takes
// the steps that follow until the next wait and stops there, so it never
// runs ahead of the processor and takes no time of its own. Idle, it runs
// once per register access, only to let the disc turn on while the motor
// runs.
// Every wait ends at once on an immediate force interrupt, and a sector that
// never comes ends the command after five index pulses, so no command can
// hang the machine.
//
// The chip knows nothing of the machine: the Plus 3 wires it to two drives
// and calls it on the processor's thread (or a test calls it directly).
#include <cstdint>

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

    Wd1770() = default;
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
    // Runs the controller on when `time` has reached the end of its wait.
    void Sync(uint32_t time);

    // The time from which the next access counts (the processor's clock
    // restarts when the machine is configured).
    void SetTimeBase(uint32_t time) { lastSync = time; }
    // A drive was replaced: the sector in hand is no longer there (its bytes
    // read as zeros and writes to it are dropped).
    void ForgetSector()
    {
        sector.data = nullptr;
        sectorSlot = NO_SECTOR;
    }
    // Write-sector commands completed so far, for the write-back schedule.
    uint32_t WritesCompleted() const { return writesCompleted; }
    bool Busy() const { return status & STATUS_BUSY; }
    // True while a sector's bytes are being stored: the disc then holds a
    // sector half old, half new.
    bool WritingSector() const { return writingSector; }

    // Snapshots: the registers, the pending command and force-interrupt
    // flags, the motor's countdown and the cycles since the last run, counted
    // to processor time `now` (the machine's present, in the processor's
    // clock); while busy (status bit 0) the command's place follows: its
    // step, the wait still to come, its counters and the sector in hand.
    // An idle controller's state is the same bytes whatever came before.
    // LoadState gives false, changing nothing, for a damaged state; without
    // `apply` it only checks. The drives are wired before a load: the sector
    // in hand is looked up again in the drive it came from.
    void SaveState(StateWriter& out, uint32_t now) const;
    bool LoadState(StateReader& in, uint32_t now, bool apply = true);

private:
    // Where a command stands: the step taken when its wait has passed.
    enum Step : uint8_t {
        STEP_IDLE,           // between commands
        STEP_ONE_SETTLED,    // type I: the first settle passed: spin up
        STEP_ONE_READY,      // type I: spun up and settled: step
        STEP_ONE_SEEKING,    // restore and seek: a step passed
        STEP_ONE_STEPPED,    // step, step in, step out: the step passed
        STEP_ONE_VERIFY_ID,  // verify: an ID or the index passed
        STEP_SPIN_ID,        // spin-up: an ID or the index passed
        STEP_TWO_SETTLED,    // type II: the first wait passed: spin up
        STEP_TWO_DELAYED,    // type II: the 30 ms delay passed: search
        STEP_TWO_ID,         // type II: an ID or the index passed
        STEP_READ_BYTE,      // read: a byte time passed
        STEP_WRITE_GAP,      // write: two byte times passed: ask for data
        STEP_WRITE_FIRST,    // write: nine more: the first byte served?
        STEP_WRITE_MARK,     // write: the gap and the data mark passed
        STEP_WRITE_BYTE,     // write: a byte time passed
        STEP_LAST_WAIT,      // the command's last wait passed: it ends
        STEP_COUNT
    };
    static constexpr uint8_t NO_SECTOR = 0xFF;  // sectorSlot: no bytes in hand

    // One step and what follows it up to the next wait: true to go on at
    // once, false when the controller waits (for its wait to pass, or idle
    // for the next access).
    bool TakeStep();
    // Lets n cycles of emulated time pass, then takes `next`: true when the
    // processor's time is there already (or a force interrupt ends the wait).
    bool Wait(uint32_t n, Step next);
    bool WaitNextId(Step next);
    bool Idle();
    bool EndCommand();
    bool Stopped() const { return immediateInterrupt; }
    bool SpinUp();
    bool SpinUpPulses();
    bool SpunUp();
    bool TypeOne();
    bool TypeOneReady();
    bool Seek();
    bool TypeOneStepped();
    bool VerifyPulses();
    bool Verified(bool found);
    bool TypeTwo();
    bool Search();
    bool FoundId();
    bool SectorDone();
    bool ReadBytes();
    bool WriteBytes();
    uint32_t SectorSize() const { return sector.size < SECTOR_BYTES ? sector.size : SECTOR_BYTES; }
    DiscDrive& Drive() const { return *drives[selected]; }
    void AdvanceDrives(uint32_t cycles);

    static constexpr uint32_t SECTOR_BYTES = 256;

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

    // The command's place (saved while busy).
    Step step = STEP_IDLE;
    uint32_t pending = 0;     // cycles the controller still waits for
    uint32_t pulses = 0;      // index pulses counted by spin-up, verify or search
    uint32_t byteIndex = 0;   // of the sector being moved
    uint8_t sectorSlot = NO_SECTOR;  // the drive slot `sector`'s bytes are in

    // Hand-over with the processor.
    uint32_t lastSync = 0;  // time of the last run
    uint32_t elapsed = 0;   // emulated cycles not yet consumed
};
