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
// is kept in file order, byte for byte (indentation, spacing, CR LF endings);
// writing back replaces only the value text of the keys that were set. A '#'
// after a blank ends a value: what follows is a comment ("Volume = 100 #
// loud" is the integer 100), while a '#' inside a word belongs to the value
// ("Load = tape#1.uef"). Values are typed by their text; a lookup asks for a
// key of one type and treats a key of another type as absent.
//
// A string that would not read back the same if written bare (a control
// character, which could end its line; blanks at its ends; a '#' that would
// start a comment; a leading '"'; empty; a number or boolean word) is
// written in double quotes with \\, \", \n, \r, \t and \xHH escapes. Only a
// value that is such a quoted string (closing quote, known escapes, then
// blanks or a comment alone) is read unquoted, always as a string; every
// other value reads bare, as files written before quoting always did.
//
// A file that cannot be read gives no store: every Get returns its default,
// every Set is ignored and nothing is ever written (the file must exist to be
// updated). Write-back goes through AtomicFile; a file that cannot be written
// stays as it was and a line on standard error says why. When the file was
// changed by someone else while the program ran, the fresh copy is read
// again at write-back and the values set here are applied to it, so those
// edits are kept.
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
        // The line as read, without its LF, and where its value text sits in
        // it (valueStart == npos: no '=' on the line). A line set since
        // loading is written with the new value in that place.
        std::string line;
        size_t valueStart = std::string::npos;
        size_t valueEnd = std::string::npos;
        bool changed = false;
        bool added = false;  // not in the file: appended at write-back
    };
    // One Set, kept so that it can be applied again to a fresh copy.
    struct Change {
        std::string key;
        ConfigType type;
        int32_t value;
        std::string string;
    };
    struct Store {
        std::vector<Entry> entries;
        Entry* current = nullptr;  // found by the last lookup
        bool found = false;
        bool dirty = false;
        std::string lastKey;
        std::string path;
        std::string text;  // the file as read, to see whether it changed
        std::vector<Change> changes;
    };

    bool Load(const char* path, Host& host);
    void Parse(const std::string& text);
    // Writes the file back if a value was set; false (with a message on
    // standard error) when it could not be saved.
    bool Save();
    void Close();
    bool Lookup(const char* key, ConfigType type);
    Entry& StoreEntry(ConfigType type);
    void Apply(const Change& change);
    void Record(const char* key, ConfigType type, int32_t value, const char* string);
    std::string Serialise() const;
    static void Classify(Entry& entry, const std::string& line);
    static std::string ValueText(const Entry& entry);

    std::unique_ptr<Store> store;
};
