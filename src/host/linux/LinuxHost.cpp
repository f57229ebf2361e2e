/*
 * Answers the program's questions about the Linux system: where settings, ROMs, saved states,
 * pictures and documents live, what a folder or file holds, and how drops and the clipboard reach
 * the X11 window. The folder lookups build on one another: HomeFolder feeds BaseDirectory, which
 * feeds the configuration, ROM and state paths, while ExecutableDirectory leads to the portable or
 * installed places. Events pass through HandleEvent to the desktop object, and dropped files
 * gather in a member until TakeDroppedFiles empties it. GetHost hands out one shared instance.
 */
#include "host/linux/LinuxHost.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <SDL.h>

#include "config/ConfigFile.h"
#include "host/EventQueue.h"
#include "machine/Messages.h"

namespace {

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0])
        return home;
    const passwd* account = ::getpwuid(::getuid());
    return account && account->pw_dir && account->pw_dir[0] ? account->pw_dir : "/";
}

// $name when set and absolute, else fallback in the home folder ($HOME, or
// the account's when that is unset; never the working folder).
std::string BaseDirectory(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    if (value && value[0] == '/')
        return value;
    // With XDG_DATA_HOME unset, HOME=/home/u and the fallback ".local/share", the result is
    // "/home/u/.local/share". A relative value of the variable is ignored just like an unset one.
    return HomeFolder() + "/" + fallback;
}

