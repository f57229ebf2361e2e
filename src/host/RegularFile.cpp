/*
 * Checks the file type by name before opening and again on the descriptor, so a path replaced in
 * between is still refused, and reports each failure as "path: reason".
 */
#include "host/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int OpenRegularFile(const char* path, std::string* error)
{
    auto fail = [&](const char* why) {
        if (error)
            *error = std::string(path ? path : "") + ": " + why;
        return -1;
    };
    if (!path || !*path)
        return fail("no file name");
    // Examined before opening too: opening a device can have effects of its own.
    struct stat status;
    // stat follows symbolic links, so a link to a regular file is accepted.
    if (::stat(path, &status) != 0)
        return fail(errno == ENOENT ? "no such file" : std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        return fail(S_ISDIR(status.st_mode) ? "is a folder" : "is not a regular file");
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fail(errno == ENOENT ? "no such file" : std::strerror(errno));
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return fail("is not a regular file");
    }
    // Non-blocking mode served only the open; later reads are meant to block.
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}
