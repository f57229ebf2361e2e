/*
 * Reads media, ROM images and snapshots from disk and writes them back without clobbering other
 * programs' changes. Plain reads and writes are single calls, but ReadDisc also hands back a store
 * that owns the open descriptor and remembers the file's status and content hash. When the disc is
 * written, the store compares that identity with the file now at its path, picks the same name or
 * a conflict copy, writes through AtomicFile and then adopts the new file. Path, descriptor,
 * identity and lock state therefore change together, and only after a successful commit.
 */
#include "host/MediaFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/AtomicFile.h"
#include "host/Host.h"
#include "host/RegularFile.h"
#include "machine/Diagnostics.h"
#include "machine/Log.h"

namespace {

// FNV-1a over `size` bytes.
uint64_t Hash(const uint8_t* bytes, size_t size, uint64_t hash = 0xCBF29CE484222325ull)
{
    // Passing an earlier result as the start value continues that hash, so a file hashed block by
    // block gives the same value as its bytes hashed in one go. DiscFile relies on this when it
    // compares the two.
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ bytes[i]) * 0x100000001B3ull;
    return hash;
}

// The folder the file lies in accepts the temporary that a write-back needs.
bool FolderWritable(const char* path)
{
    char resolved[PATH_MAX];
    // Symbolic links are resolved first, so the folder tested is the one that really holds the
    // file.
    if (!::realpath(path, resolved))
        return false;
    char* slash = std::strrchr(resolved, '/');
    if (!slash)
        return false;
    // For a file in the root, such as "/a.ssd", the slash itself is kept; cutting there would
    // leave an empty path.
    if (slash == resolved)
        slash[1] = 0;
    else
        *slash = 0;
    return ::access(resolved, W_OK) == 0;
}

// Up to `limit` bytes from the descriptor's current place; tooLarge when
// there are more.
bool ReadAll(int fd, size_t limit, std::vector<uint8_t>& bytes, bool& tooLarge)
{
    constexpr size_t STEP = 1u << 20;
    bytes.clear();
    tooLarge = false;
    size_t total = 0;
    for (;;) {
        // Once the limit is reached, a single extra byte is asked for to tell a full file from a
        // longer one. With a limit of 200, a 200-byte file ends at that probe, while a 201-byte
        // file delivers a byte and is marked too large.
        size_t step = total == limit ? 1 : std::min(STEP, limit - total);
        bytes.resize(total + step);
        ssize_t n = ::read(fd, bytes.data() + total, step);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            bytes.resize(total);
            return false;
        }
        if (n == 0)
            break;
        if (total == limit) {
            tooLarge = true;
            break;
        }
        total += size_t(n);
    }
    // Drops the unused end of the last step, and the probe byte if there was one, so at most limit
    // bytes remain.
    bytes.resize(total);
    return true;
}

// The file as read or last written: its status and the hash of its bytes.
struct Identity {
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified = {};
    uint64_t hash = 0;
};

bool IdentityOf(int fd, Identity& id)
{
    id = Identity();
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    uint8_t block[65536];
    uint64_t hash = Hash(nullptr, 0);
    off_t offset = 0;
    for (;;) {
        // pread leaves the descriptor's position alone, so ReadDisc can take the identity first
        // and still read the bytes from the start.
        ssize_t n = ::pread(fd, block, sizeof block, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        hash = Hash(block, size_t(n), hash);
        offset += n;
    }
    // Filled in only after the whole file was read; a failure leaves the identity empty.
    id.present = true;
    id.device = status.st_dev;
    id.inode = status.st_ino;
    id.size = status.st_size;
    id.modified = status.st_mtim;
    id.hash = hash;
    return true;
}

// A disc image's file, kept open on the file read (or last written) for its
// identity and its lock. A file that no longer has that identity when the
// disc is written back (another program replaced, rewrote or deleted it) is
// left alone: the disc goes to a new file beside it, which is the drive's
// file from then on.
class DiscFile final : public media::DiscStore {
public:
    // Takes over the descriptor, which is closed by Close or when a later write replaces it.
    DiscFile(std::string name, int descriptor, const Identity& read)
        : path(std::move(name)), fd(descriptor), identity(read)
    {
    }
    ~DiscFile() override { Close(); }

    bool Write(const std::vector<uint8_t>& bytes) override;
    const std::string& Path() const override { return path; }
    Conflict LastConflict() const override { return conflict; }
    const std::string& ReplacedPath() const override { return replacedPath; }
    const std::string& Error() const override { return error; }
    int ErrorCode() const override { return errorCode; }
    bool Lock() override;
    void Unlock() override;
    bool InUse() const override { return inUse; }

private:
    bool Unchanged() const;
    void Close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        locked = false;
    }

    std::string path;
    int fd = -1;
    Identity identity;
    bool locked = false;
    bool inUse = false;
    Conflict conflict = Conflict::None;
    // Set by a write that met a conflict and not cleared by later ones, so it describes the latest
    // write only while conflict is not None.
    std::string replacedPath;
    std::string error;
    int errorCode = 0;
};

