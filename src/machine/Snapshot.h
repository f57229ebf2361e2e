#pragma once
#include <string>

class Machine;

// Writes the machine's state as a UEF snapshot that Machine::OpenMedia
// restores: processor registers (0x0400), register companions (0x0412), all
// RAM (0x0410), the ULA's registers with screen start and palette (0x0401)
// and, with multiplexed display on, that mode and its extra palette (0x0006,
// 0x0007). The processor is first run to its next instruction
// boundary, so the saved PC is the next instruction's. Call it with the run
// loop stopped. Returns false when the file could not be written, with
// *error (if given) saying why.
bool SaveSnapshot(Machine& machine, const char* path, std::string* error = nullptr);
