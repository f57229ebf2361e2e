#include "disc/Wd1770.h"

#include "machine/StateBytes.h"

namespace {

// Step rates of command bits 0-1, in cycles (3, 6, 10 and 15 ms).
constexpr uint32_t STEP_CYCLES[4] = {6000, 12000, 20000, 30000};
// Index pulses: the motor runs on for nine after a command; spin-up and a
// verify wait six; a type II command gives up on its sector after five.
constexpr uint32_t MOTOR_RUN_ON = 9;
constexpr int SPIN_UP_PULSES = 6;
constexpr int VERIFY_PULSES = 6;
constexpr int NOT_FOUND_PULSES = 5;
constexpr uint32_t SECTOR_BYTES = 256;
// The controller's own stack: its calls nest a few frames deep.
constexpr size_t STACK_BYTES = 256 * 1024;

}  // namespace

Wd1770::Wd1770() : controller(&Wd1770::Body, this, STACK_BYTES) {}

void Wd1770::SetDrive(int slot, DiscDrive* drive, bool protect)
{
    drives[slot & 1] = drive;
    writeProtect[slot & 1] = protect;
}

void Wd1770::Write(int reg, uint32_t time, uint8_t value)
{
    Sync(time);
    switch (reg & 3) {
    case REG_COMMAND_STATUS:
        if ((value & 0xF0) == 0xD0) {
            // Force interrupt. 0xD4 ends a type II command at the next index
            // pulse; with bit 3 set, or with neither condition (0xD0, the
            // plain "terminate"), the command ends at its next wait.
            immediateInterrupt = (value & 0x08) || !(value & 0x0C);
            indexInterrupt = value & 0x04;
        } else {
            command = value;
            commandPending = true;
        }
        break;
    case REG_TRACK:
        if (!Busy())
            track = value;
        break;
    case REG_SECTOR:
        if (!Busy())
            sectorRegister = value;
        break;
    case REG_DATA:
        data = value;
        status &= ~STATUS_DATA_REQUEST;
        break;
    }
}

uint8_t Wd1770::Read(int reg, uint32_t time)
{
    Sync(time);
    switch (reg & 3) {
    case REG_COMMAND_STATUS:
        return status;
    case REG_TRACK:
        return track;
    case REG_SECTOR:
        return sectorRegister;
    default:
        status &= ~STATUS_DATA_REQUEST;
        return data;
    }
}

// Processor side: resume the controller once the time it waits for has come.
void Wd1770::Sync(uint32_t time)
{
    uint32_t since = time - lastSync;
    if (since < pending)
        return;
    elapsed = since;
    lastSync = time;
    controller.Resume();
}

void Wd1770::Body(void* self)
{
    static_cast<Wd1770*>(self)->CommandLoop();
}

void Wd1770::CommandLoop()
{
    for (;;) {
        if (commandPending) {
            commandPending = false;
            immediateInterrupt = false;
            status |= STATUS_BUSY;
            // A command written while this one runs waits its turn.
            current = command;
            if (current < 0x80)
                TypeOne();
            else if (current < 0xC0)
                TypeTwo();
            status &= ~STATUS_BUSY;
            Drive().SetLine(DiscDrive::LINE_REVOLUTIONS, 0);
            continue;
        }
        // Idle: the disc turns on while the motor runs on.
        if (motorCountdown != 0) {
            AdvanceDrives(elapsed);
            uint32_t pulses = Drive().GetLine(DiscDrive::LINE_REVOLUTIONS);
            Drive().SetLine(DiscDrive::LINE_REVOLUTIONS, 0);
            motorCountdown = pulses >= motorCountdown ? 0 : motorCountdown - pulses;
        }
        elapsed = 0;
        pending = 0;
        controller.Yield();
    }
}

void Wd1770::AdvanceDrives(uint32_t cycles)
{
    drives[0]->Advance(cycles);
    drives[1]->Advance(cycles);
}

