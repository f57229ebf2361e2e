#pragma once
// Media: what a file holds, decided once from its bytes and its name, and
// the one door through which the emulation reaches files.
//
// The name's medium extension (the last one, or the one before ".gz") says
// which kind of medium a file is meant to be, and never a word elsewhere in
// the name: uef or csw a tape or snapshot, ssd, dsd, img, adf, adm or adl a
// disc image, rom a ROM image; any other name is none. The bytes then say
// which format it is read as: a tape named .uef that holds a CSW file
// ("Compressed Square Wave") is read as CSW, one named .csw holding a UEF
// file ("UEF File!") as UEF, plain or gzip-compressed; a UEF file is a tape
// or a snapshot by its chunks. Disc and ROM images carry no mark of their
// own, and one that holds a tape's mark is neither.
//
// The core never opens a file. Whatever it reads or writes (a tape, a disc,
// a ROM image, a snapshot) goes through the MediaFiles the front end sets
// with SetDefaultFiles before it builds a machine (regular files only, at
// most the bytes the core asks for, the one atomic writer), or comes as
// bytes (Machine::OpenMedia with bytes, MakeTape, MakeDisc). Media opening
// (main thread), the tape (run-loop thread) and ROM loading all read
// through it, so an implementation keeps no state that needs a lock.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DiscImage;
class TapeSource;

namespace media {

enum class Kind {
    Unknown,   // none of these
    Tape,      // a UEF file with tape chunks, or a CSW file
    Disc,      // ssd, dsd, img, adf, adm, adl
    Snapshot,  // a UEF file holding machine state and no tape
    Rom,       // a 16 KB sideways or operating-system ROM image
};

// What the bytes themselves say.
enum class Content { Empty, Other, Uef, Csw };

// A disc image's layout, as its extension gives it. Every kind has 80
// tracks of 256-byte sectors.
struct DiscLayout {
    const char* extension;
    uint32_t sides;
    uint32_t sectorsPerTrack;
    bool doubleDensity;
    uint32_t smallestFile;  // a DFS catalogue, or an ADFS map and root
};

// The reader a file goes to.
enum class Format { None, Uef, Csw, Disc, Rom };

struct Recognition {
    Kind kind = Kind::Unknown;
    Format format = Format::None;
    Content content = Content::Other;
    bool compressed = false;              // gzip
    std::string extension;                // the name's medium extension
    const DiscLayout* disc = nullptr;     // the layout, for a disc
    bool namedAsDisc = false;             // the name is a disc image's, whatever the bytes
};

// The extension that names a medium's kind, in lower case: the last one of
// the file's name, or the one before it when the last is "gz"
// ("game.ssd.gz" gives "ssd"); "" when there is none. The names of the
// folders on the way play no part, nor blanks or line ends after the name.
std::string NameExtension(const char* name);

// The layout a disc image's name gives; null when the name is no disc's.
const DiscLayout* DiscLayoutFor(const char* name);

// The mark at the start of the bytes (inflating a few of them when they are
// gzip-compressed).
Content ContentOf(const uint8_t* bytes, size_t size);
bool IsGzip(const uint8_t* bytes, size_t size);

// The kind of a file from its bytes and its name. A UEF file is a tape when
// it holds a tape chunk (0x01xx), a snapshot when it holds state chunks
// (0x04xx or our own) and no tape chunk, neither when it holds neither
// (its format is still Uef). A tape name on bytes without a mark keeps the
// format of its name, for that reader to refuse with its own reason.
Recognition Recognise(const uint8_t* bytes, size_t size, const char* name);

// The bytes as stored, inflated when they are gzip-compressed, at most
// `limit` of them (`tooLarge` set when there were more). False with `damage`
// saying what zlib found (a stream cut short, a wrong check value).
bool Inflate(const uint8_t* bytes, size_t size, size_t limit, std::vector<uint8_t>& out, bool& tooLarge,
             std::string& damage);

// Gzip at level 9.
bool Deflate(const uint8_t* bytes, size_t size, std::vector<uint8_t>& out);

// The file a disc image was read from, kept open for its write-back: the
// front end checks that the file is still the one read, locks it, and
// writes through the atomic writer (or to a copy beside it).
class DiscStore {
public:
    virtual ~DiscStore() = default;
    enum class Conflict { None, Changed, Vanished };
    // Writes the image's stored bytes. False with Error() and ErrorCode().
    virtual bool Write(const std::vector<uint8_t>& bytes) = 0;
    // The file the disc now lives in (another after a conflict).
    virtual const std::string& Path() const = 0;
    virtual Conflict LastConflict() const = 0;
    virtual const std::string& ReplacedPath() const = 0;
    virtual const std::string& Error() const = 0;
    virtual int ErrorCode() const = 0;
    // An advisory lock for this program's writes; false when another program
    // holds it (the disc is then write-protected).
    virtual bool Lock() = 0;
    virtual void Unlock() = 0;
    virtual bool InUse() const = 0;
};

// A file as the front end read it.
struct FileBytes {
    std::string path;                  // as named
    std::vector<uint8_t> bytes;        // as stored (perhaps gzip)
    bool tooLarge = false;             // it held more than the limit asked for
    bool writable = false;             // the file and its folder may be written
    std::string error;                 // "NAME: reason" when it could not be read
};

class MediaFiles {
public:
    virtual ~MediaFiles() = default;
    // The whole file, at most `limit` bytes of it: regular files only.
    // False with file.error ("NAME: no such file", "NAME: is a folder").
    virtual bool Read(const std::string& path, size_t limit, FileBytes& file) = 0;
    // Replaces the file with `bytes` through the atomic writer; false with
    // `error` saying why, the file left as it was.
    virtual bool Write(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) = 0;
    // A ROM image from the ROM folder: `name` may begin with "%ROMPATH%/".
    // file.path is the file as expanded, for messages.
    virtual bool ReadRom(const std::string& name, size_t limit, FileBytes& file) = 0;
    // The ROM folder as people read it, for "put adfs.rom in ..." notes.
    virtual std::string RomFolder() = 0;
    // A disc image's file: read as Read does, and kept open as the store
    // its write-back goes to (the identity of the bytes read, the lock).
    virtual bool ReadDisc(const std::string& path, size_t limit, FileBytes& file,
                          std::unique_ptr<DiscStore>& store) = 0;
};

// A tape from a file's stored bytes, read as Recognise says (UEF or CSW);
// null when they hold no tape, with *error saying why (empty when the name
// is simply no tape's).
std::unique_ptr<TapeSource> MakeTape(std::shared_ptr<const std::vector<uint8_t>> bytes, const std::string& name,
                                     std::string* error = nullptr);
// A disc image from a file's stored bytes; its write-back goes to `store`
// (none: the disc is write-protected). Null with *error saying why.
std::unique_ptr<DiscImage> MakeDisc(const std::vector<uint8_t>& bytes, const std::string& name, bool writable,
                                    std::unique_ptr<DiscStore> store, std::string* error = nullptr);

// The files every component uses unless given others: set by the front end
// before any machine is built. Null until then (every read is refused).
void SetDefaultFiles(MediaFiles* files);
MediaFiles* DefaultFiles();

// Reads through DefaultFiles, or refuses saying nothing can be read.
bool ReadFile(const std::string& path, size_t limit, FileBytes& file);

// What a file holds, from its name and the start of its bytes (PEEK_BYTES
// of them, read through DefaultFiles): enough for the marks, and for the
// first chunks of a UEF file. A file that cannot be read is Empty.
constexpr size_t PEEK_BYTES = 65536;
Recognition RecogniseFile(const char* path);

}  // namespace media

