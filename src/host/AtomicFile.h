#pragma once
#include <cstddef>
#include <string>

// Every file the program writes goes through this class, so that a reader
// of the file (or the next run after a crash or kill -9) sees either the
// old contents or the new ones, complete, never a part of them.
//
// A regular target (or one that does not exist yet) is written to a unique
// temporary ".NAME.ombrix-tmp-XXXXXX" created exclusively beside it (so it
// never follows a planted symbolic link), then flushed to disk and renamed
// over the target; a symbolic link to the target stays a link. A target that
// exists and is not a regular file is never replaced: a character device or a
// FIFO with a reader (/dev/null, /dev/stdout, a pipe) is written directly,
// anything else (a directory, a block device, a socket) is refused, and so is
// a regular file without write permission. Temporaries of ours that an
// earlier, killed run left beside the target are removed once a write
// succeeds.
//
// Usage: Open(), write to Descriptor() (or a gzFile/FILE* made from a dup of
// it), then Commit(). Destroying an AtomicFile that was not committed
// removes its temporary and leaves the target as it was. Error() says what
// went wrong, for the caller's message.
class AtomicFile {
public:
    explicit AtomicFile(std::string path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool Open();
    int Descriptor() const { return fd; }
    bool Commit();
    void Abandon();

    // A second descriptor of the new file, holding the advisory lock Open
    // takes on it, for the caller to keep past Commit (and close); -1 when
    // writing in place or not open.
    int DuplicateLocked() const;

    // True when the target is a device or FIFO written in place.
    bool Direct() const { return direct; }
    const std::string& Error() const { return error; }
    // The errno behind Error(), 0 when there was none.
    int ErrorCode() const { return errorCode; }
    const std::string& Path() const { return path; }

private:
    bool Fail(const std::string& what, int code);
    void RemoveStaleTemporaries() const;

    std::string path;       // as given, for messages
    std::string target;     // the file renamed over (symbolic links resolved)
    std::string temporary;  // empty when writing directly
    std::string error;
    int fd = -1;
    int errorCode = 0;
    bool direct = false;
};

// The whole contents in one go; on failure *error (if given) says why.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size,
                         std::string* error = nullptr);
