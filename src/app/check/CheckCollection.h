#pragma once
// The media a check run covers, from the paths it was given: files (taken
// whatever their name), folders (searched recursively for the names of
// tapes and discs, and .zip files), .zip files (their tape and disc
// members), and manifests (a name ending in .txt, .lst or .list, or "-" for
// standard input: one path per line, relative to the manifest's folder;
// blank lines and lines starting with '#' are skipped). Sorted by path,
// each path once.
#include <cstdint>
#include <string>
#include <vector>

namespace check {

struct Medium {
    std::string path;    // as reported: "dir/game.uef", "games.zip!tapes/one.uef"
    std::string file;    // on disk (the zip for a member)
    std::string member;  // inside the zip, "" for a plain file
    std::string problem; // why it cannot be checked ("no such file"), "" when it can
};

std::vector<Medium> Collect(const std::vector<std::string>& paths);

// The medium's bytes (a zip member's inflated); false with the reason.
// At most `limit` bytes are read.
bool ReadMedium(const Medium& medium, std::vector<uint8_t>& bytes, size_t limit, std::string& error);

// `--shard K/N` (K from 1): every N-th medium from the K-th.
std::vector<Medium> Shard(const std::vector<Medium>& media, int k, int n);

}  // namespace check
