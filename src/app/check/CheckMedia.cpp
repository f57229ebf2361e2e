/*
 * Identifies a medium from its bytes: a SHA-256 digest, and a short look into the tape or disc
 * layout for the first file's name. InspectMedium picks the layout by the extension, unpacks gzip
 * where it has to and passes the raw name bytes to Name, which makes them printable. A medium too
 * short for its layout gives an empty name and no error. The functions share no changing state, so
 * they need no order of calls.
 */
#include "app/check/CheckMedia.h"

#include <zlib.h>

#include <cctype>
#include <cstring>

namespace check {

namespace {

constexpr uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// n must lie from 1 to 31: shifting a 32-bit value by 32 is undefined, and n = 0 would ask for
// that.
uint32_t Rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Mixes one 64-byte block into h. Blocks must come in order, as each starts from the h the last
// one left; the unsigned sums wrap modulo 2^32, as SHA-256 requires.
void Compress(uint32_t h[8], const uint8_t* block)
{
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(block[i * 4]) << 24 | uint32_t(block[i * 4 + 1]) << 16 | uint32_t(block[i * 4 + 2]) << 8 |
               block[i * 4 + 3];
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    for (int i = 0; i < 64; ++i) {
        uint32_t t1 = k + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + K[i] + w[i];
        uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        k = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += k;
}

// A zero or carriage return ends the name early, other control codes become '?', and padding
// spaces come off the end. Bit 7 is cleared before these tests, so 0x8D ends a name just as 0x0D
// does.
std::string Name(const uint8_t* bytes, size_t n)
{
    std::string name;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = bytes[i] & 0x7F;
        if (c == 0 || c == 0x0D)
            break;
        name += c < 0x20 || c == 0x7F ? '?' : char(c);
    }
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

// The name in the first block of a UEF tape's first 0x0100 chunk.
std::string UefFirstFile(const std::vector<uint8_t>& uef, bool& tape)
{
    // Chunks start after the 12-byte file header. Each is a two-byte id and a four-byte length,
    // low byte first, then the data. A chunk that claims more than is left ends the walk.
    for (size_t at = 12; at + 6 <= uef.size();) {
        const uint16_t id = uint16_t(uef[at] | uef[at + 1] << 8);
        const uint32_t length = uint32_t(uef[at + 2]) | uint32_t(uef[at + 3]) << 8 | uint32_t(uef[at + 4]) << 16 |
                                uint32_t(uef[at + 5]) << 24;
        const size_t data = at + 6;
        if (length > uef.size() - data)
            break;
        if ((id >> 8) == 0x01)
            tape = true;
        // 0x2A is the sync byte that opens a cassette block, with the name right after it. A chunk
        // without one is passed over and the next 0x0100 chunk is tried.
        if (id == 0x0100)
            for (size_t i = data; i < data + length; ++i)
                if (uef[i] == 0x2A)
                    return Name(&uef[i + 1], std::min<size_t>(10, data + length - i - 1));
        at = data + length;
    }
    return "";
}

}  // namespace

std::string Sha256Hex(const std::vector<uint8_t>& bytes)
{
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    size_t whole = bytes.size() / 64 * 64;
    for (size_t i = 0; i < whole; i += 64)
        Compress(h, &bytes[i]);
    uint8_t tail[128] = {};
    const size_t rest = bytes.size() - whole;
    if (rest)
        std::memcpy(tail, &bytes[whole], rest);
    tail[rest] = 0x80;
    // The padding needs the 0x80 byte and eight bytes of length: 55 bytes left over make 64 and
    // fit one block, 56 make 65 and take a second.
    const size_t tailBlocks = rest + 9 > 64 ? 2 : 1;
    const uint64_t bits = uint64_t(bytes.size()) * 8;
    // The length in bits fills the last eight bytes, high byte first.
    for (int i = 0; i < 8; ++i)
        tail[tailBlocks * 64 - 1 - size_t(i)] = uint8_t(bits >> (8 * i));
    for (size_t b = 0; b < tailBlocks; ++b)
        Compress(h, tail + b * 64);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (uint32_t word : h)
        for (int i = 7; i >= 0; --i)
            hex += digits[(word >> (4 * i)) & 15];
    return hex;
}

std::vector<uint8_t> Inflated(const std::vector<uint8_t>& bytes, size_t limit)
{
    if (bytes.size() < 2 || bytes[0] != 0x1F || bytes[1] != 0x8B)
        return bytes;
    std::vector<uint8_t> out;
    z_stream z{};
    // 15 is zlib's largest window; adding 32 makes it detect the header by itself.
    if (inflateInit2(&z, 15 + 32) != Z_OK)
        return out;
    z.next_in = const_cast<uint8_t*>(bytes.data());
    z.avail_in = uInt(bytes.size());
    uint8_t buffer[65536];
    int status = Z_OK;
    // Stops at the end of the stream, at an error or at the limit, so a damaged file gives the
    // part unpacked until then. The last buffer may overshoot the limit, and the resize below cuts
    // it back.
    while (status == Z_OK && out.size() < limit) {
        z.next_out = buffer;
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        if (status == Z_BUF_ERROR && z.avail_in == 0)
            break;
    }
    inflateEnd(&z);
    if (out.size() > limit)
        out.resize(limit);
    return out;
}

std::string MediumExtension(const std::string& name)
{
    std::string lower;
    for (char c : name)
        lower += char(std::tolower(static_cast<unsigned char>(c)));
    // Only the last part of the path counts, so the dot in "TAPES.OLD/GAME" makes no extension.
    const size_t slash = lower.rfind('/');
    std::string base = slash == std::string::npos ? lower : lower.substr(slash + 1);
    if (base.size() > 3 && base.compare(base.size() - 3, 3, ".gz") == 0)
        base.resize(base.size() - 3);
    const size_t dot = base.rfind('.');
    return dot == std::string::npos ? "" : base.substr(dot + 1);
}

bool IsMediumExtension(const std::string& e)
{
    static const char* const known[] = {"uef", "csw", "ssd", "dsd", "adf", "adl", "adm", "img"};
    for (const char* k : known)
        if (e == k)
            return true;
    return false;
}

MediumInfo InspectMedium(const std::string& name, const std::vector<uint8_t>& raw)
{
    MediumInfo info;
    const std::string e = MediumExtension(name);
    // A CSW counts as a tape by its extension alone and no name is sought in it, so it returns
    // before the unpacking.
    if (e == "csw") {
        info.tape = true;
        return info;
    }
    const std::vector<uint8_t> bytes = Inflated(raw, 64u << 20);
    if (e == "uef") {
        if (bytes.size() >= 12 && std::memcmp(bytes.data(), "UEF File!", 10) == 0)
            info.firstFile = UefFirstFile(bytes, info.tape);
        return info;
    }
    if (e == "ssd" || e == "dsd" || e == "img") {
        // The catalogue: names from byte 8 of sector 0, directories from byte 15 of sector 1.
        if (bytes.size() >= 512 && bytes[256 + 5] >= 8) {
            std::string file = Name(&bytes[8], 7);
            // Directory $ is left out of the name: $ with "!BOOT" gives "!BOOT", while A with
            // "GAME" gives "A.GAME".
            const char dir = char(bytes[15] & 0x7F);
            info.firstFile = dir == '$' ? file : std::string(1, dir) + "." + file;
        }
        return info;
    }
    // ADFS: the root directory, sectors 2-6, its first entry at byte 5
    // (an .adl holds the root in the same place).
    if (bytes.size() >= 7 * 256 && bytes[512 + 5] != 0)
        info.firstFile = Name(&bytes[512 + 5], 10);
    return info;
}

}  // namespace check
