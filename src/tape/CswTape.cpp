#include "tape/CswTape.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "machine/Media.h"

namespace {

const char CSW_MAGIC[] = "Compressed Square Wave\x1A";
constexpr size_t MAGIC_BYTES = sizeof CSW_MAGIC - 1;  // 23

// Version 1 header: the pulse data starts at 0x20.
constexpr size_t V1_RATE = 0x19, V1_COMPRESSION = 0x1B, V1_FLAGS = 0x1C, V1_DATA = 0x20;
// Version 2 header: 0x34 bytes, then the extension, then the pulse data.
constexpr size_t V2_RATE = 0x19, V2_PULSES = 0x1D, V2_COMPRESSION = 0x21, V2_FLAGS = 0x22,
                 V2_EXTENSION = 0x23, V2_DATA = 0x34;
constexpr int COMPRESSION_RLE = 1, COMPRESSION_Z_RLE = 2;

// The largest header a file may carry ahead of its pulse data.
constexpr size_t MAX_HEADER_BYTES = V2_DATA + 255;
constexpr size_t READ_STEP = 1u << 20;
// The most of a file read: a gzip-compressed file of the largest tape,
// stored without compression, with room for gzip's own bytes.
constexpr size_t STORED_LIMIT = (MAX_HEADER_BYTES + CswTape::MAX_PULSE_BYTES) * 2 + 65536;

// Assembles a little-endian value byte by byte, so neither alignment nor the host's byte order
// matters: 44 AC 00 00 gives 0xAC44, or 44100.
uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

// Drops whatever was loaded so far; a pulseCount of 0 is what makes NextPulse play silence and
// SetPosition do nothing. The result is false in every case, so callers can return it directly.
bool CswTape::Fail(const std::string& why)
{
    error = path + ": " + why;
    rle.clear();
    rle.shrink_to_fit();
    index.clear();
    pulseCount = 0;
    return false;
}

bool CswTape::Open(const char* newPath)
{
    Close();
    path = newPath ? newPath : "";
    error.clear();
    media::FileBytes file;
    if (!media::ReadFile(path, STORED_LIMIT, file)) {
        error = file.error;
        return false;
    }
    if (file.tooLarge && !media::IsGzip(file.bytes.data(), file.bytes.size()))
        return Fail("larger than a tape may be (" + std::to_string(MAX_PULSE_BYTES) + " bytes of pulses)");
    return Load(file.bytes, path);
}

bool CswTape::Load(const std::vector<uint8_t>& stored, const std::string& name)
{
    Close();
    path = name;
    error.clear();
    std::vector<uint8_t> file;
    if (!Unpack(stored, file))
        return false;

    size_t dataStart = 0;
    uint32_t claimedPulses = 0;
    int compression = 0;
    if (!ParseHeader(file, dataStart, claimedPulses, compression))
        return false;
    if (compression == COMPRESSION_Z_RLE) {
        if (!Inflate(file.data() + dataStart, file.size() - dataStart))
            return false;
    } else {
        file.erase(file.begin(), file.begin() + std::ptrdiff_t(dataStart));
        rle.swap(file);
        if (rle.size() > MAX_PULSE_BYTES)
            return Fail("more pulse data than a tape may hold (" + std::to_string(MAX_PULSE_BYTES) + " bytes)");
    }
    file.clear();
    file.shrink_to_fit();
    if (!IndexPulses(claimedPulses))
        return false;

    offset = 0;
    pulseCounter = 0;
    level = initialPolarity;
    endReached = false;
    return true;
}

// The file whole, inflated when it is gzip-compressed; never more than the
// largest header and MAX_PULSE_BYTES.
bool CswTape::Unpack(const std::vector<uint8_t>& stored, std::vector<uint8_t>& file)
{
    bool tooLarge = false;
    std::string damage;
    media::Inflate(stored.data(), stored.size(), MAX_HEADER_BYTES + MAX_PULSE_BYTES, file, tooLarge, damage);
    if (!damage.empty())
        return Fail("damaged gzip data (" + damage + ")");
    if (tooLarge)
        return Fail("larger than a tape may be (" + std::to_string(MAX_PULSE_BYTES) + " bytes of pulses)");
    return true;
}

bool CswTape::ParseHeader(const std::vector<uint8_t>& file, size_t& dataStart, uint32_t& claimedPulses,
                          int& compression)
{
    if (file.empty())
        return Fail("is empty");
    if (file.size() < MAGIC_BYTES || std::memcmp(file.data(), CSW_MAGIC, MAGIC_BYTES) != 0)
        return Fail("not a CSW file");
    if (file.size() < V1_DATA)
        return Fail("too short for a CSW header");
    const uint8_t* h = file.data();
    majorVersion = h[0x17];
    int minor = h[0x18];
    uint8_t flags = 0;
    if (majorVersion == 1) {
        sampleRate = uint32_t(h[V1_RATE]) | uint32_t(h[V1_RATE + 1]) << 8;
        compression = h[V1_COMPRESSION];
        flags = h[V1_FLAGS];
        dataStart = V1_DATA;
        claimedPulses = 0;  // version 1 does not say
        if (compression != COMPRESSION_RLE)
            return Fail("unknown CSW 1 compression " + std::to_string(compression));
    } else if (majorVersion == 2) {
        if (file.size() < V2_DATA)
            return Fail("too short for a CSW 2 header");
        sampleRate = Get32(h + V2_RATE);
        claimedPulses = Get32(h + V2_PULSES);
        compression = h[V2_COMPRESSION];
        flags = h[V2_FLAGS];
        dataStart = V2_DATA + h[V2_EXTENSION];
        if (compression != COMPRESSION_RLE && compression != COMPRESSION_Z_RLE)
            return Fail("unknown CSW 2 compression " + std::to_string(compression));
        // Data starting exactly at the end of the file passes here; the empty pulse data is
        // refused later, by Inflate or IndexPulses.
        if (dataStart > file.size())
            return Fail("header extension runs past the end of the file");
    } else {
        return Fail("unsupported CSW version " + std::to_string(majorVersion) + "." + std::to_string(minor));
    }
    // A rate of 0 would make every pulse endless.
    if (sampleRate == 0)
        return Fail("sample rate of 0");
    initialPolarity = flags & 1;
    return true;
}

// Inflates Z-RLE pulse data, refusing a stream that ends early, is damaged,
// or would inflate beyond MAX_PULSE_BYTES.
bool CswTape::Inflate(const uint8_t* source, size_t size)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return Fail("cannot inflate");
    stream.next_in = const_cast<Bytef*>(source);
    stream.avail_in = uInt(size);  // size is within the file limit, far below 4 GB
    int result = Z_OK;
    size_t total = 0;
    while (result == Z_OK) {
        if (total == MAX_PULSE_BYTES) {
            // Full: one byte more means the stream goes on.
            uint8_t more;
            stream.next_out = &more;
            stream.avail_out = 1;
            result = inflate(&stream, Z_NO_FLUSH);
            if (stream.avail_out == 0) {
                inflateEnd(&stream);
                return Fail("pulse data inflates beyond what a tape may hold (" + std::to_string(MAX_PULSE_BYTES) +
                            " bytes)");
            }
            break;
        }
        size_t step = std::min(READ_STEP, MAX_PULSE_BYTES - total);
        rle.resize(total + step);
        stream.next_out = rle.data() + total;
        stream.avail_out = uInt(step);
        result = inflate(&stream, Z_NO_FLUSH);
        // Counts only the bytes really written. A step filled to the brim goes round again even
        // with no input left, as inflate may still hold output.
        total += step - stream.avail_out;
        // No progress with input left over, or input used up: the stream is cut short.
        if (result == Z_BUF_ERROR || (result == Z_OK && stream.avail_in == 0 && stream.avail_out != 0))
            break;
    }
    rle.resize(total);
    inflateEnd(&stream);
    if (result == Z_STREAM_END)
        return true;
    if (result == Z_DATA_ERROR || result == Z_NEED_DICT)
        return Fail("damaged Z-RLE pulse data");
    if (result == Z_MEM_ERROR)
        return Fail("out of memory inflating the pulse data");
    return Fail("Z-RLE pulse data ends early");
}

