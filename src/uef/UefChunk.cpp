#include "uef/UefChunk.h"

#include <cmath>
#include <cstring>
#include <new>

#include "uef/UefFile.h"

namespace {

// Chunk data is read in steps of this size, and the buffer grows only as the
// bytes arrive: a header may claim far more than the file holds.
constexpr uint32_t LOAD_STEP = 65536;

}  // namespace

UefChunk::~UefChunk() = default;

// ---- holding ---------------------------------------------------------------

bool UefChunk::Lock(UefFile& file, uint32_t limit)
{
    readPosition = 0;
    writePosition = 0;
    // Loaded in part, and this holder wants more: load again.
    if (data && partial && limit > length)
        FreeData();
    if (!data && !Load(file, limit))
        FreeData();
    userCount++;
    return data != nullptr;
}

void UefChunk::Unlock()
{
    if (userCount == 0)
        return;
    if (--userCount == 0 && !modified)
        FreeData();
}

void UefChunk::FreeData()
{
    data.reset();
    capacity = 0;
    if (partial)
        length = fullLength;
    partial = false;
}

// Grows the buffer to `size` bytes, keeping its contents.
bool UefChunk::Reserve(uint32_t size)
{
    if (data && size <= capacity)
        return true;
    std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[size ? size : 1]);
    if (!bigger)
        return false;
    if (data && capacity)
        std::memcpy(bigger.get(), data.get(), capacity);
    data = std::move(bigger);
    capacity = size;
    return true;
}

// Reads the chunk's data from its file, at most `limit` bytes of it. A chunk
// whose data ends before its declared length holds what was there, and its
// length becomes that count.
bool UefChunk::Load(UefFile& file, uint32_t limit)
{
    if (sourcePath.empty())
        return false;
    // Only a last chunk claiming more than its file holds is listed with a
    // length past the limit; what it really holds is within it.
    if (limit > UEF_MAX_CHUNK_BYTES)
        limit = UEF_MAX_CHUNK_BYTES;
    if (length == 0)
        return Reserve(0);
    media::ByteReader* in = file.Reader();
    if (in && !in->Damage().empty()) {
        // A reader left in an error state by an earlier load can't seek;
        // start over with a fresh one.
        file.DropReader();
        in = file.Reader();
    }
    if (!in || !in->Seek(sourceOffset))
        return false;

    uint32_t wanted = limit < length ? limit : length;
    if (!Reserve(wanted < LOAD_STEP ? wanted : LOAD_STEP))
        return false;
    uint32_t loaded = 0;
    while (loaded < wanted) {
        if (loaded == capacity) {
            uint64_t grown = uint64_t(capacity) * 2;
            if (grown > wanted)
                grown = wanted;
            if (!Reserve(uint32_t(grown)))
                break;
        }
        uint32_t want = capacity - loaded;
        if (want > LOAD_STEP * 16)
            want = LOAD_STEP * 16;
        long got = in->Read(data.get() + loaded, want);
        if (got <= 0) {
            if (got < 0)
                file.DropReader();
            break;
        }
        loaded += uint32_t(got);
    }
    if (loaded == wanted && wanted < length) {
        partial = true;
        fullLength = length;
    }
    length = loaded;
    return true;
}

// ---- reading ---------------------------------------------------------------

int64_t UefChunk::Seek(int64_t offset, int whence)
{
    if (!data)
        return -1;
    int64_t position = readPosition;
    switch (whence) {
    case 0: position = offset; break;
    case 1: position = int64_t(readPosition) + offset; break;
    case 2: position = int64_t(length) - offset; break;
    default: break;
    }
    // Anything before the start or past the end lands on the end.
    if (position < 0 || position > int64_t(length))
        position = length;
    readPosition = uint32_t(position);
    return position;
}

int UefChunk::GetByte()
{
    if (!data || readPosition >= length)
        return -1;
    return data[readPosition++];
}

