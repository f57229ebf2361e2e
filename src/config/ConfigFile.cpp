#include "config/ConfigFile.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/AtomicFile.h"
#include "host/HexDigit.h"
#include "host/Host.h"
#include "host/RegularFile.h"
#include "machine/Diagnostics.h"
#include "machine/Log.h"

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The whole text as a base-0 integer (sign, decimal, 0x hexadecimal, leading
// 0 octal), clamped to the 32-bit range.
bool ParseInteger(const std::string& text, int32_t& value)
{
    const char* start = text.c_str();
    // Newer C libraries also read "0b" binary in base 0; it is not a number here.
    const char* digits = start + (*start == '+' || *start == '-');
    if (digits[0] == '0' && (digits[1] == 'b' || digits[1] == 'B'))
        return false;
    char* end = nullptr;
    errno = 0;
    long long n = std::strtoll(start, &end, 0);
    if (end == start || *end != 0)
        return false;
    if (n > INT32_MAX)  // also strtoll's own overflow, which reports LLONG_MAX
        n = INT32_MAX;
    if (n < INT32_MIN)
        n = INT32_MIN;
    value = static_cast<int32_t>(n);
    return true;
}

bool IsBooleanWord(const char* text)
{
    for (const char* word : {"true", "yes", "on", "false", "no", "off"})
        if (!strcasecmp(text, word))
            return true;
    return false;
}

bool IsControl(unsigned char c)
{
    return c < 0x20 || c == 0x7F;
}

// True when `value` written bare would not read back as this same string:
// a control character (a CR or LF would end the line), a blank at either
// end (trimmed), a '#' after a blank or at the start (a comment), a leading
// '"' (a quoted value), a number or a boolean word (another type), nothing
// at all (no value).
bool NeedsQuotes(const std::string& value)
{
    if (value.empty() || value.front() == ' ' || value.back() == ' ' || value.front() == '#' ||
        value.front() == '"' || value.find(" #") != std::string::npos)
        return true;
    for (char c : value)
        if (IsControl(static_cast<unsigned char>(c)))
            return true;
    int32_t number;
    return ParseInteger(value, number) || IsBooleanWord(value.c_str());
}

// A string value as written: bare when that reads back the same, otherwise
// in double quotes with '\' and '"' escaped and every control character as
// \n, \r, \t or \xHH, so that it stays on its line.
std::string EncodeString(const std::string& value)
{
    if (!NeedsQuotes(value))
        return value;
    static const char HEX[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (IsControl(byte)) {
                out += "\\x";
                out += HEX[byte >> 4];
                out += HEX[byte & 15];
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

// Reads a quoted value that begins at line[start] (a '"'): the escapes of
// EncodeString undone, and *end just past the closing quote. After it only
// blanks may follow, or blanks and a comment. Anything else (no closing
// quote, an unknown escape, text after it) is not a quoted value: the line
// then reads bare, as it always did.
bool DecodeQuoted(const std::string& line, size_t start, std::string& value, size_t& end)
{
    value.clear();
    size_t i = start + 1;
    for (;; ++i) {
        if (i >= line.size())
            return false;
        const char c = line[i];
        if (c == '"')
            break;
        if (c != '\\') {
            value += c;
            continue;
        }
        if (++i >= line.size())
            return false;
        switch (line[i]) {
        case '\\': value += '\\'; break;
        case '"': value += '"'; break;
        case 'n': value += '\n'; break;
        case 'r': value += '\r'; break;
        case 't': value += '\t'; break;
        case 'x': {
            const int high = i + 1 < line.size() ? HexDigitValue(line[i + 1]) : -1;
            const int low = i + 2 < line.size() ? HexDigitValue(line[i + 2]) : -1;
            if (high < 0 || low < 0 || (high == 0 && low == 0))
                return false;  // a NUL would end the value early
            value += static_cast<char>(high * 16 + low);
            i += 2;
            break;
        }
        default: return false;
        }
    }
    end = i + 1;
    size_t rest = end;
    while (rest < line.size() && IsBlank(line[rest]))
        ++rest;
    return rest == line.size() || (line[rest] == '#' && rest > end);
}

// Keys are the program's own words; one that could not be read back as the
// same key (or would end its line) is never written.
bool IsWritableKey(const char* key)
{
    if (!key || !*key || *key == '#')
        return false;
    for (const char* p = key; *p; ++p)
        if (IsBlank(*p) || *p == '=' || IsControl(static_cast<unsigned char>(*p)))
            return false;
    return true;
}

// Far more than any settings file holds; a larger one is not read.
constexpr size_t MAX_FILE_BYTES = 1u << 20;

// Reads a whole regular file; false with *error saying why.
bool ReadWholeFile(const std::string& path, std::string& text, std::string* error)
{
    int fd = OpenRegularFile(path.c_str(), error);
    if (fd < 0)
        return false;
    text.clear();
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (error)
                *error = path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        text.append(buffer, size_t(n));
        if (text.size() > MAX_FILE_BYTES) {
            if (error)
                *error = path + ": larger than the 1 MB a settings file may be";
            ::close(fd);
            return false;
        }
    }
    ::close(fd);
    return true;
}

}  // namespace

ConfigFile::ConfigFile(const char* path, Host* host)
{
    store = std::make_unique<Store>();
    if (!path || !Load(path, host ? *host : GetHost()))
        store.reset();
}

ConfigFile::~ConfigFile()
{
    if (store)
        Close();
}

const std::string& ConfigFile::Path() const
{
    static const std::string none;
    return store ? store->path : none;
}

bool ConfigFile::Load(const char* path, Host& host)
{
    Close();
    store->dirty = false;
    OwnedString expanded(host.ExpandPath(path));
    if (!expanded)
        return false;
    // Only a regular file: a folder or a FIFO must not be read (or block).
    // A missing file is the usual case of a first run and goes unsaid.
    std::string error;
    if (!ReadWholeFile(expanded.get(), store->text, &error)) {
        if (::access(expanded.get(), F_OK) == 0)
            logging::Write(logging::Category::Settings, logging::Level::Warning, "ombrix: settings not read: %s",
                           diagnostics::Shown(error).c_str());
        return false;
    }
    store->path = expanded.get();
    Parse(store->text);
    return true;
}

// Each LF ends a line and begins another, so a final LF leaves one empty
// entry that keeps it on write-back; an empty file has no lines at all.
void ConfigFile::Parse(const std::string& text)
{
    store->entries.clear();
    store->current = nullptr;
    store->found = false;
    size_t begin = 0;
    while (begin < text.size() || (begin == text.size() && begin > 0 && text[begin - 1] == '\n')) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        store->entries.emplace_back();
        Classify(store->entries.back(), text.substr(begin, end - begin));
        begin = end + 1;
    }
}

// Classification works on the line without its CR characters; the line
// itself is kept as it was.
void ConfigFile::Classify(Entry& entry, const std::string& raw)
{
    entry.line = raw;
    std::string line;
    for (char c : raw)
        if (c != '\r')
            line += c;
    size_t start = 0;
    while (start < line.size() && IsBlank(line[start]))
        ++start;
    entry.type = CONFIG_NONE;
    entry.text = line.substr(start);
    if (start == line.size() || line[start] == '#')
        return;
    size_t keyEnd = start;
    while (keyEnd < line.size() && !IsBlank(line[keyEnd]) && line[keyEnd] != '=')
        ++keyEnd;
    size_t equals = line.find('=', keyEnd);
    if (equals == std::string::npos)
        return;
    size_t valueStart = equals + 1;
    while (valueStart < line.size() && IsBlank(line[valueStart]))
        ++valueStart;
    entry.text = line.substr(start, keyEnd - start);
    // A quoted value is always a string, whatever it holds.
    size_t quotedEnd;
    if (valueStart < line.size() && line[valueStart] == '"' &&
        DecodeQuoted(line, valueStart, entry.string, quotedEnd)) {
        entry.valueStart = valueStart;
        entry.valueEnd = quotedEnd;
        entry.type = CONFIG_STRING;
        return;
    }
    entry.string.clear();
    // A '#' that follows a blank starts a comment; one inside a word does not.
    size_t valueEnd = valueStart;
    while (valueEnd < line.size() && !(line[valueEnd] == '#' && (valueEnd == valueStart || IsBlank(line[valueEnd - 1]))))
        ++valueEnd;
    while (valueEnd > valueStart && IsBlank(line[valueEnd - 1]))
        --valueEnd;
    entry.valueStart = valueStart;
    entry.valueEnd = valueEnd;
    if (valueEnd == valueStart)
        return;  // an empty value: the key alone, as a plain line
    std::string value = line.substr(valueStart, valueEnd - valueStart);
    const char* text = value.c_str();
    if (ParseInteger(value, entry.value)) {
        entry.type = CONFIG_INT;
    } else if (!strcasecmp(text, "true") || !strcasecmp(text, "yes") || !strcasecmp(text, "on")) {
        entry.type = CONFIG_BOOL;
        entry.value = 1;
    } else if (!strcasecmp(text, "false") || !strcasecmp(text, "no") || !strcasecmp(text, "off")) {
        entry.type = CONFIG_BOOL;
        entry.value = 0;
    } else {
        entry.type = CONFIG_STRING;
        entry.string = value;
    }
}

bool ConfigFile::Lookup(const char* key, ConfigType type)
{
    store->current = nullptr;
    store->lastKey = key ? key : "";
    store->found = false;
    for (Entry& entry : store->entries) {
        if (strcasecmp(entry.text.c_str(), store->lastKey.c_str()) != 0)
            continue;
        if (type != CONFIG_ANY && entry.type != type)
            continue;
        store->current = &entry;
        store->found = true;
        break;
    }
    return store->found;
}

// The entry found by the last lookup, or a new one at the end, given the
// last key and the type. An entry from the file keeps its own spelling of
// the key and its line; only the value changes.
ConfigFile::Entry& ConfigFile::StoreEntry(ConfigType type)
{
    if (!store->found) {
        store->entries.emplace_back();
        store->current = &store->entries.back();
        store->current->text = store->lastKey;
        store->current->added = true;
        store->found = true;
    }
    Entry& entry = *store->current;
    entry.value = 0;
    entry.string.clear();
    entry.type = type;
    entry.changed = true;
    return entry;
}

void ConfigFile::Record(const char* key, ConfigType type, int32_t value, const char* string)
{
    if (!IsWritableKey(key)) {
        logging::Write(logging::Category::Settings, logging::Level::Detail,
                       "settings: the key \"%s\" cannot be written; not set", diagnostics::Shown(key ? key : "").c_str());
        return;
    }
    store->dirty = true;
    store->changes.push_back({key ? key : "", type, value, string ? string : ""});
    Apply(store->changes.back());
}

void ConfigFile::Apply(const Change& change)
{
    Lookup(change.key.c_str(), CONFIG_ANY);
    Entry& entry = StoreEntry(change.type);
    entry.value = change.value;
    entry.string = change.string;
}

bool ConfigFile::GetBool(const char* key, bool defaultValue)
{
    if (!store || !Lookup(key, CONFIG_BOOL))
        return defaultValue;
    return (store->current->value & 0xFF) != 0;
}

void ConfigFile::SetBool(const char* key, bool value)
{
    if (store)
        Record(key, CONFIG_BOOL, value ? 1 : 0, nullptr);
}

int32_t ConfigFile::GetInt(const char* key, int32_t defaultValue)
{
    if (!store || !Lookup(key, CONFIG_INT))
        return defaultValue;
    return store->current->value;
}

void ConfigFile::SetInt(const char* key, int32_t value)
{
    if (store)
        Record(key, CONFIG_INT, value, nullptr);
}

char* ConfigFile::GetString(const char* key, const char* defaultValue)
{
    if (store && Lookup(key, CONFIG_STRING))
        return strdup(store->current->string.c_str());
    return defaultValue ? strdup(defaultValue) : nullptr;
}

void ConfigFile::SetString(const char* key, const char* value)
{
    if (!store)
        return;
    if (!value) {
        Lookup(key, CONFIG_ANY);
        store->dirty = true;
        return;
    }
    Record(key, CONFIG_STRING, 0, value);
}

std::string ConfigFile::ValueText(const Entry& entry)
{
    switch (entry.type) {
    case CONFIG_BOOL: return (entry.value & 0xFF) ? "true" : "false";
    case CONFIG_INT: return std::to_string(entry.value);
    case CONFIG_STRING: return EncodeString(entry.string);
    default: return "";
    }
}

// Lines not set are written as they were read. A line set gets its new value
// where the old one stood (blanks, comment and CR around it kept); a line that
// had no '=' gets " = value" after it. Keys new to the file go at the end,
// before the empty entry of a final LF, so the file still ends with one; they
// end in CR LF when the file's first line does.
std::string ConfigFile::Serialise() const
{
    const std::vector<Entry>& entries = store->entries;
    bool crlf = !entries.empty() && !entries[0].line.empty() && entries[0].line.back() == '\r';
    std::vector<const Entry*> order;
    for (const Entry& entry : entries)
        if (!entry.added)
            order.push_back(&entry);
    size_t insertAt = order.size();
    if (insertAt > 0 && order.back()->line.empty())
        insertAt--;
    std::vector<const Entry*> added;
    for (const Entry& entry : entries)
        if (entry.added)
            added.push_back(&entry);
    order.insert(order.begin() + std::ptrdiff_t(insertAt), added.begin(), added.end());

    std::string out;
    for (size_t i = 0; i < order.size(); ++i) {
        const Entry& entry = *order[i];
        if (i)
            out += '\n';
        if (!entry.changed) {
            out += entry.line;
            continue;
        }
        if (entry.added) {
            out += entry.text + " = " + ValueText(entry) + (crlf ? "\r" : "");
            continue;
        }
        std::string line;
        for (char c : entry.line)
            if (c != '\r')
                line += c;
        std::string ending = !entry.line.empty() && entry.line.back() == '\r' ? "\r" : "";
        if (entry.valueStart == std::string::npos) {
            out += line + " = " + ValueText(entry) + ending;
            continue;
        }
        std::string before = line.substr(0, entry.valueStart);
        std::string after = line.substr(entry.valueEnd);
        // A value filled in where there was none is set off by blanks.
        if (entry.valueStart == entry.valueEnd) {
            if (before.empty() || !IsBlank(before.back()))
                before += ' ';
            if (!after.empty() && !IsBlank(after[0]))
                after.insert(after.begin(), ' ');
        }
        out += before + ValueText(entry) + after + ending;
    }
    // A file that was empty ends its new lines with a line end too.
    if (!added.empty() && order.size() == added.size())
        out += '\n';
    return out;
}

bool ConfigFile::Save()
{
    if (!store || store->path.empty() || !store->dirty)
        return true;
    store->dirty = false;
    // Someone may have edited the file while the program ran: then their
    // copy is the one to update.
    std::string fresh, error;
    if (!ReadWholeFile(store->path, fresh, &error)) {
        logging::Write(logging::Category::Settings, logging::Level::Warning, "ombrix: cannot save settings to %s",
                       diagnostics::Shown(error).c_str());
        return false;
    }
    if (fresh != store->text) {
        std::vector<Change> changes = std::move(store->changes);
        store->text = fresh;
        Parse(fresh);
        for (const Change& change : changes)
            Apply(change);
        store->changes = std::move(changes);
    }
    std::string contents = Serialise();
    if (!WriteFileAtomically(store->path, contents.data(), contents.size(), &error)) {
        logging::Write(logging::Category::Settings, logging::Level::Warning, "ombrix: cannot save settings to %s",
                       diagnostics::Shown(error).c_str());
        return false;
    }
    // What is on disk now is what a later save compares with.
    store->text = contents;
    Parse(contents);
    return true;
}

void ConfigFile::Close()
{
    Save();
    store->dirty = false;
    store->path.clear();
    store->text.clear();
    store->changes.clear();
    store->entries.clear();
    store->current = nullptr;
    store->found = false;
    store->lastKey.clear();
}