// Lets n cycles of emulated time pass, parking for as long as the processor
// has not caught up with them.
void Wd1770::WaitCycles(uint32_t n)
{
    if (Stopped())
        return;
    AdvanceDrives(n);
    while (n > elapsed && !Stopped()) {
        n -= elapsed;
        pending = n;
        controller.Yield();
    }
    elapsed = n > elapsed ? 0 : elapsed - n;
    pending = 0;
}

void Wd1770::WaitNextId()
{
    Drive().NextSector(sector);
    WaitCycles(sector.wait);
}

// Spins the motor up unless command bit 3 says not to or it still runs.
// False when a force interrupt ended the wait.
bool Wd1770::SpinUp()
{
    if ((current & 0x08) || motorCountdown != 0)
        return true;
    motorCountdown = MOTOR_RUN_ON;
    for (int pulses = 0; pulses < SPIN_UP_PULSES && !Stopped();) {
        WaitNextId();
        if (!sector.found)
            ++pulses;
    }
    return !Stopped();
}

void Wd1770::TypeOne()
{
    const uint32_t stepTime = STEP_CYCLES[current & 3];
    status &= 0xE5;
    WaitCycles(16);
    status &= ~STATUS_SPUN_UP;
    if (!SpinUp())
        return;
    status |= STATUS_SPUN_UP;

    // The drive is looked up afresh after every wait: a disc may be
    // inserted while the controller is parked.
    if (current >= 0x40)
        Drive().SetLine(DiscDrive::LINE_DIRECTION, current >= 0x60 ? -1 : 1);
    if (current < 0x10) {
        data = 0;
        track = 0xFF;
    }
    WaitCycles(16);

    if (current < 0x20) {
        // Restore and seek: step until the track register reaches the data
        // register (or the drive reports track 0 when stepping out).
        while (!Stopped()) {
            target = data;
            if (track == target)
                break;
            int32_t direction = track < target ? 1 : -1;
            Drive().SetLine(DiscDrive::LINE_DIRECTION, direction);
            track = uint8_t(track + direction);
            if (Drive().GetLine(DiscDrive::LINE_TRACK0) && direction < 0) {
                track = 0;
                break;
            }
            Drive().SetLine(DiscDrive::LINE_STEP, 1);
            WaitCycles(stepTime);
        }
    } else {
        int32_t direction = int32_t(Drive().GetLine(DiscDrive::LINE_DIRECTION));
        if (current & 0x10)
            track = uint8_t(track + direction);
        if (Drive().GetLine(DiscDrive::LINE_TRACK0) && direction < 0) {
            // The track-0 line tells the register where the head is, with
            // or without the update flag.
            track = 0;
        } else {
            Drive().SetLine(DiscDrive::LINE_STEP, 1);
            WaitCycles(stepTime);
        }
    }
    if (Stopped())
        return;

    if (current & 0x04) {
        bool found = Verify();
        // An interrupted verify has found nothing wrong.
        if (Stopped())
            return;
        if (found)
            status &= ~STATUS_CRC_ERROR;
        else
            status |= STATUS_NOT_FOUND;
        WaitCycles(16);
    }
}

// Looks for an ID of the track register's track; false after six index
// pulses without one (or when interrupted).
bool Wd1770::Verify()
{
    for (int pulses = 0; pulses < VERIFY_PULSES && !Stopped();) {
        WaitNextId();
        if (!sector.found) {
            ++pulses;
        } else if (sector.track == track) {
            if (sector.idOk)
                return true;
            status |= STATUS_CRC_ERROR;
        }
    }
    return false;
}

