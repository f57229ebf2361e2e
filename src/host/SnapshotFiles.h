#pragma once
// Snapshots as files: the desktop program's side of the core's snapshot
// module, which makes and reads bytes. A snapshot is written through the one
// atomic writer and read through the regular-file check.
#include <cstdint>
#include <string>
#include <vector>

#include "machine/Snapshot.h"

class Machine;

// Saves the machine's snapshot (see ::SaveSnapshot in machine/Snapshot.h)
// as a file. Returns false when the file could not be written, with *error
// (if given) saying why; the file is then as it was.
bool SaveSnapshot(Machine& machine, const char* path, std::string* error = nullptr);

// A file's bytes, for LoadSnapshot: at most SNAPSHOT_MAX_BYTES and one more
// (so that a larger file is seen to be larger). False with *error ("NAME:
// reason") when it cannot be read.
bool ReadSnapshotFile(const char* path, std::vector<uint8_t>& bytes, std::string* error = nullptr);
