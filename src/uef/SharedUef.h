#pragma once
// UEF files shared by name: a tape and a snapshot read of the same file use
// one UefFile and its loaded chunks. The same name gives cursors on one
// file, closed when the last cursor is released. Media opening (main thread)
// and the tape (run-loop thread) both open and close files here, so the list
// is guarded.
#include <cstdint>
#include <string>

class UefCursor;

namespace uef {

// A cursor on the file, read through the front end's files (for writing
// when it may be written, else read-only). Null when the file cannot be
// opened as a UEF file, with *error (if given) saying why; left empty when
// the file simply is not one.
UefCursor* OpenShared(const char* path, uint16_t version, std::string* error = nullptr);
void CloseShared(UefCursor* cursor);
// Closes every shared file still open (at the program's end).
void CloseAllShared();

}  // namespace uef
