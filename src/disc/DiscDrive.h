#pragma once
// A floppy drive as the Plus 3's WD1770 controller sees it: a head stepping
// over 80 tracks, a selected side and density, a disc turning five times a
// second (400,000 cycles a revolution at 2,000,000 cycles per second), and a
// lookup that says which sector ID passes the head next and when.
//
// DiscDrive is the drive without a disc (EmptyDrive); DiscImage is a drive
// holding a disc image file. Called by the Plus 3 on the processor's thread.
#include <cstdint>

class StateReader;
class StateWriter;

// What NextSector reports about the next sector ID to pass the head.
struct SectorInfo {
    uint32_t found = 0;    // 1 a sector ID is ahead this revolution, 0 the index comes first
    uint8_t idOk = 1;      // the ID and data fields read correctly
    uint8_t dataOk = 1;
    uint8_t deleted = 0;   // deleted-data mark
    uint8_t track = 0;     // the ID field
    uint8_t sector = 0;
    uint8_t side = 0;
    uint8_t* data = nullptr;  // the sector's bytes (zeros and a dropped write outside the disc)
    uint32_t size = 256;
    uint32_t wait = 0;     // cycles until that ID has passed (or until the index)
    uint32_t byteTime = 128;  // 64 in double density, 128 in single
};

class DiscDrive {
public:
    // The drive's control and status lines for SetLine/GetLine.
    enum Line : int {
        LINE_DIRECTION = 0,   // step direction, +1 or -1
        LINE_STEP = 1,        // one step in the current direction
        LINE_TRACK0 = 2,      // 1 when the head is on track 0
        LINE_SIDE = 3,
        LINE_DENSITY = 4,     // non-zero: the controller reads double density
        LINE_WRITE_PROTECT = 5,
        LINE_REVOLUTIONS = 6, // index pulses counted since last set
        LINE_DOUBLE_DENSITY_DISC = 8,
    };
    static constexpr uint32_t REVOLUTION_CYCLES = 400000;

    virtual ~DiscDrive() = default;
    virtual void SetLine(int line, int32_t value);
    virtual uint32_t GetLine(int line);
    virtual bool Open(const char* path);
    virtual void Advance(uint32_t cycles);
    virtual void NextSector(SectorInfo& info);
    // The bytes of the sector `info` names by its ID fields, as NextSector
    // gave them (a restored controller looks its sector up again); null
    // without a disc.
    virtual uint8_t* SectorBytes(const SectorInfo&) { return nullptr; }
    virtual void MarkModified() {}
    // Writes a modified disc back to its file now; false when that failed
    // (the file is then as it was and the disc stays modified).
    virtual bool WriteBack() { return true; }
    // The track under the head.
    uint32_t HeadTrack() const { return track; }

    // Snapshots: the head, the selected side and density, and where the
    // disc is in its turn. A damaged state changes nothing and gives false;
    // without `apply` the state is only checked.
    void SaveState(StateWriter& out) const;
    bool LoadState(StateReader& in, bool apply = true);

protected:
    int32_t direction = 1;
    uint32_t track = 0;
    uint32_t tracks = 80;
    uint32_t side = 0;
    bool density = false;
    uint32_t position = 0;  // cycles since the last index pulse
    uint32_t revolutions = 0;
};

// A drive with no disc: no sector ever passes.
class EmptyDrive final : public DiscDrive {};