bool IsRegularFile(const std::string& path)
{
    struct stat st;
    // stat follows symbolic links, so a link to a file passes; a missing or unreachable path is
    // simply false.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// XDG_PICTURES_DIR as the environment or user-dirs.dirs names it, with
// $HOME expanded; empty when neither does.
std::string XdgPicturesDir()
{
    std::string value;
    if (const char* env = std::getenv("XDG_PICTURES_DIR"); env && env[0]) {
        value = env;
    } else {
        std::string dirs = BaseDirectory("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs";
        FILE* file = std::fopen(dirs.c_str(), "r");
        if (!file)
            return "";
        char line[1024];
        const char key[] = "XDG_PICTURES_DIR=";
        while (std::fgets(line, sizeof line, file)) {
            // sizeof key counts the array's closing NUL; the - 1 leaves it out so that only the
            // text is compared.
            if (std::strncmp(line, key, sizeof key - 1) != 0)
                continue;
            std::string text = line + sizeof key - 1;
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
                text = text.substr(1, text.size() - 2);
            // The loop goes on after a match, so when the key appears more than once the last line
            // wins.
            value = text;
        }
        std::fclose(file);
    }
    // "$HOME/Pictures" with the home /home/u becomes "/home/u/Pictures". No other variable is
    // expanded, and the check below turns a result that is not absolute into an empty string.
    if (value.compare(0, 5, "$HOME") == 0)
        value = HomeFolder() + value.substr(5);
    return !value.empty() && value[0] == '/' ? value : "";
}

}  // namespace

// mkdir -p; true when the folder exists afterwards.
bool LinuxHost::MakeFolders(const std::string& path)
{
    // Each slash, and the end, completes one prefix to create: "/a/bc" gives "/a" at i = 2 and
    // "/a/bc" at i = 5. Starting at 1 avoids an empty prefix for the leading slash.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/')
            continue;
        std::string prefix = path.substr(0, i);
        if (::mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    // EEXIST also comes back when a plain file has the name, so the path itself is looked at last.
    // An empty path skips the loop and gives false here.
    return IsDirectory(path);
}

LinuxHost::LinuxHost()
{
    char buffer[PATH_MAX];
    // readlink writes no closing NUL, so one byte of the buffer is kept for it. On failure
    // programPath is left as it was.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0) {
        buffer[n] = 0;
        programPath = strdup(buffer);
    }
}

int LinuxHost::MaxPathLength()
{
    return PATH_MAX;
}

// Null means the folder could not be opened; a null or empty path stands for the root.
DirectoryEntry* LinuxHost::ListDirectory(const char* path, bool hidden)
{
    DIR* dir = ::opendir(path && path[0] ? path : "/");
    if (!dir)
        return nullptr;
    std::string base = path && path[0] ? path : "/";
    if (base.back() != '/')
        base += '/';
    DirectoryEntry* head = nullptr;
    DirectoryEntry** tail = &head;
    while (const dirent* d = ::readdir(dir)) {
        const std::string_view name = d->d_name;
        if (name == "." || name == ".." || (name[0] == '.' && !hidden))
            continue;
        struct stat st;
        // stat looks through symbolic links, so a link to a folder counts as a folder. An entry
        // whose stat fails, such as a dangling link, stays in the list as a non-folder.
        bool isDirectory = ::stat((base + d->d_name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        auto* entry = new DirectoryEntry;
        entry->name = strdup(d->d_name);
        entry->isDirectory = isDirectory ? 1 : 0;
        *tail = entry;
        // tail points at the link to fill next, first head and then the last entry's next, so the
        // first entry needs no special case.
        tail = &entry->next;
    }
    ::closedir(dir);
    return SortDirectoryList(head);
}

void LinuxHost::FatalMessage(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    size_t length = std::strlen(text);
    std::fprintf(stderr, "Ombrix: Fatal Error\n%s%s", text,
                 length && text[length - 1] == '\n' ? "" : "\n");
    std::fflush(stderr);
}

// The result is &info even on failure: the caller then sees size 0 and read-only, not a null
// pointer.
FileInfo* LinuxHost::StatFile(FileInfo& info, const char* path)
{
    struct stat st;
    if (!path || ::stat(path, &st) != 0) {
        info.size = 0;
        info.readOnly = 1;
        return &info;
    }
    // The size is reported in 32 bits: a file of 5 GiB gives 4294967295 instead of wrapping round
    // to 1 GiB.
    info.size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
    info.readOnly = (st.st_mode & S_IWUSR) ? 0 : 1;
    return &info;
}

void LinuxHost::ReadPathSettings(ConfigFile& config)
{
    // Must come first: a romPath set by the base class wins over the folders tried below.
    Host::ReadPathSettings(config);
    if (romPath)
        return;
    // No "ROMPath": the user's ROM folder when it holds an OS image, else the
    // roms folder beside the program (where the build puts the free ROMs).
    std::string user = UserRomFolder();
    if (IsRegularFile(user + "/os.rom")) {
        romPath = strdup(user.c_str());
        return;
    }
    OwnedString program(ExecutableDirectory());
    if (!program)
        return;
    std::string beside = std::string(program.get()) + "/roms";
    std::string installed = InstalledDataFolder();
    if (!IsDirectory(beside) && !installed.empty())
        beside = installed + "/roms";
    romPath = strdup(beside.c_str());
}

std::string LinuxHost::InstalledDataFolder()
{
    OwnedString program(ExecutableDirectory());
    if (!program)
        return "";
    std::string bin = program.get();
    size_t slash = bin.rfind('/');
    // "/usr/bin" splits at slash 4 and its tail equals "/bin", so the candidate below is
    // "/usr/share/ombrix".
    if (slash == std::string::npos || bin.compare(slash, std::string::npos, "/bin") != 0)
        return "";
    std::string data = bin.substr(0, slash) + "/share/ombrix";
    return IsDirectory(data) ? data : "";
}

std::string LinuxHost::PicturesFolder()
{
    std::string xdg = XdgPicturesDir();
    if (!xdg.empty() && IsDirectory(xdg))
        return xdg;
    std::string pictures = HomeFolder() + "/Pictures";
    if (MakeFolders(pictures))
        return pictures;
    return ".";
}

std::string LinuxHost::StatesFolder()
{
    return BaseDirectory("XDG_DATA_HOME", ".local/share") + "/ombrix/states";
}

std::string LinuxHost::DocumentPath(const char* name)
{
    OwnedString program(ExecutableDirectory());
    std::string folder = program ? program.get() : ".";
    std::string beside = folder + "/" + name;
    size_t slash = folder.rfind('/');
    // The place beside the program is also the answer when the file is missing there and the
    // program is not in a bin folder, so the returned path need not exist.
    if (IsRegularFile(beside) || slash == std::string::npos ||
        folder.compare(slash, std::string::npos, "/bin") != 0)
        return beside;
    return folder.substr(0, slash) + "/share/doc/ombrix/" + name;
}

ConfigFile* LinuxHost::OpenConfig(const char* path)
{
    if (!path || std::strcmp(path, CONFIG_PATH) != 0)
        return new ConfigFile(path, *this);
    // A file beside the program makes a portable install; otherwise the
    // user's configuration folder, with an empty file so settings persist.
    OwnedString beside(ExpandPath(path));
    if (beside && IsRegularFile(beside.get()))
        return new ConfigFile(path, *this);
    std::string user = UserConfigPath();
    std::string folder = user.substr(0, user.rfind('/'));
    if (MakeFolders(folder) && !IsRegularFile(user)) {
        // O_EXCL creates the file only if it is still missing, so one that appeared since the
        // check keeps its contents. Failure is not reported: ConfigFile gets the path either way.
        int fd = ::open(user.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0)
            ::close(fd);
    }
    return new ConfigFile(user.c_str(), *this);
}

void LinuxHost::MachineReady(Machine*, ConfigFile*)
{
    desktop.Attach();
}

bool LinuxHost::HandleEvent(const SDL_Event& event, Machine*)
{
    // Kept in a list of our own, however many: SDL's event queue holds 127.
    return desktop.HandleEvent(event, dropped.files, dropped.skipped);
}

Host::Drop LinuxHost::TakeDroppedFiles()
{
    Drop taken;
    // The swap leaves the member empty, so each batch of files is handed out once.
    std::swap(taken, dropped);
    return taken;
}

// The surface is given up by the caller: it is freed here when there is no X11 window, otherwise
// by TakeClipboard.
bool LinuxHost::CopyImageToClipboard(SDL_Surface* surface, std::string& why)
{
    if (!desktop.Attach()) {  // the window may have changed with the video mode
        if (surface)
            SDL_FreeSurface(surface);
        why = "the clipboard needs an X11 display";
        return false;
    }
    return desktop.TakeClipboard(surface, why);
}

bool LinuxHost::ReadClipboardText(std::string& text, bool& cut, std::string& error, size_t limit)
{
    // The result can be ignored: if no display was ever attached, the call below reports the error
    // itself.
    desktop.Attach();
    return desktop.ReadClipboardText(text, cut, error, limit, 2000);
}

std::string LinuxHost::UserConfigPath()
{
    return BaseDirectory("XDG_CONFIG_HOME", ".config") + "/ombrix/ombrix.cfg";
}

std::string LinuxHost::UserRomFolder()
{
    return BaseDirectory("XDG_DATA_HOME", ".local/share") + "/ombrix/roms";
}

Host& GetHost()
{
    static LinuxHost host;
    return host;
}