namespace media {

// Reads bytes held in memory as a stream, inflating them on the way when
// they are gzip-compressed (or zlib, as gzip readers accept), as zlib's file
// reader reads a file: Seek forward skips, Seek back starts again from the
// beginning. The bytes are the caller's and must outlive the reader.
class ByteReader {
public:
    ByteReader(const uint8_t* bytes, size_t size);
    ~ByteReader();
    ByteReader(const ByteReader&) = delete;
    ByteReader& operator=(const ByteReader&) = delete;

    // Up to n bytes; fewer at the end, -1 when the data is damaged.
    long Read(void* out, size_t n);
    // The next byte, or -1 at the end or on damage.
    int GetByte();
    // To an absolute offset in the inflated bytes; taken at the next read
    // (past the end, that read gives nothing).
    bool Seek(int64_t offset);
    int64_t Tell() const { return target; }
    bool Compressed() const { return compressed; }
    // What zlib found wrong; empty while the data reads well.
    const std::string& Damage() const { return damage; }

private:
    bool Restart();
    long Pull(uint8_t* out, size_t n);

    const uint8_t* bytes;
    size_t size;
    bool compressed;
    void* stream = nullptr;  // z_stream while compressed
    size_t plainOffset = 0;  // the next stored byte (plain data)
    int64_t position = 0;    // the next inflated byte produced
    int64_t target = 0;      // where the next read starts
    bool ended = false;      // the stream (every member) has ended
    std::string damage;
};

}  // namespace media
