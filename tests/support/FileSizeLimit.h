#pragma once
// A file-size limit on this process while the object lives: writes past
// `bytes` fail with EFBIG (SIGXFSZ is ignored meanwhile), as on a full disc.
#include <signal.h>
#include <sys/resource.h>

#include <cstddef>

class FileSizeLimit {
public:
    explicit FileSizeLimit(size_t bytes)
    {
        previous = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old);
        struct rlimit limit = {rlim_t(bytes), old.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { Lift(); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    void Lift()
    {
        if (lifted)
            return;
        lifted = true;
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, previous);
    }

private:
    struct rlimit old = {};
    sighandler_t previous = SIG_DFL;
    bool lifted = false;
};
