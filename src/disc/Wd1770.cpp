#include "disc/Wd1770.h"

#include "machine/StateBytes.h"

namespace {

// Step rates of command bits 0-1, in cycles (3, 6, 10 and 15 ms).
constexpr uint32_t STEP_CYCLES[4] = {6000, 12000, 20000, 30000};
// Index pulses: the motor runs on for nine after a command; spin-up and a
// verify wait six; a type II command gives up on its sector after five.
constexpr uint32_t MOTOR_RUN_ON = 9;
constexpr uint32_t SPIN_UP_PULSES = 6;
constexpr uint32_t VERIFY_PULSES = 6;
constexpr uint32_t NOT_FOUND_PULSES = 5;

}  // namespace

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

// Processor side: the controller runs on once the time it waits for has
// come, with the time past the end of its wait to spend.
void Wd1770::Sync(uint32_t time)
{
    uint32_t since = time - lastSync;
    if (since < pending)
        return;
    elapsed = since - pending;
    pending = 0;
    lastSync = time;
    while (TakeStep()) {
    }
}

bool Wd1770::TakeStep()
{
    switch (step) {
    case STEP_IDLE: return Idle();
    case STEP_ONE_SETTLED:
        status &= ~STATUS_SPUN_UP;
        return SpinUp();
    case STEP_ONE_READY: return TypeOneReady();
    case STEP_ONE_SEEKING: return Seek();
    case STEP_ONE_STEPPED: return TypeOneStepped();
    case STEP_ONE_VERIFY_ID:
        if (!sector.found) {
            ++pulses;
        } else if (sector.track == track) {
            if (sector.idOk)
                return Verified(true);
            status |= STATUS_CRC_ERROR;
        }
        return VerifyPulses();
    case STEP_SPIN_ID:
        if (!sector.found)
            ++pulses;
        return SpinUpPulses();
    case STEP_TWO_SETTLED: return SpinUp();
    case STEP_TWO_DELAYED:
        pulses = 0;
        return Search();
    case STEP_TWO_ID: return FoundId();
    case STEP_READ_BYTE:
        if (status & STATUS_DATA_REQUEST)
            status |= STATUS_LOST_DATA;
        ++byteIndex;
        return ReadBytes();
    case STEP_WRITE_GAP:
        status |= STATUS_DATA_REQUEST;
        return Wait(9 * sector.byteTime, STEP_WRITE_FIRST);
    case STEP_WRITE_FIRST:
        if (status & STATUS_DATA_REQUEST) {
            status |= STATUS_LOST_DATA;
            return EndCommand();
        }
        return Wait(sector.byteTime == 64 ? 24 : 896, STEP_WRITE_MARK);
    case STEP_WRITE_MARK:
        writingSector = true;
        byteIndex = 0;
        return WriteBytes();
    case STEP_WRITE_BYTE:
        if (status & STATUS_DATA_REQUEST) {
            status |= STATUS_LOST_DATA;
            data = 0;
        }
        ++byteIndex;
        return WriteBytes();
    case STEP_LAST_WAIT:
    case STEP_COUNT: break;
    }
    return EndCommand();
}

// Between commands: the next one starts, or the disc turns on while the
// motor runs on, and the controller waits for the next access.
bool Wd1770::Idle()
{
    if (commandPending) {
        commandPending = false;
        immediateInterrupt = false;
        status |= STATUS_BUSY;
        // A command written while this one runs waits its turn.
        current = command;
        if (current < 0x80)
            return TypeOne();
        if (current < 0xC0)
            return TypeTwo();
        return EndCommand();
    }
    if (motorCountdown != 0) {
        AdvanceDrives(elapsed);
        uint32_t turns = Drive().GetLine(DiscDrive::LINE_REVOLUTIONS);
        Drive().SetLine(DiscDrive::LINE_REVOLUTIONS, 0);
        motorCountdown = turns >= motorCountdown ? 0 : motorCountdown - turns;
    }
    elapsed = 0;
    return false;
}