// The file at the path is still the one read or last written. Its bytes are
// hashed only when its status matches (so never more than the image's size).
bool DiscFile::Unchanged() const
{
    // Something other than a file may have taken the name: O_NONBLOCK keeps a pipe from stalling
    // the open, and O_NOCTTY keeps a terminal from becoming the controlling one.
    int check = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (check < 0)
        return false;
    struct stat status;
    Identity now;
    bool same = ::fstat(check, &status) == 0 && S_ISREG(status.st_mode) && status.st_dev == identity.device &&
                status.st_ino == identity.inode && status.st_size == identity.size &&
                status.st_mtim.tv_sec == identity.modified.tv_sec &&
                status.st_mtim.tv_nsec == identity.modified.tv_nsec && IdentityOf(check, now) &&
                now.hash == identity.hash;
    ::close(check);
    return same;
}

bool DiscFile::Lock()
{
    inUse = false;
    // Without a descriptor there is nothing to lock, and a lock already held stays; both count as
    // success.
    if (fd < 0 || locked)
        return true;
    // LOCK_NB makes a lock held elsewhere fail at once instead of blocking the caller.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        locked = true;
        return true;
    }
    if (errno == EWOULDBLOCK) {
        inUse = true;
        return false;
    }
    // Other failures, such as a file system without locks, do not keep the disc from being used:
    // the call succeeds, but locked stays false.
    logging::Write(logging::Category::Disc, logging::Level::Detail, "%s: cannot be locked (%s)",
                   diagnostics::Shown(path).c_str(),
                   std::strerror(errno));
    return true;
}

void DiscFile::Unlock()
{
    if (fd >= 0 && locked)
        ::flock(fd, LOCK_UN);
    locked = false;
    inUse = false;
}

bool DiscFile::Write(const std::vector<uint8_t>& bytes)
{
    conflict = Conflict::None;
    errorCode = 0;
    // A file changed or deleted by someone else is never overwritten: the
    // disc goes to a new file beside it.
    std::string target = path;
    // A path that can still be examined means the file was altered or replaced; otherwise it has
    // gone. Either way the target becomes a new name, while path keeps the old one until the
    // commit succeeds.
    if (!Unchanged()) {
        struct stat status;
        conflict = ::stat(path.c_str(), &status) == 0 ? Conflict::Changed : Conflict::Vanished;
        target = ConflictCopyName(path);
    }
    AtomicFile file(target);
    if (!file.Open()) {
        error = file.Error();
        errorCode = file.ErrorCode();
        return false;
    }
    const uint8_t* p = bytes.data();
    size_t left = bytes.size();
    int code = 0;
    while (left) {
        ssize_t n = ::write(file.Descriptor(), p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so it is reported as a full disk.
            code = n < 0 ? errno : ENOSPC;
            break;
        }
        p += n;
        left -= size_t(n);
    }
    if (left) {
        file.Abandon();
        errorCode = code;
        error = target + ": cannot write the disc back: " + std::strerror(code);
        return false;
    }
    // The duplicate is taken before the commit so that the store can go on with the new file
    // afterwards; if the commit fails it must be closed here.
    int written = file.DuplicateLocked();
    if (!file.Commit()) {
        if (written >= 0)
            ::close(written);
        error = file.Error();
        errorCode = file.ErrorCode();
        return false;
    }
    // The new file is the drive's file now, with its identity and the lock.
    const bool wasLocked = locked;
    // Close clears locked, which is why its value was saved first. Closing also gives up the old
    // file's lock.
    Close();
    if (written >= 0) {
        fd = written;
        locked = wasLocked;
        // The new file ends up locked only if the old one was.
        if (!wasLocked)
            ::flock(fd, LOCK_UN);
        struct stat status;
        if (::fstat(fd, &status) == 0) {
            identity.present = true;
            identity.device = status.st_dev;
            identity.inode = status.st_ino;
            identity.size = status.st_size;
            identity.modified = status.st_mtim;
            // The hash comes from memory, not from reading the file again, and matches what
            // IdentityOf computes for the same bytes.
            identity.hash = Hash(bytes.data(), bytes.size());
        }
    }
    if (conflict != Conflict::None) {
        replacedPath = path;
        path = target;
    }
    return true;
}

}  // namespace

