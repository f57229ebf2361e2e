/*
 * Gives a test a private folder to write, read and list files in, built on mkdtemp and
 * std::filesystem. The path member stays empty when the folder could not be made, so a test checks
 * it before it calls the other methods.
 */
#pragma once
// A fresh folder under the system's temporary directory, removed with
// everything in it when the object goes.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include <algorithm>

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ombrix-test-XXXXXX").string();
        if (char* made = mkdtemp(pattern.data()))
            path = made;
    }
    ~TempDir()
    {
        // A destructor must not throw, so both calls report into ec, which is dropped. The owner's
        // rights come back first because entries can't be removed from a folder that a test has
        // made read-only.
        std::error_code ec;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path, ec);
    }
    // A copy would remove the same folder a second time, while the other object still used it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string operator/(const std::string& name) const { return path + "/" + name; }

    std::string Write(const std::string& name, const std::string& contents) const
    {
        std::string file = *this / name;
        std::ofstream(file, std::ios::binary) << contents;
        return file;
    }

    static std::string Read(const std::string& file)
    {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // Names in the folder, sorted.
    std::string Listing() const
    {
        std::string names;
        std::vector<std::string> all;
        for (const auto& e : std::filesystem::directory_iterator(path))
            all.push_back(e.path().filename().string());
        std::sort(all.begin(), all.end());
        for (const auto& n : all)
            names += n + " ";
        return names;
    }

    std::string path;
};
