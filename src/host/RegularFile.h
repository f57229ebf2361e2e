#pragma once
#include <string>

// Opens a file the program reads as media, a ROM image or its settings, for
// reading: only a regular file is accepted. The open itself never blocks (a
// FIFO without a writer would otherwise hang the program), and the check is
// made on the open descriptor, so what is checked is what is read. Returns
// the descriptor (blocking reads, close-on-exec), or -1 with *error (if
// given) saying why: "no such file", "is a folder", "is not a regular file",
// or the system's reason. Hand it to gzdopen or fdopen, which then own it.
int OpenRegularFile(const char* path, std::string* error = nullptr);
