#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

class ConfigFile;
class Machine;
class UefCursor;
struct SDL_Surface;
union SDL_Event;

// Strings handed out by the Host and by ConfigFile lookups are malloc'd
// copies that the caller releases with free(); OwnedString does that.
struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};
using OwnedString = std::unique_ptr<char, FreeDeleter>;

// One entry of a directory listing.
struct DirectoryEntry {
    char* name = nullptr;  // owned (malloc'd)
    int isDirectory = 0;
    DirectoryEntry* next = nullptr;
};

struct FileInfo {
    uint32_t size = 0;
    int readOnly = 0;
};

// The platform: paths and path variables, shared UEF files, file types,
// file status, fatal messages, the clipboard, the configuration store and the
// hooks by which a front end takes part in the main loop. One instance exists
// for the life of the process; reach it with GetHost().
class Host {
public:
    // The configuration file the entry function opens: ombrix.cfg beside the program.
    static constexpr const char* CONFIG_PATH = "%HOMEPATH%/ombrix.cfg";

    Host();
    virtual ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Lists a directory, sorted; "/" is the root. Null when it cannot be read.
    // The entries of a folder, sorted; names beginning with a dot only when
    // `hidden` is set ("." and ".." never).
    virtual DirectoryEntry* ListDirectory(const char* path, bool hidden = false) = 0;
    virtual void FreeDirectoryList(DirectoryEntry* list);

    // Shared open UEF files: the same path gives cursors on one file, closed
    // when the last cursor is released. Null when the file cannot be opened
    // as a UEF file, with *error (if given) saying why; left empty when the
    // file simply is not one.
    virtual UefCursor* OpenUef(const char* path, uint16_t version, std::string* error = nullptr);
    virtual void CloseUef(UefCursor* cursor);

    // Expands "%ROMPATH%", "%GFXPATH%", "%EXECPATH%" and "%HOMEPATH%" path
    // components and turns '/' into the platform separator. Returns a new
    // string, or null when the result would not fit in MaxPathLength bytes.
    virtual char* ExpandPath(const char* path);
    // "%ROMPATH%" or "%GFXPATH%": sets the variable (null clears it).
    virtual void SetPathVariable(const char* name, const char* value);
    // True when the text after some '.' of path equals one of the patterns,
    // ignoring case; a pattern may end with 0x07, which matches any remainder.
    // patterns is terminated by a null entry.
    virtual bool HasExtension(const char* path, const char* const* patterns);
    virtual int MaxPathLength() = 0;
    virtual char PathSeparator() = 0;
    virtual void TakeCommandLine(int argc, char** argv);
    // Formats with printf rules (at most 511 characters) and shows the message
    // under the caption "Ombrix: Fatal Error".
    virtual void FatalMessage(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
    // Size and write permission; a path that cannot be examined gives size 0, read-only.
    virtual FileInfo* StatFile(FileInfo& info, const char* path) = 0;
    // Puts the picture on the clipboard; takes ownership of the surface
    // (may be null). False with `why` set when it could not.
    virtual bool CopyImageToClipboard(SDL_Surface* surface, std::string& why);
    // The clipboard's text (UTF-8), at most `limit` bytes (`cut`: there was
    // more). False with `error` set when there is none to be had.
    virtual bool ReadClipboardText(std::string& text, bool& cut, std::string& error, size_t limit);
    // Reads "ROMPath" and "GFXPath" from the store.
    virtual void ReadPathSettings(ConfigFile& config);
    // A new configuration store for path; the caller owns it.
    virtual ConfigFile* OpenConfig(const char* path) = 0;
    virtual void MachineReady(Machine* machine, ConfigFile* config);
    virtual bool HandleEvent(const SDL_Event& event, Machine* machine);
    // What was dropped on the window since the last call: the local files in
    // drop order, and the entries that are not local files (as given).
    struct Drop {
        std::vector<std::string> files, skipped;
    };
    virtual Drop TakeDroppedFiles() { return {}; }
    // The program's directory, a new string.
    virtual char* ExecutableDirectory();
    // Directories first, then files; names compared ignoring case.
    virtual DirectoryEntry* SortDirectoryList(DirectoryEntry* list);

    // Where the desktop controls put what they write: screenshots, and the
    // quick-save snapshots (the folder is made when missing). Documents
    // installed with the program (Readme.txt, technotes.html): the path of
    // the copy to open. Portable versions: the working folder, the program's
    // folder.
    virtual std::string PicturesFolder();
    virtual std::string StatesFolder();
    virtual std::string DocumentPath(const char* name);

    const char* RomPath() const { return romPath; }
    const char* GfxPath() const { return gfxPath; }

protected:
    char* romPath = nullptr;
    char* gfxPath = nullptr;
    char* programPath = nullptr;

private:
    // Closes every shared UEF file still open (the destructor's first step).
    void CloseAllUefs();
};

// The single platform object of this process.
Host& GetHost();
