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
// Owned by the Plus 3 and called on the processor's thread. The image is
// read from bytes (Load) or through the front end's files (Open), and says
// when it is modified; WriteBack (also run by the destructor for a modified
// disc) hands its stored bytes to the store the front end gave with them,
// which checks the file's identity, writes through the atomic writer or to
// a copy beside it (NAME.ombrix-YYYYMMDD-HHMMSS.EXT), and holds the lock
// that gets a second program of ours the disc write-protected.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "disc/DiscDrive.h"
#include "machine/Media.h"

class DiscImage final : public DiscDrive {
public:
    static constexpr uint32_t BUFFER_BYTES = 655360;
    static constexpr uint32_t SECTOR_BYTES = 256;

    DiscImage() = default;
    ~DiscImage() override;
    DiscImage(const DiscImage&) = delete;
    DiscImage& operator=(const DiscImage&) = delete;

    uint32_t GetLine(int line) override;
    // Reads the image whole through the default files. False, with Error()
    // saying why, for a file that cannot be read, an unknown extension,
    // damaged gzip data, an image too small for its kind or larger than the
    // buffer.
    bool Open(const char* path) override;
    // The image from its stored bytes (plain or gzip) and its file's name,
    // which gives the layout. Without a store the disc is write-protected.
    bool Load(const std::string& name, const std::vector<uint8_t>& stored, bool writable,
              std::unique_ptr<media::DiscStore> store);
    // The image as it would be stored: gzip at level 9 for a compressed one.
    bool StoredBytes(std::vector<uint8_t>& out) const;
    void NextSector(SectorInfo& info) override;
    uint8_t* SectorBytes(const SectorInfo& info) override;
    void MarkModified() override;
    bool WriteBack() override;
    // Forgets unsaved writes (a disc dropped after its last write-back failed).
    void DropChanges() { modified = false; }
    // The disc's bytes as the drive holds them (the image's size of them),
    // and those bytes put back, for a front end's save state that carries
    // the disc: false, changing nothing, for bytes of another size; the disc
    // is modified (and written back in time) when they differ.
    const uint8_t* Contents() const { return buffer.data(); }
    uint32_t ContentBytes() const { return buffer.empty() ? 0 : ImageBytes(); }
    bool RestoreContents(const uint8_t* bytes, size_t size);

    // The file's name is a disc image's: its last extension (before a
    // ".gz") is ssd, dsd, img, adf, adm or adl.
    static bool IsDiscName(const char* path) { return media::DiscLayoutFor(path) != nullptr; }

    // Locks the file for this drive's writes; false (and the disc is
    // write-protected from then on) when another program holds the lock.
    // A file system without locks leaves the disc writable.
    bool Lock();
    void Unlock();
    bool InUse() const { return store && store->InUse(); }

    // What the last WriteBack did besides writing: the file it found changed
    // or gone, and the file it replaced by its copy.
    using Conflict = media::DiscStore::Conflict;
    Conflict LastConflict() const { return store ? store->LastConflict() : Conflict::None; }
    const std::string& ReplacedPath() const { return store ? store->ReplacedPath() : noPath; }
    // The errno of the last failure, 0 when there was none.
    int ErrorCode() const { return errorCode; }

    const std::string& Error() const { return error; }
    const std::string& Path() const { return path; }
    bool Modified() const { return modified; }
    bool Compressed() const { return compressed; }
    bool ReadOnly() const { return readOnly || InUse(); }
    bool DoubleDensityDisc() const { return doubleDensityDisc; }
    uint32_t Sides() const { return sides; }
    uint32_t SectorsPerTrack() const { return sectorsPerTrack; }
    uint32_t BytesRead() const { return bytesRead; }

private:
    bool Fail(const std::string& why);
    uint32_t ImageBytes() const;

    std::unique_ptr<media::DiscStore> store;  // where the disc is written back
    int errorCode = 0;
    inline static const std::string noPath;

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
