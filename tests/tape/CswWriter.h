#pragma once
// Makes CSW tape files for the tests: pulses in samples (or in machine cycles,
// rounded to samples) in, the bytes of a CSW 1.01, 2.00 RLE or 2.00 Z-RLE file
// out, optionally gzip-compressed as a whole.
//
//   CswWriter csw(44100);
//   csw.Pulse(19);                 // one half-wave of 19 samples
//   csw.PulseOfCycles(833);        // about 18 samples at 44,100 Hz
//   csw.Write(path, CswWriter::CSW_2_ZRLE);
//
// Bytes() gives the file for a test to damage on purpose; the header offsets
// below say where its fields lie.
#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

class CswWriter {
public:
    enum Format { CSW_1, CSW_2_RLE, CSW_2_ZRLE };
    // Header offsets.
    static constexpr size_t RATE = 0x19;            // 16-bit in version 1, 32-bit in 2
    static constexpr size_t V1_COMPRESSION = 0x1B;
    static constexpr size_t V2_PULSES = 0x1D;       // 32-bit pulse count
    static constexpr size_t V2_COMPRESSION = 0x21;
    static constexpr size_t V2_EXTENSION = 0x23;    // extension length
    static constexpr size_t V1_DATA = 0x20, V2_DATA = 0x34;

    explicit CswWriter(uint32_t sampleRate = 44100, bool initialHigh = false)
        : rate(sampleRate), high(initialHigh)
    {
    }

    void Pulse(uint32_t samples)
    {
        count++;
        if (samples >= 1 && samples <= 255) {
            rle.push_back(char(samples));
            return;
        }
        rle.push_back(0);
        for (int i = 0; i < 4; i++)
            rle.push_back(char(samples >> (8 * i)));
    }
    void Pulses(const std::vector<uint32_t>& samples)
    {
        for (uint32_t s : samples)
            Pulse(s);
    }
    // A pulse of the given machine cycles (2,000,000 a second), to the nearest sample.
    void PulseOfCycles(uint32_t cycles)
    {
        Pulse(uint32_t((uint64_t(cycles) * rate + 1000000) / 2000000));
    }

    uint32_t PulseCount() const { return count; }
    const std::string& RleData() const { return rle; }

    std::string Bytes(Format format, bool gzipped = false) const
    {
        std::string file = "Compressed Square Wave\x1A";
        if (format == CSW_1) {
            const char header[] = {1, 1, char(rate), char(rate >> 8), 1, char(high ? 1 : 0), 0, 0, 0};
            file.append(header, sizeof header);
            file += rle;
        } else {
            file.append("\x02\x00", 2);
            Put32(file, rate);
            Put32(file, count);
            const char fields[] = {char(format == CSW_2_ZRLE ? 2 : 1), char(high ? 1 : 0), 0};
            file.append(fields, sizeof fields);
            std::string encoder = "Ombrix tests";
            encoder.resize(16, '\0');
            file += encoder;
            file += format == CSW_2_ZRLE ? Deflate(rle, 15) : rle;
        }
        return gzipped ? Deflate(file, 31) : file;
    }

    bool Write(const std::string& path, Format format, bool gzipped = false) const
    {
        std::ofstream out(path, std::ios::binary);
        out << Bytes(format, gzipped);
        return bool(out.flush());
    }

    // zlib stream (window bits 15) or gzip file (31) of the bytes, level 9.
    static std::string Deflate(const std::string& bytes, int windowBits)
    {
        z_stream stream{};
        deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
        std::string out(deflateBound(&stream, uLong(bytes.size())) + 32, '\0');
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        stream.avail_in = uInt(bytes.size());
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = uInt(out.size());
        deflate(&stream, Z_FINISH);
        out.resize(stream.total_out);
        deflateEnd(&stream);
        return out;
    }

private:
    static void Put32(std::string& s, uint32_t v)
    {
        for (int i = 0; i < 4; i++)
            s.push_back(char(v >> (8 * i)));
    }

    uint32_t rate;
    bool high;
    uint32_t count = 0;
    std::string rle;
};