// The command is over: the time left over goes to the next one or to the
// turning disc.
bool Wd1770::EndCommand()
{
    status &= ~STATUS_BUSY;
    Drive().SetLine(DiscDrive::LINE_REVOLUTIONS, 0);
    step = STEP_IDLE;
    return true;
}

void Wd1770::AdvanceDrives(uint32_t cycles)
{
    drives[0]->Advance(cycles);
    drives[1]->Advance(cycles);
}

// The drives turn through the whole wait at its start; the controller then
// goes on at once with the time it has, or waits for the processor.
bool Wd1770::Wait(uint32_t n, Step next)
{
    step = next;
    if (Stopped())
        return true;
    AdvanceDrives(n);
    if (n <= elapsed) {
        elapsed -= n;
        return true;
    }
    pending = n - elapsed;
    return false;
}

bool Wd1770::WaitNextId(Step next)
{
    Drive().NextSector(sector);
    sectorSlot = uint8_t(selected);
    return Wait(sector.wait, next);
}

// Spins the motor up unless command bit 3 says not to or it still runs.
bool Wd1770::SpinUp()
{
    if ((current & 0x08) || motorCountdown != 0)
        return SpunUp();
    motorCountdown = MOTOR_RUN_ON;
    pulses = 0;
    return SpinUpPulses();
}

bool Wd1770::SpinUpPulses()
{
    if (pulses < SPIN_UP_PULSES && !Stopped())
        return WaitNextId(STEP_SPIN_ID);
    // A force interrupt during the spin-up ends the command.
    return Stopped() ? EndCommand() : SpunUp();
}

bool Wd1770::SpunUp()
{
    if (current >= 0x80) {
        if (current & 0x04)
            return Wait(60, STEP_TWO_DELAYED);
        pulses = 0;
        return Search();
    }
    status |= STATUS_SPUN_UP;
    // The drive is looked up afresh after every wait: a disc may be
    // inserted while the controller waits.
    if (current >= 0x40)
        Drive().SetLine(DiscDrive::LINE_DIRECTION, current >= 0x60 ? -1 : 1);
    if (current < 0x10) {
        data = 0;
        track = 0xFF;
    }
    return Wait(16, STEP_ONE_READY);
}

bool Wd1770::TypeOne()
{
    status &= 0xE5;
    return Wait(16, STEP_ONE_SETTLED);
}

bool Wd1770::TypeOneReady()
{
    if (current < 0x20)
        return Seek();
    int32_t direction = int32_t(Drive().GetLine(DiscDrive::LINE_DIRECTION));
    if (current & 0x10)
        track = uint8_t(track + direction);
    if (Drive().GetLine(DiscDrive::LINE_TRACK0) && direction < 0) {
        // The track-0 line tells the register where the head is, with or
        // without the update flag.
        track = 0;
        return TypeOneStepped();
    }
    Drive().SetLine(DiscDrive::LINE_STEP, 1);
    return Wait(STEP_CYCLES[current & 3], STEP_ONE_STEPPED);
}

// Restore and seek: a step at a time until the track register reaches the
// data register (or the drive reports track 0 when stepping out).
bool Wd1770::Seek()
{
    if (!Stopped()) {
        target = data;
        if (track != target) {
            int32_t direction = track < target ? 1 : -1;
            Drive().SetLine(DiscDrive::LINE_DIRECTION, direction);
            track = uint8_t(track + direction);
            if (Drive().GetLine(DiscDrive::LINE_TRACK0) && direction < 0) {
                track = 0;
                return TypeOneStepped();
            }
            Drive().SetLine(DiscDrive::LINE_STEP, 1);
            return Wait(STEP_CYCLES[current & 3], STEP_ONE_SEEKING);
        }
    }
    return TypeOneStepped();
}

bool Wd1770::TypeOneStepped()
{
    if (Stopped() || !(current & 0x04))
        return EndCommand();
    pulses = 0;
    return VerifyPulses();
}

