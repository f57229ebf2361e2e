#include "host/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>
#include <utility>

namespace {

const char TEMPORARY_MARK[] = ".ombrix-tmp-";

std::string FolderOf(const std::string& file)
{
    size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string("./") : file.substr(0, slash + 1);
}

std::string NameOf(const std::string& file)
{
    size_t slash = file.rfind('/');
    return slash == std::string::npos ? file : file.substr(slash + 1);
}

// Creates "<stem>XXXXXX" with six random letters, exclusively and never
// through a symbolic link; returns the descriptor, or -1 with errno set. The
// mode is 0666 less the umask, as for any new file.
int CreateUnique(std::string& name, const std::string& stem)
{
    static const char LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device entropy;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = stem;
        for (int i = 0; i < 6; ++i)
            name += LETTERS[entropy() % (sizeof LETTERS - 1)];
        int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

void SyncFolder(const std::string& folder)
{
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace

AtomicFile::AtomicFile(std::string path) : path(std::move(path)) {}

AtomicFile::~AtomicFile()
{
    Abandon();
}

bool AtomicFile::Fail(const std::string& what, int code)
{
    error = path + ": " + what;
    errorCode = code;
    if (code)
        error += std::string(": ") + std::strerror(code);
    return false;
}

bool AtomicFile::Open()
{
    Abandon();
    error.clear();
    errorCode = 0;
    if (path.empty())
        return Fail("no file name", 0);

    // Resolve symbolic links so that the new file replaces the real one and a
    // link stays a link. A name that does not exist yet is created as given.
    target = path;
    struct stat status;
    bool exists = ::stat(path.c_str(), &status) == 0;
    if (!exists && errno != ENOENT)
        return Fail("cannot examine", errno);
    // A link to nothing: writing would replace the link with a file.
    struct stat link;
    if (!exists && ::lstat(path.c_str(), &link) == 0)
        return Fail("is a symbolic link to a missing file", 0);
    if (exists && !S_ISREG(status.st_mode)) {
        if (!S_ISCHR(status.st_mode) && !S_ISFIFO(status.st_mode))
            return Fail(S_ISDIR(status.st_mode) ? "is a folder, not a file" : "is not a regular file", 0);
        // Devices and pipes are written in place, opened by the name given:
        // /dev/stdout of a process writing into a pipe leads to "pipe:[n]",
        // which no path resolves. O_NONBLOCK makes opening a FIFO without a
        // reader fail at once instead of waiting for ever.
        fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return Fail(errno == ENXIO ? "nobody reads this pipe" : "cannot open", errno == ENXIO ? 0 : errno);
        int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0)
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        direct = true;
        return true;
    }
    if (exists) {
        char resolved[PATH_MAX];
        if (!::realpath(path.c_str(), resolved))
            return Fail("cannot resolve", errno);
        target = resolved;
    }
    // The write permission holds for root too: a read-only file is kept.
    if (exists && ((status.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0))
        return Fail("is write-protected", 0);

    fd = CreateUnique(temporary, FolderOf(target) + "." + NameOf(target) + TEMPORARY_MARK);
    if (fd < 0) {
        int code = errno;
        temporary.clear();
        return Fail("cannot create a file in its folder", code);
    }
    // Held while the temporary is ours, so that another run tidying the
    // folder leaves a live one alone; the lock goes with the process.
    ::flock(fd, LOCK_EX | LOCK_NB);
    if (exists) {
        // The new file takes the old one's place: same owner (when we may
        // give it) and same permissions.
        if (::fchown(fd, status.st_uid, status.st_gid) != 0) {
            // Not allowed (we are not root): it stays ours.
        }
        ::fchmod(fd, status.st_mode & 07777);
    }
    return true;
}

int AtomicFile::DuplicateLocked() const
{
    if (fd < 0 || direct)
        return -1;
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

bool AtomicFile::Commit()
{
    if (fd < 0)
        return error.empty() ? Fail("not open", 0) : false;
    bool ok = true;
    int code = 0;
    // fsync of a device or a pipe may legitimately be unsupported.
    if (::fsync(fd) != 0 && !(direct && (errno == EINVAL || errno == EROFS))) {
        ok = false;
        code = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        code = errno;
    }
    fd = -1;
    if (direct) {
        direct = false;
        return ok || Fail("cannot write", code);
    }
    if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        code = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        temporary.clear();
        return Fail("cannot write", code);
    }
    temporary.clear();
    SyncFolder(FolderOf(target));
    RemoveStaleTemporaries();
    return true;
}

void AtomicFile::Abandon()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    direct = false;
    if (!temporary.empty())
        ::unlink(temporary.c_str());
    temporary.clear();
}

// A run killed between creating its temporary and renaming it leaves the
// temporary behind; its name says whose it is, so the next good write tidies.
// A temporary still locked belongs to a run writing right now and stays, and
// so does anything of that name that is not a regular file.
void AtomicFile::RemoveStaleTemporaries() const
{
    std::string folder = FolderOf(target);
    std::string prefix = ".";
    prefix += NameOf(target);
    prefix += TEMPORARY_MARK;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        int stale = ::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (stale < 0)
            continue;
        struct stat status;
        if (::fstat(stale, &status) == 0 && S_ISREG(status.st_mode) && ::flock(stale, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(::dirfd(dir), name.c_str(), 0);
        ::close(stale);
    }
    ::closedir(dir);
}

bool WriteFileAtomically(const std::string& path, const void* data, size_t size, std::string* error)
{
    AtomicFile file(path);
    bool ok = file.Open();
    const char* p = static_cast<const char*>(data);
    while (ok && size) {
        ssize_t n = ::write(file.Descriptor(), p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int code = n < 0 ? errno : ENOSPC;
            if (error)
                *error = path + ": cannot write: " + std::strerror(code);
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    ok = ok && file.Commit();
    if (!ok && error)
        *error = file.Error();
    return ok;
}
