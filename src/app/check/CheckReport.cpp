/*
 * Writes the checker's results and reads them back: a JSON line for each run, a one-line summary,
 * and an HTML page with pictures. ToJson and FromJson are a pair, so records printed by one
 * process can be merged by another. WriteHtml keeps the order it is given, so SortRecords comes
 * first where order matters, and it shows the thumbnails already on disk under the names from
 * PictureName. Shrunk and EncodeRgbPng turn raw RGB bytes into smaller pictures and PNG data, but
 * write no file.
 */
#include "app/check/CheckReport.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "host/AtomicFile.h"

namespace check {

namespace {

// Bytes from 0x80 up go through untouched, so UTF-8 stays UTF-8. A newline is written as an
// escape, which keeps a record on one line as JSON Lines needs.
void PutString(std::string& out, const std::string& s)
{
    out += '"';
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    out += '"';
}

// out already holds the opening brace, so a size over 1 means that a field came before and a comma
// is due. With nullWhenEmpty an empty value becomes null, which FlatObject turns back into an
// empty string.
void PutField(std::string& out, const char* key, const std::string& value, bool nullWhenEmpty = false)
{
    out += out.size() > 1 ? ",\"" : "\"";
    out += key;
    out += "\":";
    if (nullWhenEmpty && value.empty())
        out += "null";
    else
        PutString(out, value);
}

// Writes its comma unconditionally, so it cannot be an object's first field.
void PutNumber(std::string& out, const char* key, double value)
{
    char text[48];
    std::snprintf(text, sizeof text, ",\"%s\":%.2f", key, value);
    out += text;
}

// A flat JSON object: string, number, true/false/null values.
class FlatObject {
public:
    // A single pass with at as the cursor; the first thing out of place ends it, with the reason
    // in error. Values of every type are kept as text, and a repeated key keeps its last value.
    bool Parse(const std::string& s, std::string& error)
    {
        text = &s;
        at = 0;
        Skip();
        if (!Take('{'))
            return Fail("not a JSON object", error);
        Skip();
        if (Take('}'))
            return true;
        for (;;) {
            std::string key, value;
            Skip();
            if (!String(key))
                return Fail("a key is not a string", error);
            Skip();
            if (!Take(':'))
                return Fail("a key has no value", error);
            Skip();
            if (at < s.size() && s[at] == '"') {
                if (!String(value))
                    return Fail("a string is not ended", error);
            } else {
                // A bare value runs to the next comma, brace or space and stays text: 12.50 is
                // stored as "12.50", and FromJson converts it.
                const size_t begin = at;
                while (at < s.size() && s[at] != ',' && s[at] != '}' && s[at] != ' ')
                    ++at;
                value = s.substr(begin, at - begin);
                if (value.empty())
                    return Fail("a value is missing", error);
                // This applies to the bare word; a quoted "null" stays as text.
                if (value == "null")
                    value.clear();
            }
            fields[key] = value;
            Skip();
            if (Take('}'))
                break;
            if (!Take(','))
                return Fail("fields are not separated by commas", error);
        }
        Skip();
        if (at != s.size())
            return Fail("text after the object", error);
        return true;
    }
    std::map<std::string, std::string> fields;

private:
    static bool Fail(const char* why, std::string& error)
    {
        error = why;
        return false;
    }
    // A carriage return counts as blank, so a line from a file with CRLF endings still parses.
    void Skip()
    {
        while (at < text->size() && ((*text)[at] == ' ' || (*text)[at] == '\t' || (*text)[at] == '\r'))
            ++at;
    }
    bool Take(char c)
    {
        if (at < text->size() && (*text)[at] == c) {
            ++at;
            return true;
        }
        return false;
    }
    // Expects at on the opening quote. After false, out may hold part of the string and at is not
    // put back, so the caller has to give up the parse.
    bool String(std::string& out)
    {
        const std::string& s = *text;
        if (!Take('"'))
            return false;
        while (at < s.size() && s[at] != '"') {
            char c = s[at++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at >= s.size())
                return false;
            c = s[at++];
            switch (c) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'u': {
                if (at + 4 > s.size())
                    return false;
                const unsigned long code = std::strtoul(s.substr(at, 4).c_str(), nullptr, 16);
                at += 4;
                // Written out as UTF-8 in one, two or three bytes by size: 0x00E9 takes two, C3
                // A9.
                if (code < 0x80) {
                    out += char(code);
                } else if (code < 0x800) {
                    out += char(0xC0 | (code >> 6));
                    out += char(0x80 | (code & 0x3F));
                } else {
                    out += char(0xE0 | (code >> 12));
                    out += char(0x80 | ((code >> 6) & 0x3F));
                    out += char(0x80 | (code & 0x3F));
                }
                break;
            }
            default: out += c;
            }
        }
        return Take('"');
    }
    const std::string* text = nullptr;
    size_t at = 0;
};

// Single quotes are not escaped, so the result belongs in text or in an attribute within double
// quotes.
std::string Html(const std::string& s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// A path as a URL path: everything but unreserved characters and '/' escaped.
std::string UrlPath(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            out += escape;
        }
    }
    return out;
}

