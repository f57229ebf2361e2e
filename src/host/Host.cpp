/*
 * Supplies the platform-independent half of the host: path expansion, extension matching, sorting
 * of directory listings and plain answers for what a platform may lack, such as a clipboard. Path
 * lookups meet in ExpandPath, which replaces variable components with the stored ROM and graphics
 * paths or, failing those, with the program's directory. The stored paths are malloc'd strings
 * owned by the object, so a setter frees the old one and the destructor frees what is left.
 * Constructing a host also installs the file access that the core uses.
 */
#include "host/Host.h"

#include <SDL.h>

#include <cctype>
#include <cstring>
#include <string>

#include "config/ConfigFile.h"
#include "host/MediaFiles.h"

namespace {

char* CopyString(const char* text)
{
    return text ? strdup(text) : nullptr;
}

// Directories before files; within a group, names compared ignoring case up
// to the end of the shorter one.
bool SortsBelow(const DirectoryEntry* entry, const DirectoryEntry* pivot)
{
    // isDirectory is compared as a number: 1 against 0 puts the directory first.
    if (entry->isDirectory != pivot->isDirectory)
        return entry->isDirectory > pivot->isDirectory;
    const unsigned char* a = reinterpret_cast<const unsigned char*>(entry->name);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(pivot->name);
    for (; *a && *b; ++a, ++b) {
        int ca = std::tolower(*a), cb = std::tolower(*b);
        if (ca != cb)
            return ca < cb;
    }
    // A name that is a prefix of the other ties with it: "disc" and "disc2" are equal here, so
    // neither sorts below the other.
    return false;
}

// Quicksort of a linked list with the head as pivot; entries that do not sort
// below the pivot go after it. Returns the sorted list followed by suffix.
// The smaller partition is sorted recursively and the larger one in the loop,
// so the depth stays logarithmic.
DirectoryEntry* SortList(DirectoryEntry* list, DirectoryEntry* suffix)
{
    DirectoryEntry* head = nullptr;
    DirectoryEntry** out = &head;
    while (list) {
        // At each turn, out is the link where the next sorted piece belongs and suffix is what
        // must follow the part still in list.
        DirectoryEntry* pivot = list;
        DirectoryEntry* below = nullptr;
        DirectoryEntry* after = nullptr;
        DirectoryEntry** belowTail = &below;
        DirectoryEntry** afterTail = &after;
        size_t belowCount = 0, afterCount = 0;
        // Relinking during the walk is sound because a tail link belongs to an entry already
        // passed; the current entry's next is still the original one when the loop advances.
        for (DirectoryEntry* e = pivot->next; e; e = e->next) {
            if (SortsBelow(e, pivot)) {
                *belowTail = e;
                belowTail = &e->next;
                ++belowCount;
            } else {
                *afterTail = e;
                afterTail = &e->next;
                ++afterCount;
            }
        }
        *belowTail = nullptr;
        *afterTail = nullptr;
        // Few entries below: they are sorted at once and chained to the pivot, and the loop goes
        // on with the entries after it, hooked to the pivot's next.
        if (belowCount <= afterCount) {
            *out = SortList(below, pivot);
            pivot->next = nullptr;
            out = &pivot->next;
            list = after;
        } else {
            // Few entries after: pivot and sorted remainder become the new suffix, and the loop
            // goes on with the entries below. Nothing is hooked to out yet, as what precedes the
            // pivot is still unsorted.
            pivot->next = SortList(after, suffix);
            suffix = pivot;
            list = below;
        }
    }
    *out = suffix;
    return head;
}

}  // namespace

namespace {

// The core reads and writes its files through these once a Host exists.
HostMediaFiles& Files()
{
    static HostMediaFiles files;
    return files;
}

}  // namespace

// The files stay the core's default to the program's end: they hold no
// state, and a second Host (a test's) shares them.
Host::Host() { media::SetDefaultFiles(&Files()); }

Host::~Host()
{
    CloseAllUefs();
    std::free(romPath);
    std::free(gfxPath);
    std::free(programPath);
}

void Host::FreeDirectoryList(DirectoryEntry* list)
{
    while (list) {
        // The link is read before its entry is deleted. The name comes from malloc and the entry
        // from new, hence the two kinds of release.
        DirectoryEntry* next = list->next;
        std::free(list->name);
        delete list;
        list = next;
    }
}

