/*
 * Looks into zip archives through libzip and sorts out which of their names can be opened as
 * media. List and ReadMember each open the archive, copy out what is wanted and close it again, so
 * no state passes between calls. The other functions work on names alone: SplitMemberPath relies
 * on IsZipName to find where the archive's path ends, and MediaNames filters a list such as the
 * one List fills.
 */
#include "host/ZipFiles.h"

#include <zip.h>

#include <cctype>
#include <cstring>

namespace zipfiles {

bool IsZipName(const std::string& path)
{
    if (path.size() < 4)
        return false;
    std::string end = path.substr(path.size() - 4);
    // The cast matters: std::tolower is undefined for negative values, which a plain char outside
    // ASCII can have.
    for (char& c : end)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return end == ".zip";
}

bool List(const std::string& zip, std::vector<std::string>& names, std::string& error)
{
    int code = 0;
    zip_t* archive = zip_open(zip.c_str(), ZIP_RDONLY, &code);
    if (!archive) {
        zip_error_t why;
        zip_error_init_with_code(&why, code);
        error = std::string("not a readable zip file: ") + zip_error_strerror(&why);
        zip_error_fini(&why);
        return false;
    }
    // Cleared only once the archive is open, so a failed call leaves the caller's list as it was.
    names.clear();
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive, zip_uint64_t(i), 0);
        // Zip archives mark a folder by a trailing slash. The test for an empty name comes first,
        // since the index would otherwise fall before the string.
        if (name && *name && name[std::strlen(name) - 1] != '/')
            names.push_back(name);
    }
    zip_close(archive);
    return true;
}

bool ReadMember(const std::string& zip, const std::string& member, size_t limit, std::vector<uint8_t>& bytes,
                std::string& error)
{
    bytes.clear();
    int code = 0;
    zip_t* archive = zip_open(zip.c_str(), ZIP_RDONLY, &code);
    if (!archive) {
        error = "the zip file cannot be opened";
        return false;
    }
    bool ok = false;
    zip_file_t* file = zip_fopen(archive, member.c_str(), 0);
    if (!file) {
        error = std::string("cannot be read from the zip file: ") + zip_strerror(archive);
    } else {
        // Read in steps, never asking for more than one byte past the limit.
        char buffer[65536];
        zip_int64_t n = 0;
        ok = true;
        for (;;) {
            // The extra byte tells a member that just fits from one that is too large. With a
            // limit of 100, a 150-byte member yields 101 bytes and is refused, while one of
            // exactly 100 reaches its end normally.
            const size_t room = limit - bytes.size() + 1;
            n = zip_fread(file, buffer, room < sizeof buffer ? room : sizeof buffer);
            if (n <= 0)
                break;
            bytes.insert(bytes.end(), buffer, buffer + n);
            if (bytes.size() > limit) {
                error = "larger than " + std::to_string(limit >> 20) + " MB";
                ok = false;
                break;
            }
        }
        if (ok && n < 0) {
            // The message is copied before the file is closed, as its text belongs to the file
            // handle.
            error = std::string("cannot be inflated: ") + zip_file_strerror(file);
            ok = false;
        }
        zip_fclose(file);
    }
    zip_close(archive);
    if (!ok)
        bytes.clear();
    return ok;
}

std::vector<std::string> MediaNames(const std::vector<std::string>& names)
{
    static const char* const known[] = {".uef", ".csw", ".ssd", ".dsd", ".adf", ".adl", ".adm", ".img"};
    std::vector<std::string> media;
    for (const std::string& name : names) {
        std::string lower;
        for (char c : name)
            lower += char(std::tolower(static_cast<unsigned char>(c)));
        // Removing ".gz" from the lowered copy lets "Tape.UEF.gz" match ".uef"; the name handed
        // back keeps its original spelling.
        if (lower.size() > 3 && lower.compare(lower.size() - 3, 3, ".gz") == 0)
            lower.resize(lower.size() - 3);
        for (const char* k : known) {
            const size_t n = std::strlen(k);
            if (lower.size() > n && lower.compare(lower.size() - n, n, k) == 0) {
                media.push_back(name);
                break;
            }
        }
    }
    return media;
}

bool SplitMemberPath(const std::string& path, std::string& zip, std::string& member)
{
    // The first "!" after a name ending in .zip.
    for (size_t at = path.find(MEMBER_SEPARATOR); at != std::string::npos;
         at = path.find(MEMBER_SEPARATOR, at + 1)) {
        // In "a!b.zip!c.uef" the first separator follows "a", which is no zip name, so the split
        // falls at the second. "games.zip!" has an empty member and is not split.
        if (IsZipName(path.substr(0, at)) && at + 1 < path.size()) {
            zip = path.substr(0, at);
            member = path.substr(at + 1);
            return true;
        }
    }
    return false;
}

}  // namespace zipfiles
