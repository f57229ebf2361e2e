#pragma once
// What the checker learns of a medium from its bytes alone, before any
// machine runs it: its SHA-256, whether it is a tape (run at both speeds),
// and the name of its first file (the first block's name on a UEF tape, the
// first catalogue or root directory entry of a disc).
#include <cstdint>
#include <string>
#include <vector>

namespace check {

std::string Sha256Hex(const std::vector<uint8_t>& bytes);

// Plain or gzip-compressed bytes, inflated (at most `limit` bytes); the
// bytes as they are when they are not gzip.
std::vector<uint8_t> Inflated(const std::vector<uint8_t>& bytes, size_t limit);

struct MediumInfo {
    bool tape = false;     // a UEF with tape chunks, or a CSW file
    std::string firstFile; // "" when none is found
};

// `name` gives the extension (".uef", ".adf.gz", ...).
MediumInfo InspectMedium(const std::string& name, const std::vector<uint8_t>& bytes);

// The lowercase extension the program takes the name by ("uef" for
// "GAME.UEF.gz"), or "".
std::string MediumExtension(const std::string& name);
bool IsMediumExtension(const std::string& extension);

}  // namespace check
