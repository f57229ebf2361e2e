#pragma once
// The machine's snapshot: one ordered list of sections, each a UEF chunk,
// each saved and loaded by neighbouring code in Snapshot.cpp (the format's
// own state chunks) and SnapshotMedia.cpp (the chunks of ours). A snapshot is
// a UEF file image in memory: the core makes and reads bytes, and its owner
// writes them to a file, keeps them in a ring, or reads them from a file.
//
// The sections, in the order they are saved:
//   0x0400 processor registers        0x0006 multiplexed display on
//   0x0410 all RAM                     0x0007 its extra palette
//   0x0412 register companions         0x0008 disc ROM choice (read only)
//   0x0401 the ULA's registers,        0x0411 (read only, accepted)
//          screen start and palette
//   0xFF01 the hardware fitted (Plus 3, disc ROMs), the processor's polled
//          interrupt and the cycles it ran ahead, the sound's wave phase;
//   0xFF02 the inserted tape (file, hash) and the deck with the tape's place;
//   0xFF03 the disc in drive 0 (file, hash), the Plus 3's latch, controller
//          (with its command's place while busy) and drive heads;
//   0xFF04 the sideways RAM slots and their contents (only when fitted).
// 0x0006 and 0x0007 are saved only with multiplexed display on. The 0xFF00
// range is used by no other chunk family of the format (0xFFFF marks the end
// of a read file's chunk list); each of our chunks begins with a version
// byte (1).
//
// Not thread-safe: called with the run loop stopped (or from it, for a
// tape's state chunks).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Machine;
class Plus3;
class StateWriter;
class TapeSource;
class UefChunk;

constexpr uint16_t CHUNK_MACHINE = 0xFF01;
constexpr uint16_t CHUNK_TAPE = 0xFF02;
constexpr uint16_t CHUNK_DISC = 0xFF03;
constexpr uint16_t CHUNK_SIDEWAYS_RAM = 0xFF04;
bool IsOwnStateChunk(uint16_t id);

// The most of a format state chunk (0x0006-0x0008, 0x0400-0x0412) that its
// load can use: only that much is loaded. 0 for other chunks, ours included.
uint32_t StateChunkBytes(uint16_t id);

// The most bytes a snapshot image may take, compressed or inflated: far
// more than any snapshot holds (about 100 KB inflated), and a bound on what
// a damaged or hostile file can make the program allocate.
constexpr size_t SNAPSHOT_MAX_BYTES = size_t(64) << 20;

// What a snapshot needs of the files its tape and disc came from, which the
// snapshot names by file name and hash and re-opens on load. The owner
// provides it: the desktop program reads the files (host/SnapshotFiles.h).
class SnapshotMediaAccess {
public:
    virtual ~SnapshotMediaAccess() = default;
    // The name a snapshot keeps for a medium's file (absolute, so that the
    // snapshot opens from any folder); empty stays empty.
    virtual std::string Name(const std::string& path) = 0;
    // The hash of the file's bytes as stored (FNV-1a, 64 bits); false when
    // the file cannot be read.
    virtual bool Hash(const std::string& path, uint64_t& hash) = 0;
    // The file as a tape; null with `why` ("NAME: reason", or empty) when it
    // cannot be.
    virtual std::unique_ptr<TapeSource> OpenTape(const std::string& path, std::string& why) = 0;
    // The file into drive 0 of `plus3`; false with `why` when it cannot be.
    virtual bool OpenDisc(Plus3& plus3, const std::string& path, std::string& why) = 0;
    // The discs' bytes travel beside the snapshot (SaveDriveContents), so
    // their files need not be brought up to date when it is saved: the
    // drives write them back in their own time.
    virtual bool DiscsCarried() const { return false; }
};

// The media of a snapshot as files, read through the front end's files
// (media::DefaultFiles): what the program and its tests use.
class FileSnapshotMedia final : public SnapshotMediaAccess {
public:
    std::string Name(const std::string& path) override;
    bool Hash(const std::string& path, uint64_t& hash) override;
    std::unique_ptr<TapeSource> OpenTape(const std::string& path, std::string& why) override;
    bool OpenDisc(Plus3& plus3, const std::string& path, std::string& why) override;
};

// Makes a snapshot of the machine: the UEF file image that LoadSnapshot
// restores, gzip-compressed (as the program saves its files) or plain (the
// same container, cheaper to make). The machine first runs on to the end of
// the frame in progress (a disc command in progress is saved where it
// stands); then the processor is run to its next instruction boundary, so
// the saved PC is the next instruction's. The disc in drive 0 is written back first, so that its
// file is the disc the snapshot names (unless the media say the discs are
// carried beside it). Call it with the run loop stopped.
enum class SnapshotPacking : uint8_t { Gzip, Plain };
std::vector<uint8_t> SaveSnapshot(Machine& machine, SnapshotMediaAccess& media,
                                  SnapshotPacking packing = SnapshotPacking::Gzip);

// What LoadSnapshot did with an image.
struct SnapshotLoad {
    // The image is a UEF container (plain or gzip) of a version read here.
    bool container = false;
    // At least one section was restored.
    bool restored = false;
    // The hardware section was restored: the snapshot set the machine up.
    bool hardwareRestored = false;
    // What keeps a damaged snapshot from being restored ("its chunk 0x0410
    // is cut short (...)"); empty when nothing does. A damaged snapshot is
    // refused whole: nothing of it is restored.
    std::string damage;
    // For the user: a medium not inserted again, a damaged section of ours.
    std::vector<std::string> notes;
};

// Restores a snapshot from its image: every section it holds, in the order
// they come, once the whole image has been checked. A container without any
// state chunk restores nothing and is no damage. A processor that has run is
// first brought to its next instruction boundary.
SnapshotLoad LoadSnapshot(Machine& machine, const uint8_t* image, size_t size, SnapshotMediaAccess& media);

// The discs themselves, for states that take them back with the machine
// (the rewinder's, the libretro core's save states): a snapshot only names
// its disc's file. A drive slot's part is its file's name, its head and the
// disc's bytes (none for an empty drive), each after its length (4 bytes,
// little-endian).
constexpr size_t DRIVE_PATH_BYTES_MAX = 4096;
constexpr size_t DRIVE_HEAD_BYTES_MAX = 64;
void SaveDriveContents(const Plus3& plus3, int slot, StateWriter& out);
// A part read in place (it points into the bytes it was read from).
struct DriveContents {
    std::string path;
    const uint8_t* head = nullptr;
    size_t headBytes = 0;
    const uint8_t* disc = nullptr;
    size_t discBytes = 0;
};
// Reads a part from the `size` bytes at `in`, with the bytes it took in
// `used`; false for a damaged one.
bool ReadDriveContents(const uint8_t* in, size_t size, DriveContents& part, size_t& used);
// Puts the part's bytes back on the disc in the slot when the slot holds the
// part's disc (by its file's name); false when it holds another or none, or
// the bytes do not fit it. The disc is then written back in time, as after
// a write command.
bool RestoreDriveContents(Plus3& plus3, int slot, const DriveContents& part);

// Restores one format section from its bytes (a tape's state chunk, one of
// a tape file's machine-wide chunks): false for an id of no format section,
// or bytes too short for its fixed fields (then skipped with a message,
// changing nothing). A byte past the end reads as 0xFF.
bool LoadStateSection(Machine& machine, uint16_t id, const uint8_t* bytes, size_t size);