// Walks the pulse data once: counts the pulses, notes where every
// INDEX_STEP-th one starts, and refuses data cut inside a pulse.
bool CswTape::IndexPulses(uint32_t claimedPulses)
{
    index.clear();
    size_t at = 0;
    uint64_t count = 0;
    while (at < rle.size()) {
        // Entry k holds the byte offset of pulse k * INDEX_STEP, which SetPosition relies on.
        if (count % INDEX_STEP == 0)
            index.push_back(uint32_t(at));
        // A nonzero byte is a whole pulse; a zero byte is followed by a four-byte length. So 0A 00
        // E8 03 00 00 14 holds three pulses, at offsets 0, 1 and 6, lasting 10, 1000 and 20
        // samples.
        if (rle[at] == 0) {
            if (rle.size() - at < 5)
                return Fail("pulse data ends inside a long pulse's length");
            at += 5;
        } else {
            at += 1;
        }
        count++;
    }
    if (count == 0)
        return Fail("holds no pulses");
    // A header claiming fewer pulses than found is accepted, and the counted number is used.
    if (claimedPulses > count)
        return Fail("header claims " + std::to_string(claimedPulses) + " pulses, the data holds " +
                    std::to_string(count));
    pulseCount = count;
    return true;
}

void CswTape::Close()
{
    rle.clear();
    rle.shrink_to_fit();
    index.clear();
    index.shrink_to_fit();
    pulseCount = 0;
    offset = 0;
    pulseCounter = 0;
    endReached = false;
    queued = 0;
}

