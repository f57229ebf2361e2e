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
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fail(errno == ENOENT ? "no such file" : std::strerror(errno));
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        bool folder = S_ISDIR(status.st_mode);
        ::close(fd);
        return fail(folder ? "is a folder" : "is not a regular file");
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}
