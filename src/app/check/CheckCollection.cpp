/*
 * Turns the paths of a check run into a sorted list of media and reads their bytes. Collect hands
 * each path to AddPath, which sorts out folders, zip files, manifests and plain files; AddPath and
 * AddManifest call each other, with a depth count to end the recursion. A path that cannot be used
 * still becomes a Medium, with its problem filled in, so that it shows up in the results instead
 * of vanishing. Shard then picks a share of the list, and ReadMedium fetches one entry.
 */
#include "app/check/CheckCollection.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>

#include "app/check/CheckMedia.h"
#include "host/ZipFiles.h"

namespace check {

namespace fs = std::filesystem;

namespace {

bool IsManifest(const std::string& path)
{
    // Suffixes must be given in lower case, since only the path's side is lowered: "LIST.TXT"
    // matches ".txt". The cast keeps bytes above 127 from reaching tolower as negative numbers.
    auto ends = [&](const char* suffix) {
        const size_t n = std::strlen(suffix);
        if (path.size() < n)
            return false;
        for (size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(path[path.size() - n + i])) != suffix[i])
                return false;
        return true;
    };
    return ends(".txt") || ends(".lst") || ends(".list");
}

bool IsZip(const std::string& path) { return MediumExtension(path) == "zip"; }

void AddZip(const std::string& path, std::vector<Medium>& out)
{
    std::vector<std::string> names;
    std::string error;
    // A zip that cannot be listed becomes one entry under its own name, carrying the reason. One
    // that lists well but holds no tape or disc adds nothing.
    if (!zipfiles::List(path, names, error)) {
        out.push_back({path, path, "", error});
        return;
    }
    for (const std::string& name : names)
        if (IsMediumExtension(MediumExtension(name)))
            out.push_back({path + "!" + name, path, name, ""});
}

void AddPath(const std::string& path, const fs::path& base, std::vector<Medium>& out, int depth);

void AddManifest(std::istream& in, const fs::path& folder, std::vector<Medium>& out, int depth)
{
    std::string line;
    while (std::getline(in, line)) {
        // Manifests with CR LF line ends would otherwise name files ending in a carriage return.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        AddPath(line, folder, out, depth + 1);
    }
}

void AddPath(const std::string& given, const fs::path& base, std::vector<Medium>& out, int depth)
{
    // A manifest naming itself (or a ring of them) stops here.
    if (depth > 8) {
        // Paths from the caller have depth 0 and each manifest adds 1, so the lines of a manifest
        // at depth 8 are refused.
        out.push_back({given, given, "", "manifests nest too deep"});
        return;
    }
    if (given == "-") {
        AddManifest(std::cin, fs::path("."), out, depth);
        return;
    }
    const fs::path p = fs::path(given).is_absolute() || base.empty() ? fs::path(given) : base / given;
    // The normal form makes "a/../b.uef" and "b.uef" one path, which lets Collect drop the
    // duplicate.
    const std::string path = p.lexically_normal().string();
    std::error_code ec;
    const fs::file_status status = fs::status(p, ec);
    if (ec || !fs::exists(status)) {
        out.push_back({p.string(), p.string(), "", "no such file or folder"});
        return;
    }
    if (fs::is_directory(status)) {
        std::vector<std::string> found;
        // Manifests met inside a folder are not followed. If the walk fails half way, what was
        // found up to then is still added, next to an entry for the folder's error.
        for (auto it = fs::recursive_directory_iterator(p, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_regular_file(ec))
                continue;
            const std::string name = it->path().lexically_normal().string();
            const std::string e = MediumExtension(name);
            if (IsMediumExtension(e) || e == "zip")
                found.push_back(name);
        }
        if (ec)
            out.push_back({path, path, "", "the folder cannot be read through: " + ec.message()});
        for (const std::string& name : found) {
            if (IsZip(name))
                AddZip(name, out);
            else
                out.push_back({name, name, "", ""});
        }
        return;
    }
    if (!fs::is_regular_file(status)) {
        out.push_back({path, path, "", "not a regular file"});
        return;
    }
    if (IsZip(path)) {
        AddZip(path, out);
    } else if (IsManifest(path)) {
        std::ifstream in(p);
        if (!in)
            out.push_back({path, path, "", std::string("the manifest cannot be read: ") + std::strerror(errno)});
        else
            AddManifest(in, p.parent_path(), out, depth);
    } else {
        out.push_back({path, path, "", ""});
    }
}

}  // namespace

std::vector<Medium> Collect(const std::vector<std::string>& paths)
{
    std::vector<Medium> media;
    for (const std::string& path : paths)
        AddPath(path, fs::path(), media, 0);
    // Duplicates must be neighbours for unique to drop them, and the stable order keeps the one
    // given first.
    std::stable_sort(media.begin(), media.end(), [](const Medium& a, const Medium& b) { return a.path < b.path; });
    media.erase(std::unique(media.begin(), media.end(), [](const Medium& a, const Medium& b) { return a.path == b.path; }),
                media.end());
    return media;
}

bool ReadMedium(const Medium& medium, std::vector<uint8_t>& bytes, size_t limit, std::string& error)
{
    bytes.clear();
    if (medium.member.empty()) {
        std::ifstream in(medium.file, std::ios::binary);
        if (!in) {
            error = std::string("cannot be read: ") + std::strerror(errno);
            return false;
        }
        char buffer[65536];
        // The last block is usually short: read fails there but gcount is above zero. A file of
        // 70000 bytes comes as 65536, then 4464, then 0, which ends the loop.
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
            bytes.insert(bytes.end(), buffer, buffer + in.gcount());
            if (bytes.size() > limit) {
                error = "larger than " + std::to_string(limit >> 20) + " MB";
                return false;
            }
        }
        return true;
    }
    return zipfiles::ReadMember(medium.file, medium.member, limit, bytes, error);
}

std::vector<Medium> Shard(const std::vector<Medium>& media, int k, int n)
{
    std::vector<Medium> out;
    // K counts from 1 and must not be 0. With K/N = 2/3 and seven media, i is 1 and 4, the second
    // and fifth.
    for (size_t i = size_t(k - 1); i < media.size(); i += size_t(n))
        out.push_back(media[i]);
    return out;
}

}  // namespace check