// Looks for an ID of the track register's track; nothing found after six
// index pulses.
bool Wd1770::VerifyPulses()
{
    if (pulses < VERIFY_PULSES && !Stopped())
        return WaitNextId(STEP_ONE_VERIFY_ID);
    return Verified(false);
}

bool Wd1770::Verified(bool found)
{
    // An interrupted verify has found nothing wrong.
    if (Stopped())
        return EndCommand();
    if (found)
        status &= ~STATUS_CRC_ERROR;
    else
        status |= STATUS_NOT_FOUND;
    return Wait(16, STEP_LAST_WAIT);
}

bool Wd1770::TypeTwo()
{
    // A data request left over from the last command would hand the
    // filing system a stale byte: it goes with the other error bits.
    status &= 0x89;
    return Wait(5, STEP_TWO_SETTLED);
}

// Type II: waits for the ID of the sector register's sector.
bool Wd1770::Search()
{
    const bool write = current & 0x20;
    if (Stopped())
        return EndCommand();
    if (write && (writeProtect[selected] || Drive().GetLine(DiscDrive::LINE_WRITE_PROTECT))) {
        status |= STATUS_WRITE_PROTECT;
        return EndCommand();
    }
    if (pulses == NOT_FOUND_PULSES) {
        status |= STATUS_NOT_FOUND;
        return EndCommand();
    }
    return WaitNextId(STEP_TWO_ID);
}

bool Wd1770::FoundId()
{
    if (!sector.found) {
        ++pulses;
        return indexInterrupt ? EndCommand() : Search();
    }
    if (sector.track != track || sector.sector != sectorRegister)
        return Search();
    if (!sector.idOk) {
        status |= STATUS_CRC_ERROR;
        return SectorDone();
    }
    status &= ~STATUS_CRC_ERROR;
    if (current & 0x20)
        return Wait(2 * sector.byteTime, STEP_WRITE_GAP);
    status = uint8_t((status & ~(STATUS_SPUN_UP | STATUS_CRC_ERROR)) | (sector.deleted ? STATUS_SPUN_UP : 0));
    byteIndex = 0;
    return ReadBytes();
}

// A sector done: the multiple-sector option goes on to the next.
bool Wd1770::SectorDone()
{
    if (!(current & 0x10))
        return EndCommand();
    ++sectorRegister;
    return Search();
}

// A byte per byte time into the data register, with data request set for
// each.
bool Wd1770::ReadBytes()
{
    if (byteIndex < SectorSize() && !Stopped()) {
        data = sector.data ? sector.data[byteIndex] : 0;
        status |= STATUS_DATA_REQUEST;
        return Wait(sector.byteTime, STEP_READ_BYTE);
    }
    if (!sector.dataOk) {
        status |= STATUS_CRC_ERROR;
        return EndCommand();
    }
    return Stopped() ? EndCommand() : SectorDone();
}

// A byte per byte time from the data register, with data request set for
// each but the last.
bool Wd1770::WriteBytes()
{
    const uint32_t size = SectorSize();
    if (byteIndex < size && !Stopped()) {
        if (sector.data)
            sector.data[byteIndex] = data;
        // The last byte has no successor to ask for: it is written out
        // while the CRC follows.
        if (byteIndex + 1 < size)
            status |= STATUS_DATA_REQUEST;
        return Wait(sector.byteTime, STEP_WRITE_BYTE);
    }
    writingSector = false;
    if (sector.data)
        Drive().MarkModified();
    ++writesCompleted;
    return Stopped() ? EndCommand() : SectorDone();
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
    if (!Busy())
        return;
    // The command's place. The sector's bytes are named by their drive slot
    // and ID, and only while they can still be moved: once another ID or
    // the index has passed they are not looked at again.
    out.Put8(step);
    out.Put8(current);
    out.Put32(pending);
    out.Put8(pulses);
    out.Put16(byteIndex);
    out.Put8(writingSector);
    out.Put8(sector.found && sector.data ? sectorSlot : NO_SECTOR);
    out.Put8(sector.found);
    out.Put8(sector.idOk);
    out.Put8(sector.dataOk);
    out.Put8(sector.deleted);
    out.Put8(sector.track);
    out.Put8(sector.sector);
    out.Put8(sector.side);
    out.Put16(sector.size);
    out.Put8(sector.byteTime);
}