void Wd1770::TypeTwo()
{
    const bool write = current & 0x20;
    const bool multiple = current & 0x10;
    // A data request left over from the last command would hand the
    // filing system a stale byte: it goes with the other error bits.
    status &= 0x89;
    WaitCycles(5);
    if (!SpinUp())
        return;
    if (current & 0x04)
        WaitCycles(60);

    int pulses = 0;
    while (!Stopped()) {
        if (write && (writeProtect[selected] || Drive().GetLine(DiscDrive::LINE_WRITE_PROTECT))) {
            status |= STATUS_WRITE_PROTECT;
            return;
        }
        if (pulses == NOT_FOUND_PULSES) {
            status |= STATUS_NOT_FOUND;
            return;
        }
        WaitNextId();
        if (!sector.found) {
            ++pulses;
            if (indexInterrupt)
                return;
            continue;
        }
        if (sector.track != track || sector.sector != sectorRegister)
            continue;
        if (!sector.idOk) {
            status |= STATUS_CRC_ERROR;
        } else {
            status &= ~STATUS_CRC_ERROR;
            const bool doubleDensity = sector.byteTime == 64;
            if (!TransferSector(write, doubleDensity))
                return;
        }
        if (!multiple)
            return;
        ++sectorRegister;
    }
}

// Moves one sector between the data register and the disc, a byte per byte
// time, with data request set for each. False when the command ends here.
bool Wd1770::TransferSector(bool write, bool doubleDensity)
{
    const uint32_t b = sector.byteTime;
    const uint32_t size = sector.size < SECTOR_BYTES ? sector.size : SECTOR_BYTES;
    if (write) {
        WaitCycles(2 * b);
        status |= STATUS_DATA_REQUEST;
        WaitCycles(9 * b);
        if (status & STATUS_DATA_REQUEST) {
            status |= STATUS_LOST_DATA;
            return false;
        }
        WaitCycles(doubleDensity ? 24 : 896);
        writingSector = true;
        for (uint32_t i = 0; i < size && !Stopped(); ++i) {
            if (sector.data)
                sector.data[i] = data;
            // The last byte has no successor to ask for: it is written out
            // while the CRC follows.
            if (i + 1 < size)
                status |= STATUS_DATA_REQUEST;
            WaitCycles(b);
            if (status & STATUS_DATA_REQUEST) {
                status |= STATUS_LOST_DATA;
                data = 0;
            }
        }
        writingSector = false;
        if (sector.data)
            Drive().MarkModified();
        ++writesCompleted;
        return !Stopped();
    }

    status = uint8_t((status & ~(STATUS_SPUN_UP | STATUS_CRC_ERROR)) | (sector.deleted ? STATUS_SPUN_UP : 0));
    for (uint32_t i = 0; i < size && !Stopped(); ++i) {
        data = sector.data ? sector.data[i] : 0;
        status |= STATUS_DATA_REQUEST;
        WaitCycles(b);
        if (status & STATUS_DATA_REQUEST)
            status |= STATUS_LOST_DATA;
    }
    if (!sector.dataOk) {
        status |= STATUS_CRC_ERROR;
        return false;
    }
    return !Stopped();
}

void Wd1770::SaveState(StateWriter& out, uint32_t now) const
{
    out.Put8(status);
    out.Put8(command);
    out.Put8(track);
    out.Put8(sectorRegister);
    out.Put8(data);
    out.Put8(target);
    out.Put8(commandPending);
    out.Put8(immediateInterrupt);
    out.Put8(indexInterrupt);
    out.Put32(motorCountdown);
    out.Put8(uint32_t(selected));
    out.Put32(now - lastSync);
}

bool Wd1770::LoadState(StateReader& in, uint32_t now, bool apply)
{
    uint8_t r[6];
    for (uint8_t& b : r)
        b = uint8_t(in.Get8());
    bool newPending = in.GetBool();
    bool newImmediate = in.GetBool();
    bool newIndex = in.GetBool();
    uint32_t newCountdown = in.Get32();
    uint32_t newSelected = in.Get8();
    uint32_t sinceSync = in.Get32();
    // Only an idle controller is saved.
    if (in.Failed() || (r[0] & STATUS_BUSY) || newSelected > 1)
        return false;
    if (!apply)
        return true;
    status = r[0];
    command = r[1];
    track = r[2];
    sectorRegister = r[3];
    data = r[4];
    target = r[5];
    commandPending = newPending;
    immediateInterrupt = newImmediate;
    indexInterrupt = newIndex;
    motorCountdown = newCountdown;
    selected = int(newSelected);
    lastSync = now - sinceSync;
    pending = 0;
    return true;
}