std::string ConflictCopyName(const std::string& path)
{
    // For "/d/game.ssd.gz" the last dot is at 11 and its suffix is "gz", so the cut moves to the
    // dot at 7: the stem starts with "/d/game" and the tail is ".ssd.gz".
    size_t slash = path.rfind('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    if (dot != std::string::npos && dot > start) {
        std::string last = path.substr(dot + 1);
        for (char& c : last)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        size_t before = dot > start ? path.rfind('.', dot - 1) : std::string::npos;
        if (last == "gz" && before != std::string::npos && before > start)
            dot = before;
    }
    // No extension: the only dot is in a folder name or starts the file name, as in ".hidden". The
    // stamp then goes at the very end.
    if (dot == std::string::npos || dot <= start)
        dot = path.size();
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::string stem = path.substr(0, dot) + ".ombrix-" + stamp;
    std::string tail = path.substr(dot);
    std::string name = stem + tail;
    struct stat status;
    // lstat does not follow links, so a dangling link also counts as a taken name. The numbering
    // goes no further than "-999".
    for (int n = 2; ::lstat(name.c_str(), &status) == 0 && n < 1000; ++n)
        name = stem + "-" + std::to_string(n) + tail;
    return name;
}

bool HostMediaFiles::Read(const std::string& path, size_t limit, media::FileBytes& file)
{
    file.path = path;
    file.bytes.clear();
    file.error.clear();
    int fd = OpenRegularFile(path.c_str(), &file.error);
    if (fd < 0)
        return false;
    // An oversized file is still a successful read with its first limit bytes, so callers have to
    // look at tooLarge.
    bool ok = ReadAll(fd, limit, file.bytes, file.tooLarge);
    ::close(fd);
    if (!ok) {
        file.error = path + ": cannot read";
        return false;
    }
    file.writable = ::access(path.c_str(), W_OK) == 0;
    return true;
}

bool HostMediaFiles::Write(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error)
{
    return WriteFileAtomically(path, bytes.data(), bytes.size(), &error);
}

bool HostMediaFiles::ReadRom(const std::string& name, size_t limit, media::FileBytes& file)
{
    // "~/roms/tool.rom", as a user writes it in the settings.
    const char* home = std::getenv("HOME");
    // With HOME set to "/home/u", "~/roms/tool.rom" becomes "/home/u/roms/tool.rom" and goes
    // through the path variables like any other name. "~name" is not expanded.
    if (name.rfind("~/", 0) == 0 && home && *home)
        return ReadRom(home + name.substr(1), limit, file);
    OwnedString expanded(GetHost().ExpandPath(name.c_str()));
    if (!expanded) {
        file.path = name;
        file.error = name + ": the name is too long";
        return false;
    }
    return Read(expanded.get(), limit, file);
}

std::string HostMediaFiles::RomFolder()
{
    OwnedString folder(GetHost().ExpandPath("%ROMPATH%"));
    return folder ? folder.get() : "the ROM folder";
}

bool HostMediaFiles::ReadDisc(const std::string& path, size_t limit, media::FileBytes& file,
                              std::unique_ptr<media::DiscStore>& store)
{
    file.path = path;
    file.bytes.clear();
    file.error.clear();
    store.reset();
    int fd = OpenRegularFile(path.c_str(), &file.error);
    if (fd < 0)
        return false;
    struct stat status;
    const bool statusOk = ::fstat(fd, &status) == 0;
    Identity read;
    if (!IdentityOf(fd, read) || !ReadAll(fd, limit, file.bytes, file.tooLarge)) {
        ::close(fd);
        file.error = path + ": cannot read";
        return false;
    }
    // The mode bits are tested as well because access succeeds for root even on a file marked
    // read-only. The folder matters since a write-back creates a file in it.
    file.writable = statusOk && (status.st_mode & 0222) != 0 && ::access(path.c_str(), W_OK) == 0 &&
                    FolderWritable(path.c_str());
    // The store owns the descriptor from here on, so this path does not close it.
    store = std::make_unique<DiscFile>(path, fd, read);
    return true;
}

void SayOpening(const char* path)
{
    std::printf("open: %s\n", diagnostics::Shown(path ? path : "").c_str());
    // Flushed at once, since standard output is buffered when it goes to a pipe or file and the
    // line could otherwise appear after later messages.
    std::fflush(stdout);
}