bool Wd1770::LoadState(StateReader& in, uint32_t now, bool apply)
{
    const uint8_t newStatus = uint8_t(in.Get8());
    const uint8_t newCommand = uint8_t(in.Get8());
    const uint8_t newTrack = uint8_t(in.Get8());
    const uint8_t newSectorRegister = uint8_t(in.Get8());
    const uint8_t newData = uint8_t(in.Get8());
    const uint8_t newTarget = uint8_t(in.Get8());
    bool newPending = in.GetBool();
    bool newImmediate = in.GetBool();
    bool newIndex = in.GetBool();
    uint32_t newCountdown = in.Get32();
    uint32_t newSelected = in.Get8();
    uint32_t sinceSync = in.Get32();
    if (in.Failed() || newSelected > 1)
        return false;

    // An idle controller holds no command; a busy one's place follows.
    Step newStep = STEP_IDLE;
    uint8_t newCurrent = current;
    uint32_t newWait = 0, newPulses = 0, newIndexByte = 0, newSlot = NO_SECTOR;
    bool newWriting = false;
    SectorInfo newSector;
    if (newStatus & STATUS_BUSY) {
        const uint32_t stepNumber = in.Get8();
        newCurrent = uint8_t(in.Get8());
        newWait = in.Get32();
        newPulses = in.Get8();
        newIndexByte = in.Get16();
        newWriting = in.GetBool();
        newSlot = in.Get8();
        newSector.found = in.Get8();
        newSector.idOk = uint8_t(in.Get8());
        newSector.dataOk = uint8_t(in.Get8());
        newSector.deleted = uint8_t(in.Get8());
        newSector.track = uint8_t(in.Get8());
        newSector.sector = uint8_t(in.Get8());
        newSector.side = uint8_t(in.Get8());
        newSector.size = in.Get16();
        newSector.byteTime = in.Get8();
        if (in.Failed() || stepNumber == STEP_IDLE || stepNumber >= STEP_COUNT)
            return false;
        newStep = Step(stepNumber);
        // Type I steps belong to commands below 0x80, the sector steps to
        // read and write sector (0x80-0xBF); spin-up and the last wait to
        // either.
        const bool typeOne = newStep >= STEP_ONE_SETTLED && newStep <= STEP_ONE_VERIFY_ID;
        const bool typeTwo = newStep >= STEP_TWO_SETTLED && newStep <= STEP_WRITE_BYTE;
        if (newCurrent >= 0xC0 || (typeOne && newCurrent >= 0x80) || (typeTwo && newCurrent < 0x80))
            return false;
        // The longest wait is for the index, a revolution away at most.
        if (newWait > DiscDrive::REVOLUTION_CYCLES || newPulses > VERIFY_PULSES || newIndexByte > SECTOR_BYTES ||
            (newSlot > 1 && newSlot != NO_SECTOR) || newSector.found > 1 || newSector.size > SECTOR_BYTES ||
            (newSector.byteTime != 64 && newSector.byteTime != 128))
            return false;
    }
    if (!apply)
        return true;
    status = newStatus;
    command = newCommand;
    track = newTrack;
    sectorRegister = newSectorRegister;
    data = newData;
    target = newTarget;
    commandPending = newPending;
    immediateInterrupt = newImmediate;
    indexInterrupt = newIndex;
    motorCountdown = newCountdown;
    selected = int(newSelected);
    lastSync = now - sinceSync;
    step = newStep;
    current = newCurrent;
    pending = newWait;
    pulses = newPulses;
    byteIndex = newIndexByte;
    writingSector = newWriting;
    sector = newSector;
    sectorSlot = uint8_t(newSlot);
    if (newSlot != NO_SECTOR && drives[newSlot])
        sector.data = drives[newSlot]->SectorBytes(sector);
    return true;
}