uint16_t UefChunk::Get16()
{
    uint16_t low = uint16_t(GetByte() & 0xFF);
    uint16_t high = uint16_t(GetByte() & 0xFF);
    return uint16_t(low | high << 8);
}

uint32_t UefChunk::Get32()
{
    uint32_t value = 0;
    for (int i = 0; i < 4; i++)
        value |= uint32_t(GetByte() & 0xFF) << (8 * i);
    return value;
}

// Single precision, little-endian. The implicit top mantissa bit is always
// set and no exponent value is special.
double UefChunk::GetFloat()
{
    uint32_t b0 = uint32_t(GetByte() & 0xFF);
    uint32_t b1 = uint32_t(GetByte() & 0xFF);
    uint32_t b2 = uint32_t(GetByte() & 0xFF);
    uint32_t b3 = uint32_t(GetByte() & 0xFF);
    uint32_t mantissa = b0 | b1 << 8 | (b2 | 0x80) << 16;
    int exponent = int((b3 & 0x7F) << 1 | b2 >> 7);
    double value = std::ldexp(double(mantissa), exponent - 127 - 23);
    return (b3 & 0x80) ? -value : value;
}

std::string UefChunk::GetString()
{
    std::string text;
    if (!data)
        return text;
    uint32_t start = readPosition;
    uint32_t end = start;
    while (end < length && data[end] != 0)
        end++;
    text.assign(reinterpret_cast<const char*>(data.get()) + start, end - start);
    readPosition = end < length ? end + 1 : end;
    return text;
}

uint32_t UefChunk::ReadBlock(void* buffer, uint32_t n)
{
    if (!data || readPosition >= length)
        return 0;
    uint32_t count = length - readPosition;
    if (n < count)
        count = n;
    std::memcpy(buffer, data.get() + readPosition, count);
    readPosition += count;
    return count;
}

// ---- writing ---------------------------------------------------------------

int64_t UefChunk::PutBlock(const void* buffer, uint32_t n)
{
    if (!writable || !data || partial)
        return -1;
    uint64_t end = uint64_t(writePosition) + n;
    if (end > UINT32_MAX - 256)
        return -1;
    if (end >= capacity && !Reserve(uint32_t((end & ~uint64_t(0xFF)) + 256)))
        return -1;
    modified = true;
    if (n)
        std::memcpy(data.get() + writePosition, buffer, n);
    writePosition = uint32_t(end);
    if (writePosition > length)
        length = writePosition;
    return n;
}

int UefChunk::PutByte(uint8_t value)
{
    return int(PutBlock(&value, 1));
}

int UefChunk::Put16(uint16_t value)
{
    uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
    return int(PutBlock(bytes, 2));
}

// The inverse of GetFloat. Values too small for a normal single are written
// as zero, values too large as infinity.
int UefChunk::PutFloat(double value)
{
    uint8_t bytes[4] = {0, 0, 0, 0};
    uint8_t sign = 0;
    if (std::signbit(value) && value != 0) {
        sign = 0x80;
        value = -value;
    }
    if (std::isnan(value)) {
        bytes[2] = 0xC0;
        bytes[3] = 0x7F;
    } else if (value != 0) {
        int e = 0;
        double f = std::isinf(value) ? 0.5 : std::frexp(value, &e);
        int E = std::isinf(value) ? 255 : e + 126;
        if (E >= 255) {
            bytes[2] = 0x80;
            bytes[3] = uint8_t(sign | 0x7F);
        } else if (E > 0) {
            uint32_t m = uint32_t(f * 16777216.0);
            bytes[0] = uint8_t(m);
            bytes[1] = uint8_t(m >> 8);
            bytes[2] = uint8_t((m >> 16 & 0x7F) | (E & 1) << 7);
            bytes[3] = uint8_t(sign | E >> 1);
        }
    }
    return int(PutBlock(bytes, 4));
}