// A chunk is length, type, data and CRC, numbers high byte first. The length counts the data alone
// while the CRC covers type and data, hence typeAt is marked after the length is in.
void PngChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data)
{
    const uint32_t n = uint32_t(data.size());
    for (int i = 3; i >= 0; --i)
        png.push_back(uint8_t(n >> (8 * i)));
    const size_t typeAt = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    const uint32_t crc = uint32_t(crc32(0, png.data() + typeAt, uInt(png.size() - typeAt)));
    for (int i = 3; i >= 0; --i)
        png.push_back(uint8_t(crc >> (8 * i)));
}

// The class names are the verdict names that WriteHtml puts on its cells, so a new verdict needs a
// rule here to get a colour.
const char* const PAGE_HEAD = R"(<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Ombrix check</title>
<style>
body { font-family: sans-serif; margin: 1em; }
table { border-collapse: collapse; }
th, td { border: 1px solid #999; padding: 3px 6px; text-align: left; vertical-align: middle; }
th { background: #ddd; cursor: pointer; user-select: none; }
td.num { text-align: right; }
img { display: block; image-rendering: pixelated; }
.loaded { background: #2e7d32; color: white; }
.error { background: #c62828; color: white; }
.stuck { background: #f9a825; color: black; }
.crashed { background: #6a1b9a; color: white; }
.failed { background: #424242; color: white; }
</style></head><body>
)";

// A column is found by its place, so the headings and the cells in WriteHtml must keep the same
// order. The class num on a heading selects numeric sorting; otherwise the text is compared.
const char* const PAGE_SCRIPT = R"(<script>
// A click on a heading sorts the table by that column; a second click reverses it.
document.querySelectorAll("th").forEach(function (th, column) {
  th.addEventListener("click", function () {
    var body = document.querySelector("tbody");
    var rows = Array.prototype.slice.call(body.rows);
    var down = th.dataset.down !== "1";
    th.dataset.down = down ? "1" : "0";
    var numeric = th.classList.contains("num");
    rows.sort(function (a, b) {
      var x = a.cells[column].dataset.key || a.cells[column].textContent;
      var y = b.cells[column].dataset.key || b.cells[column].textContent;
      var order = numeric ? parseFloat(x) - parseFloat(y) : (x < y ? -1 : x > y ? 1 : 0);
      return down ? order : -order;
    });
    rows.forEach(function (row) { body.appendChild(row); });
  });
});
</script>
</body></html>
)";

}  // namespace

// The caller adds the newline. Without withWall the key is absent, and FromJson then reads the
// wall time as 0.
std::string ToJson(const Record& r, bool withWall)
{
    std::string out = "{";
    PutField(out, "path", r.path);
    PutField(out, "sha256", r.sha256);
    PutField(out, "kind", r.kind);
    PutField(out, "speed", r.speed, true);
    PutField(out, "verdict", VerdictName(r.verdict));
    PutField(out, "message", r.message);
    PutNumber(out, "settle_seconds", r.settleSeconds);
    if (withWall)
        PutNumber(out, "wall_seconds", r.wallSeconds);
    PutField(out, "first_file", r.firstFile, true);
    out += "}";
    return out;
}

// Only path and verdict are required. Looking up any other missing key gives an empty string,
// which strtod turns into 0 for the times. On failure r is left untouched.
bool FromJson(const std::string& line, Record& r, std::string& error)
{
    FlatObject object;
    if (!object.Parse(line, error))
        return false;
    auto& f = object.fields;
    if (!f.count("path") || !f.count("verdict")) {
        error = "it has no path or no verdict";
        return false;
    }
    if (!VerdictNamed(f["verdict"], r.verdict)) {
        error = "its verdict \"" + f["verdict"] + "\" is none of loaded, error, stuck, crashed, failed";
        return false;
    }
    r.path = f["path"];
    r.sha256 = f["sha256"];
    r.kind = f["kind"];
    r.speed = f["speed"];
    r.message = f["message"];
    r.settleSeconds = std::strtod(f["settle_seconds"].c_str(), nullptr);
    r.wallSeconds = std::strtod(f["wall_seconds"].c_str(), nullptr);
    r.firstFile = f["first_file"];
    return true;
}

void SortRecords(std::vector<Record>& records)
{
    // Stable, so runs alike in both path and speed keep the order they came in.
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
        return a.path != b.path ? a.path < b.path : a.speed < b.speed;
    });
}

// An empty list counts as loaded, since all_of holds for no elements.
bool Loaded(const std::vector<Record>& records)
{
    return std::all_of(records.begin(), records.end(), [](const Record& r) { return r.verdict == Verdict::Loaded; });
}

// A tape run at two speeds and a disc run once, all loaded, give "3 runs of 2 media: 3 loaded, 0
// error, 0 stuck, 0 crashed, 0 failed".
std::string Summary(const std::vector<Record>& records)
{
    int counts[5] = {};
    std::vector<std::string> paths;
    for (const Record& r : records) {
        ++counts[int(r.verdict)];
        paths.push_back(r.path);
    }
    std::sort(paths.begin(), paths.end());
    // unique merges only neighbours, so the paths have to be sorted before it.
    const size_t media = size_t(std::unique(paths.begin(), paths.end()) - paths.begin());
    std::string out = std::to_string(records.size()) + (records.size() == 1 ? " run of " : " runs of ") +
                      std::to_string(media) + (media == 1 ? " medium: " : " media: ");
    for (int v = 0; v < 5; ++v)
        out += (v ? ", " : "") + std::to_string(counts[v]) + " " + VerdictName(Verdict(v));
    return out;
}

// Named by the hash of the contents, so copies of one medium share a picture, while the speed
// keeps the runs of a tape apart. A run without a speed is named "disc" whatever its kind.
std::string PictureName(const Record& r, bool thumbnail)
{
    return "screens/" + (r.sha256.empty() ? std::string("unknown") : r.sha256) + "-" +
           (r.speed.empty() ? "disc" : r.speed) + (thumbnail ? "-small.png" : ".png");
}

bool WriteHtml(const std::string& folder, const std::vector<Record>& records, std::string& error)
{
    std::string page = PAGE_HEAD;
    page += "<h1>Ombrix check</h1>\n<p id=\"summary\">" + Html(Summary(records)) + "</p>\n";
    page += "<table><thead><tr><th>Screen</th><th>Path</th><th>Kind</th><th>Speed</th><th>Verdict</th>"
            "<th>Message</th><th class=\"num\">Settled (s)</th><th class=\"num\">Wall (s)</th>"
            "<th>First file</th></tr></thead>\n<tbody>\n";
    for (const Record& r : records) {
        const std::string full = PictureName(r, false), small = PictureName(r, true);
        // Opened just to see whether the thumbnail exists. The test needs the folder in front,
        // while the links below are relative to the page, which lies in that folder.
        FILE* probe = std::fopen((folder + "/" + small).c_str(), "rb");
        std::string screen = "no picture";
        if (probe) {
            std::fclose(probe);
            // UrlPath goes first, so that a '%' or '#' in a name cannot change the link. 160 x 128
            // is a quarter of the 640 x 512 screen each way.
            screen = "<a href=\"" + Html(UrlPath(full)) + "\"><img src=\"" + Html(UrlPath(small)) +
                     "\" width=\"160\" height=\"128\" alt=\"last screen\"></a>";
        }
        char settle[32], wall[32];
        std::snprintf(settle, sizeof settle, "%.2f", r.settleSeconds);
        std::snprintf(wall, sizeof wall, "%.2f", r.wallSeconds);
        const char* verdict = VerdictName(r.verdict);
        page += "<tr><td>" + screen + "</td><td>" + Html(r.path) + "</td><td>" + Html(r.kind) + "</td><td>" +
                Html(r.speed) + "</td><td class=\"" + verdict + "\">" + verdict + "</td><td>" + Html(r.message) +
                "</td><td class=\"num\">" + settle + "</td><td class=\"num\">" + wall + "</td><td>" +
                Html(r.firstFile) + "</td></tr>\n";
    }
    page += "</tbody></table>\n";
    page += PAGE_SCRIPT;
    return WriteFileAtomically(folder + "/index.html", page.data(), page.size(), &error);
}

// rgb must hold width * height * 3 bytes. PNG wants a filter byte before each row, so 640 x 512
// makes 512 * 1921 = 983552 bytes before compression.
std::vector<uint8_t> EncodeRgbPng(const std::vector<uint8_t>& rgb, int width, int height)
{
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    for (uint32_t v : {uint32_t(width), uint32_t(height)})
        for (int i = 3; i >= 0; --i)
            header.push_back(uint8_t(v >> (8 * i)));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no filter method, no interlace
    PngChunk(png, "IHDR", header);
    std::vector<uint8_t> raw;
    raw.reserve(size_t(height) * (size_t(width) * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // no filter
        const uint8_t* row = rgb.data() + size_t(y) * size_t(width) * 3;
        raw.insert(raw.end(), row, row + size_t(width) * 3);
    }
    // compressBound gives the worst case; compress2 then sets size to the length really used, and
    // the buffer is cut to that.
    uLongf size = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(size);
    compress2(packed.data(), &size, raw.data(), uLong(raw.size()), 6);
    packed.resize(size);
    PngChunk(png, "IDAT", packed);
    PngChunk(png, "IEND", {});
    return png;
}

// Averages each square of factor x factor pixels, channel by channel. Pixels beyond the last whole
// square are dropped: width 10 with factor 4 gives 2 columns. factor must be at least 1.
std::vector<uint8_t> Shrunk(const std::vector<uint8_t>& rgb, int width, int height, int factor)
{
    const int w = width / factor, h = height / factor;
    std::vector<uint8_t> out(size_t(w) * size_t(h) * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                unsigned sum = 0;
                for (int dy = 0; dy < factor; ++dy)
                    for (int dx = 0; dx < factor; ++dx)
                        sum += rgb[(size_t(y * factor + dy) * size_t(width) + size_t(x * factor + dx)) * 3 + size_t(c)];
                // The mean rounds down and fits a byte: with factor 4 the sum is at most 16 * 255
                // = 4080, which gives 255.
                out[(size_t(y) * size_t(w) + size_t(x)) * 3 + size_t(c)] = uint8_t(sum / unsigned(factor * factor));
            }
    return out;
}

}  // namespace check
