/*
 * Keeps the head, side, density and rotation as plain counters, which SetLine, Advance and
 * LoadState change and the other methods read. A step uses whatever direction was set before it.
 * The sector lookup here finds nothing; DiscImage overrides it but shares the counters.
 */
#include "disc/DiscDrive.h"

#include "machine/StateBytes.h"

void DiscDrive::SetLine(int line, int32_t value)
{
    switch (line) {
    case LINE_DIRECTION:
        direction = value;
        break;
    case LINE_STEP: {
        // Signed 64-bit, so stepping out from track 0 gives -1 and is ignored instead of wrapping.
        int64_t next = int64_t(track) + direction;
        if (next >= 0 && next < int64_t(tracks))
            track = uint32_t(next);
        break;
    }
    case LINE_SIDE:
        side = uint32_t(value);
        break;
    case LINE_DENSITY:
        density = value != 0;
        break;
    case LINE_REVOLUTIONS:
        revolutions = uint32_t(value);
        break;
    default:
        break;
    }
}

uint32_t DiscDrive::GetLine(int line)
{
    switch (line) {
    case LINE_DIRECTION:
        return uint32_t(direction);
    case LINE_TRACK0:
        return track == 0;
    case LINE_REVOLUTIONS:
        return revolutions;
    default:
        return 0;
    }
}

bool DiscDrive::Open(const char*)
{
    return false;
}

void DiscDrive::Advance(uint32_t cycles)
{
    // The 64-bit sum cannot overflow: position 399,000 plus 2,000 cycles adds one revolution and
    // leaves 1,000.
    uint64_t total = uint64_t(position) + cycles;
    revolutions += uint32_t(total / REVOLUTION_CYCLES);
    position = uint32_t(total % REVOLUTION_CYCLES);
}

void DiscDrive::NextSector(SectorInfo& info)
{
    info.found = 0;
    info.wait = REVOLUTION_CYCLES - position;
}

void DiscDrive::SaveState(StateWriter& out) const
{
    // A direction of zero is stored as 1, so it reloads as +1.
    out.Put8(direction < 0 ? 0xFF : 1);
    out.Put8(track);
    out.Put8(side);
    out.Put8(density);
    out.Put32(position);
    out.Put32(revolutions);
}

bool DiscDrive::LoadState(StateReader& in, bool apply)
{
    int32_t newDirection = in.Get8() == 0xFF ? -1 : 1;
    uint32_t newTrack = in.Get8();
    uint32_t newSide = in.Get8();
    bool newDensity = in.GetBool();
    uint32_t newPosition = in.Get32();
    uint32_t newRevolutions = in.Get32();
    // Tested before any member changes; the position bound keeps NextSector's subtraction from
    // wrapping.
    if (in.Failed() || newTrack >= tracks || newSide > 1 || newPosition >= REVOLUTION_CYCLES)
        return false;
    // By now the reader has passed this drive's bytes, so a checking pass can go on to the next
    // drive.
    if (!apply)
        return true;
    direction = newDirection;
    track = newTrack;
    side = newSide;
    density = newDensity;
    position = newPosition;
    revolutions = newRevolutions;
    return true;
}
