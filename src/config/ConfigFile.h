#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Host;

enum ConfigType : int {
    CONFIG_BOOL = 0,
    CONFIG_INT = 1,
    CONFIG_STRING = 2,
    CONFIG_ANY = 3,   // lookups only: matches an entry of any type
    CONFIG_NONE = 4,  // comment, blank line, line without '=' or without a value
};

// The configuration store: a text file of "key = value" lines, read when
// constructed and written back when destroyed if a value was set. Every line
// is kept in file order, so writing back changes only the values that were
// set. Values are typed by their text; a lookup asks for a key of one type
// and treats a key of another type as absent.
//
// A file that cannot be read gives no store: every Get returns its default,
// every Set is ignored and nothing is ever written (the file must exist to be
// updated). Write-back replaces the file atomically; a file that cannot be
// written stays as it was.
class ConfigFile {
public:
    // path is expanded by host (the process's Host when none is given).
    explicit ConfigFile(const char* path, Host* host = nullptr);
    ConfigFile(const char* path, Host& host) : ConfigFile(path, &host) {}
    ConfigFile(const ConfigFile&) = delete;
    ConfigFile& operator=(const ConfigFile&) = delete;

    virtual bool GetBool(const char* key, bool defaultValue);
    virtual void SetBool(const char* key, bool value);
    virtual int32_t GetInt(const char* key, int32_t defaultValue);
    virtual void SetInt(const char* key, int32_t value);
    // A new malloc'd copy of the value or of the default (free it), or null
    // when there is no value and the default is null.
    virtual char* GetString(const char* key, const char* defaultValue);
    // A null value marks the store changed and sets nothing.
    virtual void SetString(const char* key, const char* value);
    // Writes the file back if a value was set.
    virtual ~ConfigFile();

    // True when the file was read (and so may be written back).
    bool HasStore() const { return store != nullptr; }
    // The expanded path of the file, or empty without a store.
    const std::string& Path() const;

private:
    struct Entry {
        std::string text;  // the key of a value line; otherwise the whole line
        int32_t value = 0;  // integers, and booleans as 0 or 1
        std::string string;
        ConfigType type = CONFIG_NONE;
    };
    struct Store {
        std::vector<Entry> entries;
        Entry* current = nullptr;  // found by the last lookup
        bool found = false;
        bool dirty = false;
        std::string lastKey;
        std::string path;
    };

    bool Load(const char* path, Host& host);
    void Close();
    bool Lookup(const char* key, ConfigType type);
    Entry& StoreEntry(ConfigType type);
    std::string Serialise() const;
    static void Classify(Entry& entry, const std::string& line);

    std::unique_ptr<Store> store;
};

// Writes contents to path through a temporary file in the same folder,
// flushed to disk and renamed over the target. The target must already exist
// as a writable regular file. On failure the target is untouched and no
// temporary file is left behind.
bool ReplaceFileAtomically(const std::string& path, const std::string& contents);