char* Host::ExpandPath(const char* path)
{
    if (!path)
        return nullptr;
    const size_t limit = static_cast<size_t>(MaxPathLength());  // including the terminator
    const char separator = PathSeparator();
    std::string result;
    const char* p = path;
    for (;;) {
        const char* end = std::strchr(p, '/');
        size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
        std::string component(p, length);
        // Only a whole component is replaced; "my%ROMPATH%" is copied as it stands. An unset ROM
        // or graphics path falls through to the program's directory below.
        if (component == "%ROMPATH%" && romPath) {
            result += romPath;
        } else if (component == "%GFXPATH%" && gfxPath) {
            result += gfxPath;
        } else if (component == "%EXECPATH%" || component == "%HOMEPATH%" ||
                   component == "%ROMPATH%" || component == "%GFXPATH%") {
            OwnedString directory(ExecutableDirectory());
            if (!directory)
                return nullptr;
            result += directory.get();
        } else {
            result += component;
        }
        result += separator;
        // With a limit of 10, "abcdefghi/" (10 characters) passes here, and without its separator
        // it takes 9 characters and a terminator, which just fits.
        if (result.size() > limit)  // one separator too many is removed below
            return nullptr;
        if (!end)
            break;
        p = end + 1;
    }
    // Each component was followed by a separator, so "a/b" has become "a/b/". A leading slash
    // survives as an empty first component.
    result.pop_back();
    if (result.size() + 1 > limit)
        return nullptr;
    return CopyString(result.c_str());
}

void Host::SetPathVariable(const char* name, const char* value)
{
    char** variable = nullptr;
    if (std::strcmp(name, "%ROMPATH%") == 0)
        variable = &romPath;
    else if (std::strcmp(name, "%GFXPATH%") == 0)
        variable = &gfxPath;
    if (!variable)
        return;
    std::free(*variable);
    *variable = CopyString(value);
}

bool Host::HasExtension(const char* path, const char* const* patterns)
{
    if (!path || !patterns)
        return false;
    for (; *patterns; ++patterns) {
        // The text after each dot is tried in turn: "game.ssd.gz" offers "ssd.gz" and then "gz".
        for (const char* dot = std::strchr(path, '.'); dot; dot = std::strchr(dot + 1, '.')) {
            const unsigned char* a = reinterpret_cast<const unsigned char*>(dot + 1);
            const unsigned char* b = reinterpret_cast<const unsigned char*>(*patterns);
            for (;; ++a, ++b) {
                // The 0x07 test comes before the comparison, so a pattern of "ssd" and 0x07
                // accepts "ssd.gz". When just one string has ended, the comparison below differs
                // and stops the walk, so neither is read past its terminator.
                if (*b == 0x07 || (*a == 0 && *b == 0))
                    return true;
                if (std::tolower(*a) != std::tolower(*b))
                    break;
            }
        }
    }
    return false;
}

void Host::TakeCommandLine(int, char**) {}

bool Host::CopyImageToClipboard(SDL_Surface* surface, std::string& why)
{
    // The caller has given the surface away, so it is freed even though nothing is copied.
    if (surface)
        SDL_FreeSurface(surface);
    why = "this system has no clipboard";
    return false;
}

bool Host::ReadClipboardText(std::string& text, bool& cut, std::string& error, size_t)
{
    text.clear();
    cut = false;
    error = "no clipboard to paste from";
    return false;
}

void Host::ReadPathSettings(ConfigFile& config)
{
    // The order counts: ROMPath is set first, so a GFXPath that contains %ROMPATH% expands with
    // the new value. A key missing from the store leaves its variable as it was.
    struct {
        const char* key;
        char** variable;
    } const keys[] = {{"ROMPath", &romPath}, {"GFXPath", &gfxPath}};
    for (const auto& k : keys) {
        OwnedString value(config.GetString(k.key, nullptr));
        if (!value)
            continue;
        std::free(*k.variable);
        *k.variable = ExpandPath(value.get());
    }
}

void Host::MachineReady(Machine*, ConfigFile*) {}

std::string Host::PicturesFolder() { return "."; }

std::string Host::StatesFolder()
{
    OwnedString program(ExecutableDirectory());
    return std::string(program ? program.get() : ".") + "/states";
}

std::string Host::DocumentPath(const char* name)
{
    OwnedString program(ExecutableDirectory());
    return std::string(program ? program.get() : ".") + "/" + name;
}

bool Host::HandleEvent(const SDL_Event&, Machine*)
{
    return false;
}

char* Host::ExecutableDirectory()
{
    if (!programPath)
        return CopyString(".");
    // "/usr/bin/prog" gives "/usr/bin", "/prog" gives "/", and a bare "prog" gives ".".
    const char* slash = std::strrchr(programPath, '/');
    if (!slash)
        return CopyString(".");
    if (slash == programPath)
        return CopyString("/");
    return strndup(programPath, static_cast<size_t>(slash - programPath));
}

DirectoryEntry* Host::SortDirectoryList(DirectoryEntry* list)
{
    return SortList(list, nullptr);
}
