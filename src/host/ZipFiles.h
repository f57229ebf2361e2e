#pragma once
// Reading .zip files with libzip: the names a zip holds and one member's
// inflated bytes, at most a given number of them. Shared by the desktop's
// Open (a zip holding tapes or discs) and `ombrix check` (zip collections).
// Any thread; nothing is kept open between calls.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zipfiles {

// A member of a zip named as one path: "games.zip!tapes/one.uef".
constexpr char MEMBER_SEPARATOR = '!';

// True when the name ends in ".zip" (any case).
bool IsZipName(const std::string& path);

// The names of the zip's files (folders left out), in the zip's order.
// False with `error` ("not a readable zip file: ...").
bool List(const std::string& zip, std::vector<std::string>& names, std::string& error);

// A member's inflated bytes; false with `error` when it cannot be read or
// inflates past `limit` bytes (nothing past the limit is ever inflated).
bool ReadMember(const std::string& zip, const std::string& member, size_t limit, std::vector<uint8_t>& bytes,
                std::string& error);

// The names among `names` that are tapes, discs or snapshots by their
// extension (".uef", ".csw", ".ssd", ".dsd", ".adf", ".adl", ".adm", ".img",
// each perhaps with ".gz"), in their order.
std::vector<std::string> MediaNames(const std::vector<std::string>& names);

// The most a zip member may inflate to when it is opened as a medium: more
// than any tape, disc or snapshot the readers take.
constexpr size_t MEDIUM_LIMIT = size_t(64) << 20;

// Splits "games.zip!tapes/one.uef" into the zip and the member; false for
// a path that names no member of a zip.
bool SplitMemberPath(const std::string& path, std::string& zip, std::string& member);

}  // namespace zipfiles
