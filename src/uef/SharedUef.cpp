/*
 * Keeps a mutex-guarded list of open files, each with a count of the cursors out on it. OpenShared
 * adds a user to a listed file or opens and lists a new one; CloseShared finds the record by the
 * cursor's file and frees it with its last user.
 */
#include "uef/SharedUef.h"

#include <mutex>

#include "uef/UefCursor.h"
#include "uef/UefFile.h"

namespace {

struct OpenRecord {
    UefFile* file = nullptr;
    std::string path;
    OpenRecord* next = nullptr;
    int users = 0;
};

std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}

// Most recent first.
OpenRecord* openFiles = nullptr;

}  // namespace

namespace uef {

UefCursor* OpenShared(const char* path, uint16_t version, std::string* error)
{
    if (error)
        error->clear();
    if (!path || !*path)
        return nullptr;
    std::lock_guard<std::mutex> guard(Lock());
    for (OpenRecord* record = openFiles; record; record = record->next) {
        // Compared as text: two spellings of one file's path give two records.
        if (record->path == path) {
            record->users++;
            return record->file->NewCursor();
        }
    }
    UefFile* file = new UefFile;
    bool opened = file->Open(path, version, "rw") || file->Open(path, version, "r");
    if (!opened) {
        if (error)
            *error = file->Error();
        delete file;
        return nullptr;
    }
    openFiles = new OpenRecord {file, path, openFiles, 1};
    return file->NewCursor();
}

void CloseShared(UefCursor* cursor)
{
    if (!cursor)
        return;
    std::lock_guard<std::mutex> guard(Lock());
    OpenRecord** link = &openFiles;
    while (*link && (*link)->file != &cursor->File())
        link = &(*link)->next;
    OpenRecord* record = *link;
    if (!record)
        return;
    // Before the file goes, since the cursor's destructor unlocks a chunk the file owns.
    delete cursor;
    if (--record->users > 0)
        return;
    *link = record->next;
    record->file->Close();
    delete record->file;
    delete record;
}

// Ignores the user counts, so no cursor from OpenShared may be used afterwards.
void CloseAllShared()
{
    std::lock_guard<std::mutex> guard(Lock());
    while (OpenRecord* record = openFiles) {
        openFiles = record->next;
        record->file->Close();
        delete record->file;
        delete record;
    }
}

}  // namespace uef
