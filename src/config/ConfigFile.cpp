#include "config/ConfigFile.h"

#include <fcntl.h>
#include <limits.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/Host.h"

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
    int fd = ::open(expanded.get(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    std::FILE* file = ::fdopen(fd, "r");
    if (!file) {
        ::close(fd);
        return false;
    }
    store->path = expanded.get();
    // Each LF ends a line and begins another, so a final LF leaves one empty
    // entry that keeps it on write-back; an empty file has no lines at all.
    std::string line;
    int c = std::getc(file);
    bool inLine = c != EOF;
    while (inLine) {
        if (c == '\n' || c == EOF) {
            store->entries.emplace_back();
            Classify(store->entries.back(), line);
            line.clear();
            inLine = c != EOF;
        } else if (c != '\r') {
            line += static_cast<char>(c);
        }
        if (inLine)
            c = std::getc(file);
    }
    std::fclose(file);
    return true;
}

void ConfigFile::Classify(Entry& entry, const std::string& raw)
{
    size_t start = 0;
    while (start < raw.size() && IsBlank(raw[start]))
        ++start;
    std::string line = raw.substr(start);
    entry.type = CONFIG_NONE;
    entry.text = line;
    if (line.empty() || line[0] == '#')
        return;
    size_t keyEnd = 0;
    while (keyEnd < line.size() && !IsBlank(line[keyEnd]) && line[keyEnd] != '=')
        ++keyEnd;
    size_t equals = line.find('=', keyEnd);
    if (equals == std::string::npos)
        return;
    size_t valueStart = equals + 1;
    while (valueStart < line.size() && IsBlank(line[valueStart]))
        ++valueStart;
    size_t valueEnd = line.size();
    while (valueEnd > valueStart && IsBlank(line[valueEnd - 1]))
        --valueEnd;
    entry.text = line.substr(0, keyEnd);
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
// last key and the type.
ConfigFile::Entry& ConfigFile::StoreEntry(ConfigType type)
{
    if (!store->found) {
        store->entries.emplace_back();
        store->current = &store->entries.back();
        store->found = true;
    }
    Entry& entry = *store->current;
    entry.text = store->lastKey;
    entry.value = 0;
    entry.string.clear();
    entry.type = type;
    return entry;
}

bool ConfigFile::GetBool(const char* key, bool defaultValue)
{
    if (!store || !Lookup(key, CONFIG_BOOL))
        return defaultValue;
    return (store->current->value & 0xFF) != 0;
}

void ConfigFile::SetBool(const char* key, bool value)
{
    if (!store)
        return;
    Lookup(key, CONFIG_ANY);
    store->dirty = true;
    StoreEntry(CONFIG_BOOL).value = value ? 1 : 0;
}

int32_t ConfigFile::GetInt(const char* key, int32_t defaultValue)
{
    if (!store || !Lookup(key, CONFIG_INT))
        return defaultValue;
    return store->current->value;
}

void ConfigFile::SetInt(const char* key, int32_t value)
{
    if (!store)
        return;
    Lookup(key, CONFIG_ANY);
    store->dirty = true;
    StoreEntry(CONFIG_INT).value = value;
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
    Lookup(key, CONFIG_ANY);
    store->dirty = true;
    if (!value)
        return;
    StoreEntry(CONFIG_STRING).string = value;
}

std::string ConfigFile::Serialise() const
{
    std::string out;
    for (size_t i = 0; i < store->entries.size(); ++i) {
        const Entry& entry = store->entries[i];
        if (i)
            out += '\n';
        out += entry.text;
        switch (entry.type) {
        case CONFIG_BOOL: out += (entry.value & 0xFF) ? " = true" : " = false"; break;
        case CONFIG_INT: out += " = " + std::to_string(entry.value); break;
        case CONFIG_STRING: out += " = " + entry.string; break;
        default: break;
        }
    }
    return out;
}

void ConfigFile::Close()
{
    if (!store->path.empty() && store->dirty)
        ReplaceFileAtomically(store->path, Serialise());  // failure: left as it was
    store->dirty = false;
    store->path.clear();
    store->entries.clear();
    store->current = nullptr;
    store->found = false;
    store->lastKey.clear();
}

bool ReplaceFileAtomically(const std::string& path, const std::string& contents)
{
    // Write beside the real file, so that a symbolic link stays a link.
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return false;
    struct stat st;
    if (::stat(resolved, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    int probe = ::open(resolved, O_WRONLY | O_NONBLOCK);
    if (probe < 0)
        return false;  // not ours to write
    ::close(probe);

    std::string target = resolved;
    size_t slash = target.rfind('/');
    std::string temporary = target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".XXXXXX";
    int fd = ::mkstemp(temporary.data());
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, st.st_mode & 07777) == 0;
    const char* p = contents.data();
    size_t left = contents.size();
    while (ok && left) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // Make the rename itself durable.
    int dir = ::open(target.substr(0, slash + 1).c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}