// Needs offset to be inside rle, which NextPulse ensures by wrapping as soon as it uses the last
// pulse.
uint32_t CswTape::TakeSamples()
{
    uint8_t first = rle[offset];
    if (first != 0) {
        offset += 1;
        return first;
    }
    uint32_t samples = Get32(&rle[offset + 1]);  // IndexPulses made sure the four bytes are there
    offset += 5;
    return samples;
}

TapePulse CswTape::NextPulse()
{
    TapePulse pulse;
    if (pulseCount == 0) {
        // No tape: a stretch of silence, so a caller still moves on.
        pulse.level = TapePulse::GAP;
        pulse.length = CYCLES_PER_SECOND / 10;
        return pulse;
    }
    // The product is taken in 64 bits, as a long pulse's 32-bit count would overflow. A stored
    // length of 0 gives 0 cycles, which the clamp below raises to 1.
    uint64_t cycles = uint64_t(TakeSamples()) * CYCLES_PER_SECOND / sampleRate;
    level ^= 1;
    pulse.level = level;
    pulse.phase = 0;
    pulse.length = uint32_t(std::clamp<uint64_t>(cycles, 1, MAX_PULSE_CYCLES));
    pulseCounter++;
    if (offset >= rle.size()) {
        // The tape loops: the next pulse is the first again, with its own level.
        offset = 0;
        pulseCounter = 0;
        level = initialPolarity;
        endReached = true;
    }
    return pulse;
}

// The index of the next pulse, so it reads 0 again once the last one is taken.
uint64_t CswTape::GetPosition()
{
    return pulseCounter;
}

void CswTape::SetPosition(uint64_t position)
{
    if (pulseCount == 0)
        return;
    position %= pulseCount;
    // Jumps to the nearest indexed pulse at or before the target and walks the rest: position 2 *
    // INDEX_STEP + 3 starts at index[2] and skips three pulses.
    offset = index[position / INDEX_STEP];
    for (uint64_t skip = position % INDEX_STEP; skip; skip--)
        offset += rle[offset] ? 1 : 5;
    pulseCounter = position;
    // NextPulse flips the level before using it, so this must be the preceding pulse's level. With
    // polarity 0, position 3 sets 1 and the next pulse goes out as 0, just as in playing from the
    // start.
    level = initialPolarity ^ uint8_t(position & 1);
}
