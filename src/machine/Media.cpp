/*
 * Works out what kind of medium a file's bytes and name describe, and turns such bytes into tape
 * or disc objects. Recognition weighs the name's extension against the mark at the start of the
 * content, and MakeTape picks its loader from that same answer. Recognition and Inflate read
 * through ByteReader, which gives plain and gzipped bytes one seek-and-read interface, so callers
 * need not unpack first. Reading by path goes through the one MediaFiles object given to
 * SetDefaultFiles; while there is none, such reads fail with an error text.
 */
#include "machine/Media.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>

#include "disc/DiscImage.h"
#include "tape/CswTape.h"
#include "tape/UefTape.h"

namespace media {

namespace {

const char UEF_MARK[] = "UEF File!";            // and its terminating zero
const char CSW_MARK[] = "Compressed Square Wave\x1A";

// A DFS disc needs its two catalogue sectors, an ADFS disc its free-space map
// and root directory.
constexpr DiscLayout DISC_LAYOUTS[] = {
    {"ssd", 1, 10, false, 512}, {"dsd", 2, 10, false, 512}, {"img", 1, 10, false, 512},
    {"adf", 1, 16, true, 1536}, {"adm", 1, 16, true, 1536}, {"adl", 2, 16, true, 1536},
};

// UEF chunk groups: 0x01xx tape data, 0x04xx machine state; 0xFFxx ours.
bool IsTapeChunk(uint16_t id) { return (id & 0xFF00) == 0x0100; }
bool IsStateChunk(uint16_t id) { return (id & 0xFF00) == 0x0400 || (id & 0xFF00) == 0xFF00; }

// The most of a UEF file Recognise walks through for its chunk headers.
constexpr int64_t WALK_LIMIT = int64_t(256) << 20;

// Not owned here: whoever sets it must keep the object alive while files may be read.
std::atomic<MediaFiles*> defaultFiles {nullptr};

}  // namespace

// Lower-cased, without the dot, and looking through one ".gz": "Games/Foo.UEF.gz" becomes
// "foo.uef.gz", loses its last three characters and gives "uef". "foo.gz" gives an empty string,
// as does a null path.
std::string NameExtension(const char* path)
{
    if (!path)
        return "";
    std::string name = path;
    size_t slash = name.rfind('/');
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    for (char& c : name)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // Blanks and line ends after the name (a name pasted with its newline).
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
        name.pop_back();
    auto last = [&name]() -> std::string {
        size_t dot = name.rfind('.');
        // A leading dot is a hidden file's name, not an extension.
        return dot == std::string::npos || dot == 0 ? "" : name.substr(dot + 1);
    };
    std::string extension = last();
    if (extension == "gz") {
        name.erase(name.size() - 3);
        extension = last();
    }
    return extension;
}

// The result points into the constant table, so it stays valid and is not the caller's to free.
const DiscLayout* DiscLayoutFor(const char* name)
{
    const std::string extension = NameExtension(name);
    for (const DiscLayout& layout : DISC_LAYOUTS)
        if (extension == layout.extension)
            return &layout;
    return nullptr;
}

bool IsGzip(const uint8_t* bytes, size_t size)
{
    return size >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

// Looks at the unpacked start, so a gzipped tape shows its mark too. No bytes at all is Empty; a
// gzip stream damaged before its first byte is Other.
Content ContentOf(const uint8_t* bytes, size_t size)
{
    uint8_t start[sizeof CSW_MARK] = {};
    ByteReader reader(bytes, size);
    long got = reader.Read(start, sizeof start);
    if (got <= 0)
        return got == 0 ? Content::Empty : Content::Other;
    if (size_t(got) >= sizeof UEF_MARK && std::memcmp(start, UEF_MARK, sizeof UEF_MARK) == 0)
        return Content::Uef;
    // The mark is compared without the string's terminating zero, 23 bytes up to the 0x1A; the UEF
    // mark above includes its zero, 10 bytes.
    if (size_t(got) >= sizeof CSW_MARK - 1 && std::memcmp(start, CSW_MARK, sizeof CSW_MARK - 1) == 0)
        return Content::Csw;
    return Content::Other;
}

// The name is asked first. Under a disc or ROM name a tape mark can only veto, leaving kind and
// format at their defaults; only between UEF and CSW does the content overrule the name.
Recognition Recognise(const uint8_t* bytes, size_t size, const char* name)
{
    Recognition r;
    r.extension = NameExtension(name);
    r.compressed = IsGzip(bytes, size);
    r.content = ContentOf(bytes, size);
    r.disc = DiscLayoutFor(name);
    r.namedAsDisc = r.disc != nullptr;
    const bool marked = r.content == Content::Uef || r.content == Content::Csw;
    if (r.namedAsDisc) {
        // A tape's mark under a disc's name: neither.
        if (!marked) {
            r.kind = Kind::Disc;
            r.format = Format::Disc;
        }
        return r;
    }
    if (r.extension == "rom") {
        if (!marked) {
            r.kind = Kind::Rom;
            r.format = Format::Rom;
        }
        return r;
    }
    if (r.extension != "uef" && r.extension != "csw")
        return r;
    // A CSW mark wins even under a .uef name. The .csw name alone counts only when there is no
    // mark, so UEF bytes named .csw go on to the UEF part.
    if (r.content == Content::Csw || (!marked && r.extension == "csw")) {
        r.kind = Kind::Tape;
        r.format = Format::Csw;
        return r;
    }
    // Set before the mark is checked: an unmarked .uef keeps its default kind, yet MakeTape still
    // hands it to UefTape and can pass on that loader's error.
    r.format = Format::Uef;
    if (r.content != Content::Uef)
        return r;
    // The chunk headers after the twelve-byte file header.
    ByteReader reader(bytes, size);
    bool tape = false, state = false;
    int64_t offset = 12;
    uint8_t header[6];
    // One tape chunk settles the matter and ends the walk. A state chunk does not, because a tape
    // chunk further on outranks it.
    while (offset < WALK_LIMIT && !tape && reader.Seek(offset) && reader.Read(header, 6) == 6) {
        const uint16_t id = uint16_t(header[0] | header[1] << 8);
        const uint32_t length = uint32_t(header[2]) | uint32_t(header[3]) << 8 | uint32_t(header[4]) << 16 |
                                uint32_t(header[5]) << 24;
        tape = IsTapeChunk(id);
        state = state || IsStateChunk(id);
        // A chunk of length 100 at offset 12 puts the next header at 12 + 6 + 100 = 118. The sum
        // is 64-bit because a length can come close to 4 GiB.
        offset += 6 + int64_t(length);
    }
    r.kind = tape ? Kind::Tape : state ? Kind::Snapshot : Kind::Unknown;
    return r;
}

// True means undamaged, not complete: the caller must look at tooLarge as well. On damage, out
// keeps the bytes that came before it. Plain bytes are copied through unchanged.
bool Inflate(const uint8_t* bytes, size_t size, size_t limit, std::vector<uint8_t>& out, bool& tooLarge,
             std::string& damage)
{
    out.clear();
    tooLarge = false;
    damage.clear();
    ByteReader reader(bytes, size);
    constexpr size_t STEP = 1u << 20;
    size_t total = 0;
    for (;;) {
        // Exactly limit bytes is still allowed, so one more byte is tried to tell a full fit from
        // an overrun.
        if (total == limit) {
            uint8_t more;
            tooLarge = reader.Read(&more, 1) > 0;
            break;
        }
        size_t step = std::min(STEP, limit - total);
        out.resize(total + step);
        long n = reader.Read(out.data() + total, step);
        if (n <= 0)
            break;
        total += size_t(n);
    }
    out.resize(total);
    damage = reader.Damage();
    return damage.empty();
}

bool Deflate(const uint8_t* bytes, size_t size, std::vector<uint8_t>& out)
{
    z_stream z {};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer, which IsGzip and
    // ByteReader expect.
    if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    // Room for the worst case, since the single deflate call below has to finish the stream in one
    // go.
    out.resize(deflateBound(&z, uLong(size)) + 64);
    z.next_in = const_cast<Bytef*>(bytes);
    z.avail_in = uInt(size);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    int code = deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return code == Z_STREAM_END;
}

// A null result with an empty error means there were no bytes or the format is not a tape's; a
// loader that refused leaves its reason.
std::unique_ptr<TapeSource> MakeTape(std::shared_ptr<const std::vector<uint8_t>> bytes, const std::string& name,
                                     std::string* error)
{
    if (error)
        error->clear();
    if (!bytes)
        return nullptr;
    const Format format = Recognise(bytes->data(), bytes->size(), name.c_str()).format;
    if (format == Format::Csw) {
        auto csw = std::make_unique<CswTape>();
        if (csw->Load(*bytes, name))
            return csw;
        if (error)
            *error = csw->Error();
    } else if (format == Format::Uef) {
        auto uef = std::make_unique<UefTape>();
        // This gives away the caller's share of the bytes, so bytes must not be used after it.
        if (uef->Open(std::move(bytes), name))
            return uef;
        if (error)
            *error = uef->Error();
    }
    return nullptr;
}

// The store is used up whether or not the load succeeds.
std::unique_ptr<DiscImage> MakeDisc(const std::vector<uint8_t>& bytes, const std::string& name, bool writable,
                                    std::unique_ptr<DiscStore> store, std::string* error)
{
    auto disc = std::make_unique<DiscImage>();
    if (disc->Load(name, bytes, writable, std::move(store))) {
        if (error)
            error->clear();
        return disc;
    }
    if (error)
        *error = disc->Error();
    return nullptr;
}

void SetDefaultFiles(MediaFiles* files) { defaultFiles = files; }

MediaFiles* DefaultFiles() { return defaultFiles; }

Recognition RecogniseFile(const char* path)
{
    FileBytes file;
    if (!path || !ReadFile(path, PEEK_BYTES, file))
        file.bytes.clear();
    // An unreadable file is still judged by its name: "game.ssd" comes out as a disc with Empty
    // content.
    Recognition r = Recognise(file.bytes.data(), file.bytes.size(), path);
    if (!file.error.empty())
        r.content = Content::Empty;
    return r;
}

bool ReadFile(const std::string& path, size_t limit, FileBytes& file)
{
    file = FileBytes();
    file.path = path;
    // The pointer is fetched once, so a change on another thread cannot come between the test and
    // the call.
    if (MediaFiles* files = DefaultFiles())
        return files->Read(path, limit, file);
    file.error = path + ": no files can be read";
    return false;
}

// ---- ByteReader ---------------------------------------------------------------

ByteReader::ByteReader(const uint8_t* data, size_t count)
    : bytes(data), size(count), compressed(IsGzip(data, count))
{
    if (compressed)
        Restart();
}

ByteReader::~ByteReader()
{
    if (stream) {
        inflateEnd(static_cast<z_stream*>(stream));
        delete static_cast<z_stream*>(stream);
    }
}

// Goes back to the first byte but leaves target alone, because Read calls this on its way to a
// target already set.
bool ByteReader::Restart()
{
    position = 0;
    ended = false;
    damage.clear();
    if (!compressed) {
        plainOffset = 0;
        return true;
    }
    auto* z = static_cast<z_stream*>(stream);
    if (!z) {
        z = new z_stream {};
        stream = z;
        if (inflateInit2(z, 15 + 16) != Z_OK) {
            damage = "cannot inflate";
            return false;
        }
    } else {
        inflateReset(z);
    }
    z->next_in = const_cast<Bytef*>(bytes);
    z->avail_in = uInt(size);
    return true;
}

// Only notes the place; the work happens in Read. A place past the end is accepted here and shows
// as a read of 0 bytes.
bool ByteReader::Seek(int64_t offset)
{
    if (offset < 0)
        return false;
    target = offset;
    return true;
}

// Inflated bytes from `position` on, into out (null: skipped).
long ByteReader::Pull(uint8_t* out, size_t n)
{
    if (!compressed) {
        size_t left = size - plainOffset;
        size_t take = std::min(left, n);
        if (out && take)
            std::memcpy(out, bytes + plainOffset, take);
        plainOffset += take;
        position += int64_t(take);
        return long(take);
    }
    // Damage sticks until Restart clears it.
    if (!damage.empty())
        return -1;
    auto* z = static_cast<z_stream*>(stream);
    uint8_t scratch[16384];
    size_t produced = 0;
    while (produced < n && !ended) {
        size_t want = std::min(n - produced, out ? n - produced : sizeof scratch);
        // zlib counts output in 32 bits, so a huge request is served in pieces.
        if (want > (1u << 30))
            want = 1u << 30;
        z->next_out = out ? out + produced : scratch;
        z->avail_out = uInt(out ? want : std::min(want, sizeof scratch));
        const uInt asked = z->avail_out;
        int code = inflate(z, Z_NO_FLUSH);
        produced += asked - z->avail_out;
        // inflateReset leaves the input position alone, so the next member carries on into the
        // same output.
        if (code == Z_STREAM_END) {
            // Another gzip member may follow; anything else after the
            // stream is ignored, as gzip readers do.
            if (IsGzip(z->next_in, z->avail_in))
                inflateReset(z);
            else
                ended = true;
        } else if (code == Z_BUF_ERROR && z->avail_in == 0) {
            // The input ran out before the stream's end mark: the file was cut short.
            damage = "unexpected end of file";
        } else if (code != Z_OK) {
            damage = z->msg ? z->msg : "damaged data";
        }
        if (!damage.empty()) {
            position += int64_t(produced);
            // Bytes inflated before the damage are delivered first; the next call reports -1.
            return produced ? long(produced) : -1;
        }
    }
    position += int64_t(produced);
    return long(produced);
}

long ByteReader::Read(void* out, size_t n)
{
    // Inflating cannot run backwards, so an earlier target means starting over. Seeking forward,
    // as Recognise does, unpacks the data just once.
    if (target < position && !Restart())
        return -1;
    if (!compressed) {
        // Plain bytes need no skipping: the read starts at the target.
        if (target >= int64_t(size))
            return 0;
        plainOffset = size_t(target);
        position = target;
    }
    while (position < target) {
        long skipped = Pull(nullptr, size_t(target - position));
        if (skipped < 0)
            return -1;
        if (skipped == 0)
            return 0;
    }
    long got = Pull(static_cast<uint8_t*>(out), n);
    // The next Read without a Seek then continues where this one stopped.
    if (got > 0)
        target = position;
    return got;
}

// The end of the data and damage both give -1; Damage tells them apart.
int ByteReader::GetByte()
{
    uint8_t byte;
    return Read(&byte, 1) == 1 ? byte : -1;
}

}  // namespace media
