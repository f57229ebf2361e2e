#include <cstdlib>
#include <cstring>
#include <mutex>

#include "host/Host.h"
#include "uef/UefCursor.h"
#include "uef/UefFile.h"

// UEF files shared by path: a tape and a snapshot read of the same file use
// one UefFile and its loaded chunks. Media opening (main thread) and the tape
// (run-loop thread) both open and close files here, so the list is guarded.
namespace {

std::mutex& SharedUefLock()
{
    static std::mutex lock;
    return lock;
}

}  // namespace

UefCursor* Host::OpenUef(const char* path, uint16_t version, std::string* error)
{
    if (error)
        error->clear();
    if (!path || !*path)
        return nullptr;
    std::lock_guard<std::mutex> guard(SharedUefLock());
    for (OpenUefRecord* record = openUefs; record; record = record->next) {
        if (std::strcmp(record->path, path) == 0) {
            record->users++;
            return record->file->NewCursor();
        }
    }

    char* expanded = ExpandPath(path);
    if (!expanded) {
        if (error)
            *error = std::string(path) + ": the name is too long";
        return nullptr;
    }
    UefFile* file = new UefFile;
    bool opened = file->Open(expanded, version, "rw") || file->Open(expanded, version, "r");
    std::free(expanded);
    if (!opened) {
        if (error)
            *error = file->Error();
        delete file;
        return nullptr;
    }
    OpenUefRecord* record = new OpenUefRecord;
    record->file = file;
    record->path = strdup(path);
    record->users = 1;
    record->next = openUefs;
    openUefs = record;
    return file->NewCursor();
}

void Host::CloseUef(UefCursor* cursor)
{
    if (!cursor)
        return;
    std::lock_guard<std::mutex> guard(SharedUefLock());
    OpenUefRecord** link = &openUefs;
    while (*link && (*link)->file != &cursor->File())
        link = &(*link)->next;
    OpenUefRecord* record = *link;
    if (!record)
        return;
    delete cursor;
    if (--record->users > 0)
        return;
    *link = record->next;
    std::free(record->path);
    record->file->Close();
    delete record->file;
    delete record;
}

void Host::CloseAllUefs()
{
    std::lock_guard<std::mutex> guard(SharedUefLock());
    while (OpenUefRecord* record = openUefs) {
        openUefs = record->next;
        std::free(record->path);
        record->file->Close();
        delete record->file;
        delete record;
    }
}
