#pragma once
#include <cstdint>
#include <string>
#include <vector>

class Machine;
class UefChunk;
class UefCursor;
class UefFile;

// The most of a state chunk of the format (0x0006-0x0008, 0x0400-0x0412)
// that its restore can use: only that much is loaded. 0 for other chunks.
uint32_t StateChunkBytes(uint16_t id);
// Reads every state chunk of a UEF file that is not a tape, and says what
// keeps it from being restored whole: empty when nothing does (or when the
// file holds no snapshot at all).
std::string SnapshotDamage(UefCursor& cursor);

// The snapshot's own chunks, in the 0xFF00 range that no other chunk family
// of the format uses (0xFFFF marks the end of a read file's chunk list):
//   0xFF01 the hardware fitted (Plus 3, disc ROMs), the processor's polled
//          interrupt and the cycles it ran ahead, the sound's wave phase;
//   0xFF02 the inserted tape (file, hash) and the deck with the tape's place;
//   0xFF03 the disc in drive 0 (file, hash), the Plus 3's latch, controller
//          and drive heads.
// Each begins with a version byte (1).
constexpr uint16_t CHUNK_MACHINE = 0xFF01;
constexpr uint16_t CHUNK_TAPE = 0xFF02;
constexpr uint16_t CHUNK_DISC = 0xFF03;
bool IsOwnStateChunk(uint16_t id);
// Adds the three own chunks to a snapshot being written; false when one
// could not be made.
bool SaveOwnStateChunks(Machine& machine, UefFile& file);
// Restores one own chunk. A tape or disc whose file is not there or has
// changed is not inserted again, and `notes` says so; a damaged chunk
// changes nothing, gives false and a note.
bool ApplyOwnStateChunk(Machine& machine, UefChunk& chunk, std::vector<std::string>& notes);

// Writes the machine's state as a UEF snapshot that Machine::OpenMedia
// restores: processor registers (0x0400), register companions (0x0412), all
// RAM (0x0410), the ULA's registers with screen start and palette (0x0401)
// and, with multiplexed display on, that mode and its extra palette (0x0006,
// 0x0007), then the own chunks below (the inserted tape and disc with the
// deck's and the Plus 3's state). The machine first runs on to the end of
// the frame in progress, and, while a disc command is in progress, whole
// frames more until it has finished (at most about 3 s); then the processor
// is run to its next instruction boundary, so the saved PC is the next
// instruction's. Call it with the run loop stopped. Returns false when the file could not be written, with
// *error (if given) saying why.
bool SaveSnapshot(Machine& machine, const char* path, std::string* error = nullptr);
