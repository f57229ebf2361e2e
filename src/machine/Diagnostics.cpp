/*
 * Turns arbitrary bytes into one printable string by walking them once from left to right. Escaped
 * copies plain ASCII and whole valid UTF-8 sequences, gives line feed, carriage return and tab
 * short escapes, and passes other control or undecodable bytes to AppendHex; Utf8Length decides
 * what is decodable. No state is kept between calls.
 */
#include "machine/Diagnostics.h"

#include <cstdint>

namespace {

void AppendHex(std::string& out, unsigned char byte)
{
    static const char HEX[] = "0123456789ABCDEF";
    out += "\\x";
    out += HEX[byte >> 4];
    out += HEX[byte & 15];
}

// The length of the valid UTF-8 sequence at text[i] (shortest form, no
// surrogates, at most U+10FFFF), or 0.
size_t Utf8Length(std::string_view text, size_t i)
{
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    size_t n;
    uint32_t code;
    // C0 and C1 could only start overlong forms and 80 to BF are continuation bytes, so none is
    // accepted as a lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (i + n > text.size())
        return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (byte(i + k) & 0x3F);
    }
    // The lead byte alone doesn't exclude these: E0 80 80 decodes to 0, and F4 90 80 80 to
    // 0x110000.
    if ((n == 3 && code < 0x800) || (n == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return n;
}

// Shown, with line feeds kept when keepLineFeeds is set.
std::string Escaped(std::string_view text, bool keepLineFeeds)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n' && keepLineFeeds) {
            out += '\n';
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            AppendHex(out, c);
        } else if (c >= 0x80) {
            const size_t n = Utf8Length(text, i);
            // The C1 controls (U+0080 to U+009F) are controls too.
            if (n == 0 || (n == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)) {
                // Only this one byte is escaped and the scan moves on by one, so C2 85 comes out
                // as \xC2\x85: the 85 is then a stray continuation byte.
                AppendHex(out, c);
            } else {
                out.append(text.substr(i, n));
                i += n;
                continue;
            }
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    return out;
}

}  // namespace

namespace diagnostics {

std::string Shown(std::string_view text) { return Escaped(text, false); }

}  // namespace diagnostics
