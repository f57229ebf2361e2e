#pragma once
// A drive holding a disc image file: the whole disc kept in a 655,360-byte
// buffer (bytes beyond the file's data read as zeros), laid out as the file's
// extension says, and written back to the file when it was modified.
//
//   extension  sides  sectors/track  density  smallest file
//   ssd, img   1      10             single   512 bytes (the catalogue)
//   dsd        2      10             single   512 bytes
//   adf, adm   1      16             double   1,536 bytes
//   adl        2      16             double   1,536 bytes
//
// Every kind has 80 tracks of 256-byte sectors, numbered from 0; sector s of
// track t, side h lies at ((t * sides + h) * sectors + s) * 256, so a
// double-sided image holds track 0 side 0, track 0 side 1, track 1 side 0...
// The kind is the last extension of the name that begins with one of these
// ("game.ssd.gz" is an ssd). Files may be gzip-compressed; a compressed
// image is written back compressed.
//
// The rotating disc: a double-density track is 6,250 bytes of 64 cycles, with
// sector k's ID passing at byte k * 342 + 120; a single-density track 3,125
// bytes of 128 cycles, with the ID at byte k * 298 + 70. Once the last
// sector's ID is no longer ahead only the index is: a track holds no sector
// numbered past its last, so a command looking for one finds nothing.
// Side 1 of a single-sided image holds no sectors.
//
// Owned by the Plus 3 and called on the processor's thread. WriteBack (also
// run by the destructor for a modified disc) writes through AtomicFile, so the
// file on disk is always either the old image or the new one, complete.
//
// The file's identity (device, inode, size, modification time and a hash of
// its bytes) is taken when it is read and after each write-back. A file that
// no longer has it when the disc is written back (another program replaced,
// rewrote or deleted it) is left alone: the disc goes to a new file beside
// it, NAME.ombrix-YYYYMMDD-HHMMSS.EXT (local time; "game.ssd.gz" gives
// "game.ombrix-...ssd.gz"), which is the drive's file from then on. Lock
// takes an advisory lock (flock) on the file, kept across write-backs, so
// that a second program of ours gets the disc write-protected.
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "disc/DiscDrive.h"

class DiscImage final : public DiscDrive {
public:
    static constexpr uint32_t BUFFER_BYTES = 655360;
    static constexpr uint32_t SECTOR_BYTES = 256;

    DiscImage() = default;
    ~DiscImage() override;
    DiscImage(const DiscImage&) = delete;
    DiscImage& operator=(const DiscImage&) = delete;

    uint32_t GetLine(int line) override;
    // Reads the image whole. False, with Error() saying why, for a file that
    // cannot be read, an unknown extension, damaged gzip data, an image too
    // small for its kind or larger than the buffer.
    bool Open(const char* path) override;
    void NextSector(SectorInfo& info) override;
    void MarkModified() override;
    bool WriteBack() override;
    // Forgets unsaved writes (a disc dropped after its last write-back failed).
    void DropChanges() { modified = false; }

    // The file's name is a disc image's: its last extension (before a
    // ".gz") is ssd, dsd, img, adf, adm or adl.
    static bool IsDiscName(const char* path);

    // Locks the file for this drive's writes; false (and the disc is
    // write-protected from then on) when another program holds the lock.
    // A file system without locks leaves the disc writable.
    bool Lock();
    void Unlock();
    bool InUse() const { return inUse; }

    // What the last WriteBack did besides writing: the file it found changed
    // or gone, and the file it replaced by its copy.
    enum class Conflict { None, Changed, Vanished };
    Conflict LastConflict() const { return conflict; }
    const std::string& ReplacedPath() const { return replacedPath; }
    // The errno of the last failure, 0 when there was none.
    int ErrorCode() const { return errorCode; }

    const std::string& Error() const { return error; }
    const std::string& Path() const { return path; }
    bool Modified() const { return modified; }
    bool Compressed() const { return compressed; }
    bool ReadOnly() const { return readOnly || inUse; }
    bool DoubleDensityDisc() const { return doubleDensityDisc; }
    uint32_t Sides() const { return sides; }
    uint32_t SectorsPerTrack() const { return sectorsPerTrack; }
    uint32_t BytesRead() const { return bytesRead; }

private:
    struct Identity {
        bool present = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified = {};
        uint64_t hash = 0;
    };
    bool Fail(const std::string& why);
    uint32_t ImageBytes() const;
    static bool IdentityOf(int fd, Identity& identity);
    bool FileUnchanged() const;
    void CloseFile();

    Identity identity;
    int fileFd = -1;  // the file as read or last written; holds the lock
    bool locked = false;
    bool inUse = false;
    Conflict conflict = Conflict::None;
    std::string replacedPath;
    int errorCode = 0;

    std::string path;
    std::vector<uint8_t> buffer;     // BUFFER_BYTES once open
    uint8_t spare[SECTOR_BYTES] = {};  // a sector outside the buffer: zeros, writes dropped
    uint32_t bytesRead = 0;
    uint32_t sides = 1;
    uint32_t sectorsPerTrack = 10;
    bool doubleDensityDisc = false;
    bool compressed = false;
    bool readOnly = false;
    bool modified = false;
    std::string error;
};
