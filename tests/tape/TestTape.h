#pragma once
// The one writer of test tapes: files encoded as the Acorn cassette filing
// system records them (1200 baud; carrier; per block the sync byte 0x2A, a
// header with name, load and execution addresses, block number, length,
// flag and spare bytes, its CRC, the data and its CRC), as UEF chunks
// (0x0110 carrier, 0x0100 data, 0x0112 gaps) and as the half-wave lengths
// that a CSW writer stores.
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace testtape {

using Bytes = std::vector<uint8_t>;

struct File {
    std::string name;
    uint32_t load = 0;
    uint32_t exec = 0;
    Bytes data;
    bool locked = false;  // bit 0 of every block's flag: protected
};

struct Chunk {
    uint16_t id = 0;
    Bytes data;
};
using Chunks = std::vector<Chunk>;

// CRC-16, polynomial 0x1021, initial 0, not reflected.
inline uint16_t Crc(const uint8_t* bytes, size_t n)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc ^= uint16_t(bytes[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
    return crc;
}

// `n` bytes of file data that differ from byte to byte and from seed to seed.
inline Bytes Pattern(size_t n, int seed)
{
    Bytes data(n);
    for (size_t i = 0; i < n; ++i)
        data[i] = uint8_t(i * 7 + seed);
    return data;
}

inline void Put16(Bytes& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
inline void Put32(Bytes& out, uint32_t v)
{
    Put16(out, v);
    Put16(out, v >> 16);
}

// The bytes of each block, from the sync byte to the data CRC.
inline std::vector<Bytes> Blocks(const File& file)
{
    std::vector<Bytes> blocks;
    size_t count = file.data.empty() ? 1 : (file.data.size() + 255) / 256;
    for (size_t b = 0; b < count; ++b) {
        size_t begin = b * 256, length = std::min<size_t>(256, file.data.size() - begin);
        Bytes header(file.name.begin(), file.name.end());
        header.push_back(0);
        Put32(header, file.load);
        Put32(header, file.exec);
        Put16(header, uint32_t(b));
        Put16(header, uint32_t(length));
        header.push_back(uint8_t((b + 1 == count ? 0x80 : 0x00) | (file.locked ? 0x01 : 0x00)));
        Put32(header, 0);
        Bytes block{0x2A};
        block.insert(block.end(), header.begin(), header.end());
        uint16_t crc = Crc(header.data(), header.size());
        block.push_back(uint8_t(crc >> 8));
        block.push_back(uint8_t(crc));
        if (length) {
            const uint8_t* data = file.data.data() + begin;
            block.insert(block.end(), data, data + length);
            crc = Crc(data, length);
            block.push_back(uint8_t(crc >> 8));
            block.push_back(uint8_t(crc));
        }
        blocks.push_back(block);
    }
    return blocks;
}

// Carrier of `seconds` as a 0x0110 chunk (a count of 2400 Hz cycles).
inline Chunk Carrier(double seconds)
{
    Chunk c{0x0110, {}};
    Put16(c.data, uint32_t(std::lround(seconds * 2400)));
    return c;
}

// The tape of `files`: 5 s of carrier before each file, 0.9 s between
// blocks, a second of silence after each file.
inline Chunks TapeChunks(const std::vector<File>& files)
{
    Chunks chunks;
    for (const File& file : files) {
        bool first = true;
        for (const Bytes& block : Blocks(file)) {
            chunks.push_back(Carrier(first ? 5.0 : 0.9));
            chunks.push_back({0x0100, block});
            first = false;
        }
        chunks.push_back(Carrier(0.5));
        Chunk gap{0x0112, {}};
        Put16(gap.data, 2400);  // 2400 cycles of 2400 Hz: one second
        chunks.push_back(gap);
    }
    return chunks;
}

// Nominal cycles (2,000,000 a second) of the chunks up to and including the
// last data chunk.
inline uint64_t CyclesToLastBlockEnd(const Chunks& chunks)
{
    double seconds = 0, upTo = 0;
    for (const Chunk& c : chunks) {
        if (c.id == 0x0110)
            seconds += (c.data[0] | c.data[1] << 8) / 2 / 1200.0;
        else if (c.id == 0x0100)
            seconds += c.data.size() * 10 / 1200.0;
        else if (c.id == 0x0112)
            seconds += (c.data[0] | c.data[1] << 8) / 2400.0;
        if (c.id == 0x0100)
            upTo = seconds;
    }
    return uint64_t(upTo * 2000000.0);
}

inline Bytes UefImage(const Chunks& chunks)
{
    std::string magic = "UEF File!";
    Bytes out(magic.begin(), magic.end());
    out.push_back(0);
    out.push_back(10);  // version 0.10
    out.push_back(0);
    for (const Chunk& c : chunks) {
        Put16(out, c.id);
        Put32(out, uint32_t(c.data.size()));
        out.insert(out.end(), c.data.begin(), c.data.end());
    }
    return out;
}

inline void WriteBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void WriteGzip(const std::string& path, const Bytes& bytes)
{
    gzFile out = gzopen(path.c_str(), "wb9");
    gzwrite(out, bytes.data(), unsigned(bytes.size()));
    gzclose(out);
}

// Half-wave lengths in samples at `rate`: a 0 bit is two half-waves of
// 1200 Hz, a 1 bit four of 2400 Hz, a gap one long pulse. Positions are
// rounded from the exact running time, so lengths do not drift.
inline std::vector<uint32_t> HalfWaves(const Chunks& chunks, uint32_t rate)
{
    std::vector<uint32_t> pulses;
    double time = 0;  // seconds
    uint64_t lastSample = 0;
    auto pulse = [&](double seconds) {
        time += seconds;
        uint64_t sample = uint64_t(std::llround(time * rate));
        pulses.push_back(uint32_t(sample - lastSample));
        lastSample = sample;
    };
    auto bit = [&](int value) {
        for (int i = 0; i < (value ? 4 : 2); ++i)
            pulse(value ? 1 / 4800.0 : 1 / 2400.0);
    };
    for (const Chunk& c : chunks) {
        if (c.id == 0x0110) {
            for (int i = 0; i < (c.data[0] | c.data[1] << 8) / 2; ++i)
                bit(1);
        } else if (c.id == 0x0100) {
            for (uint8_t byte : c.data) {
                bit(0);
                for (int b = 0; b < 8; ++b)
                    bit((byte >> b) & 1);
                bit(1);
            }
        } else if (c.id == 0x0112) {
            pulse((c.data[0] | c.data[1] << 8) / 2400.0);
        }
    }
    return pulses;
}

// A tokenised BASIC program of `lines` lines: 0x0D, line number, length,
// the tokens; ended by 0x0D 0xFF.
inline Bytes BasicProgram(int lines)
{
    Bytes program;
    for (int n = 1; n <= lines; ++n) {
        Bytes text = {0xF1, ' ', '"'};  // PRINT "
        for (int i = 0; i < 20; ++i)
            text.push_back(uint8_t('A' + (n + i) % 26));
        text.push_back('"');
        program.push_back(0x0D);
        program.push_back(uint8_t((n * 10) >> 8));
        program.push_back(uint8_t(n * 10));
        program.push_back(uint8_t(text.size() + 4));
        program.insert(program.end(), text.begin(), text.end());
    }
    program.push_back(0x0D);
    program.push_back(0xFF);
    return program;
}

}  // namespace testtape
