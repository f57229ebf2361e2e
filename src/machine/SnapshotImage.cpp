// A snapshot's UEF container in memory: read from an image (plain or gzip,
// as a file holds it), checked whole, and made for saving.
#include <cstdio>
#include <cstring>

#include <zlib.h>

#include "machine/SnapshotSections.h"
#include "uef/UefChunk.h"
#include "uef/UefFile.h"

namespace {

// The version snapshots are written as, and the newest one read: 0.10.
constexpr uint16_t UEF_VERSION = 0x000A;
constexpr size_t HEADER_BYTES = sizeof UEF_MAGIC + 2;

bool Gzipped(const uint8_t* image, size_t size)
{
    return size >= 2 && image[0] == 0x1F && image[1] == 0x8B;
}

// Inflates every gzip member of the image, as far as its data is whole:
// a stream cut short or damaged gives what came before the fault, and is
// marked broken (its check sum and length unseen or wrong).
void Inflate(const uint8_t* image, size_t size, ImageContents& contents)
{
    std::vector<uint8_t>& out = contents.bytes;
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK) {
        contents.broken = true;
        return;
    }
    stream.next_in = const_cast<Bytef*>(image);
    stream.avail_in = uInt(size);
    uint8_t buffer[65536];
    for (;;) {
        stream.next_out = buffer;
        stream.avail_out = sizeof buffer;
        int status = inflate(&stream, Z_NO_FLUSH);
        size_t got = sizeof buffer - stream.avail_out;
        if (out.size() + got > SNAPSHOT_MAX_BYTES) {
            out.insert(out.end(), buffer, buffer + (SNAPSHOT_MAX_BYTES - out.size()));
            contents.capped = true;
            break;
        }
        out.insert(out.end(), buffer, buffer + got);
        if (status == Z_STREAM_END) {
            // Another member may follow, as gzip allows.
            if (!Gzipped(stream.next_in, stream.avail_in) || inflateReset(&stream) != Z_OK)
                break;
        } else if (status != Z_OK) {
            // Z_BUF_ERROR: the input ended inside the stream.
            contents.broken = true;
            break;
        }
    }
    inflateEnd(&stream);
}

}  // namespace

ImageContents ReadImage(const uint8_t* image, size_t size)
{
    ImageContents contents;
    // No more than the bound is looked at, compressed or not.
    contents.capped = size > SNAPSHOT_MAX_BYTES;
    if (contents.capped)
        size = SNAPSHOT_MAX_BYTES;
    if (Gzipped(image, size))
        Inflate(image, size, contents);
    else
        contents.bytes.assign(image, image + size);
    const std::vector<uint8_t>& bytes = contents.bytes;
    if (bytes.size() < HEADER_BYTES || std::memcmp(bytes.data(), UEF_MAGIC, sizeof UEF_MAGIC) != 0)
        return contents;
    // The major versions must match, and the minor one be no newer.
    const uint8_t minor = bytes[sizeof UEF_MAGIC], major = bytes[sizeof UEF_MAGIC + 1];
    if (major != UEF_VERSION >> 8 || minor > (UEF_VERSION & 0xFF))
        return contents;
    contents.container = true;
    // Chunk headers back to back; the list ends where a whole header does
    // not fit. The last chunk may claim more than the image holds.
    for (size_t at = HEADER_BYTES; bytes.size() - at >= 6;) {
        ImageChunk chunk;
        const uint8_t* h = bytes.data() + at;
        chunk.id = uint16_t(h[0] | h[1] << 8);
        chunk.declared = uint32_t(h[2]) | uint32_t(h[3]) << 8 | uint32_t(h[4]) << 16 | uint32_t(h[5]) << 24;
        chunk.offset = at + 6;
        const size_t left = bytes.size() - chunk.offset;
        // As a UEF file is listed: a chunk larger than any chunk may be ends
        // the list there, and the rest is not read (a last chunk claiming
        // more than the file holds is listed with what it holds).
        if (chunk.declared > UEF_MAX_CHUNK_BYTES && left > UEF_MAX_CHUNK_BYTES)
            break;
        chunk.size = chunk.declared < left ? chunk.declared : left;
        contents.chunks.push_back(chunk);
        at = chunk.offset + chunk.size;
    }
    return contents;
}

// A snapshot needs its processor, ULA and memory chunks, each whole; no
// state chunk may be cut short or shorter than its fixed fields, nor may the
// image be larger than the bound or its compressed data broken.
std::string ImageDamage(const ImageContents& contents)
{
    bool snapshot = false;
    for (const ImageChunk& chunk : contents.chunks)
        if (const Section* section = FindSection(chunk.id))
            snapshot = snapshot || (chunk.id & 0xFF00) == 0x0400 || section->Own();
    if (!snapshot)
        return "";
    char why[128] = "";
    if (contents.capped) {
        std::snprintf(why, sizeof why, "it holds more than the %u MB a snapshot may",
                      unsigned(SNAPSHOT_MAX_BYTES >> 20));
        return why;
    }
    bool registers = false, ula = false, memory = false;
    for (const ImageChunk& chunk : contents.chunks) {
        const Section* section = FindSection(chunk.id);
        if (!section)
            continue;
        // Only as much as a load reads has to be there.
        const uint32_t limit = section->Own() ? UINT32_MAX : section->most;
        const uint32_t wanted = limit < chunk.declared ? limit : chunk.declared;
        const uint32_t held = uint32_t(chunk.size < wanted ? chunk.size : wanted);
        if (held < wanted)
            std::snprintf(why, sizeof why, "its chunk 0x%04X is cut short (%u of its %u bytes)", unsigned(chunk.id),
                          unsigned(held), unsigned(chunk.declared));
        else if (held < section->fixed)
            std::snprintf(why, sizeof why, "its chunk 0x%04X is too short (%u of its %u bytes)", unsigned(chunk.id),
                          unsigned(held), unsigned(section->fixed));
        if (why[0])
            return why;
        registers = registers || chunk.id == 0x0400;
        ula = ula || chunk.id == 0x0401;
        memory = memory || chunk.id == 0x0410;
    }
    if (contents.broken)
        std::snprintf(why, sizeof why, "its compressed data is cut short or damaged");
    else if (!registers)
        std::snprintf(why, sizeof why, "its processor chunk (0x0400) is missing");
    else if (!ula)
        std::snprintf(why, sizeof why, "its ULA chunk (0x0401) is missing");
    else if (!memory)
        std::snprintf(why, sizeof why, "its memory chunk (0x0410) is missing");
    return why;
}

std::vector<uint8_t> PackImage(const std::vector<uint8_t>& container, SnapshotPacking packing)
{
    if (packing == SnapshotPacking::Plain)
        return container;
    // As a gzip file written at level 9 holds it, byte for byte.
    std::vector<uint8_t> packed(deflateBound(nullptr, uLong(container.size())) + 64);
    z_stream stream{};
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    stream.next_in = const_cast<Bytef*>(container.data());
    stream.avail_in = uInt(container.size());
    stream.next_out = packed.data();
    stream.avail_out = uInt(packed.size());
    const int status = deflate(&stream, Z_FINISH);
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        return {};
    return packed;
}

std::vector<uint8_t> ContainerHeader()
{
    std::vector<uint8_t> header(UEF_MAGIC, UEF_MAGIC + sizeof UEF_MAGIC);
    header.push_back(uint8_t(UEF_VERSION));
    header.push_back(uint8_t(UEF_VERSION >> 8));
    return header;
}
