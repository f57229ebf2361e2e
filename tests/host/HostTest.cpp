/*
 * Checks LinuxHost and the path, extension and directory-list calls it offers as a Host, mostly
 * against a temporary folder and a changed environment. The helpers turn what the host returns (C
 * strings and linked DirectoryEntry lists) into standard types that compare and print well, and
 * build lists for it to sort. A test sets its variables and files first and then asks the host,
 * since the answers depend on both. The environment, standard error and the folder of the test
 * program belong to the whole process, so tests that change them restore them before they end.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "config/ConfigFile.h"
#include "host/linux/LinuxHost.h"
#include "support/TempDir.h"

namespace {

// A null result becomes the text "<null>", so a refused path shows as a failed comparison and
// stays distinct from an empty result, which is a valid answer for an empty path.
std::string Expand(Host& host, const std::string& path)
{
    OwnedString result(host.ExpandPath(path.c_str()));
    return result ? result.get() : "<null>";
}

// The result has no trailing separator; callers append "/name" themselves. The host must return a
// directory here, as a std::string cannot be built from null.
std::string ProgramDirectory(Host& host)
{
    OwnedString directory(host.ExecutableDirectory());
    return directory.get();
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // Only the pointer to the name is kept, so the name must outlive the object; the callers pass
    // literals.
    ScopedEnv(const char* name, const std::string& value) : name(name)
    {
        // The old value is copied before setenv, which may invalidate the pointer getenv returned.
        if (const char* old = std::getenv(name))
            previous = old;
        setenv(name, value.c_str(), 1);
    }
    // Objects in one scope are destroyed in reverse order, so two of them for the same variable
    // unwind correctly: the later one puts back the earlier one's value, then the earlier one puts
    // back the original.
    ~ScopedEnv()
    {
        if (previous)
            setenv(name, previous->c_str(), 1);
        else
            unsetenv(name);
    }

private:
    const char* name;
    // Empty when the variable was not set at all, which is different from set to "": the first is
    // undone with unsetenv, the second with setenv.
    std::optional<std::string> previous;
};

// Reads the list without taking it over; the caller still has to free it.
std::vector<std::pair<std::string, int>> Names(const DirectoryEntry* list)
{
    std::vector<std::pair<std::string, int>> names;
    for (; list; list = list->next)
        names.emplace_back(list->name, list->isDirectory);
    return names;
}

// Builds a list in the order of `names` by walking them backwards and putting each entry in front.
// Nodes come from new and names from strdup, and FreeDirectoryList has to be able to release both,
// because the tests free these lists through the host.
DirectoryEntry* MakeList(const std::vector<std::pair<std::string, int>>& names)
{
    DirectoryEntry* head = nullptr;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        auto* e = new DirectoryEntry;
        e->name = strdup(it->first.c_str());
        e->isDirectory = it->second;
        e->next = head;
        head = e;
    }
    return head;
}

}  // namespace

// Looks for the test program by its file name, so renaming that executable means changing this
// test too.
TEST(LinuxHost, ProgramDirectoryIsTheFolderOfTheRunningProgram)
{
    LinuxHost host;
    std::string directory = ProgramDirectory(host);
    EXPECT_TRUE(std::filesystem::exists(directory + "/ombrix_tests")) << directory;
    EXPECT_EQ(host.PathSeparator(), '/');
    EXPECT_EQ(host.MaxPathLength(), PATH_MAX);
}

TEST(Host, ExpandPathReplacesVariableComponents)
{
    LinuxHost host;
    const std::string exe = ProgramDirectory(host);
    host.SetPathVariable("%GFXPATH%", "/g");
    // Setting a name the host does not know has no effect: "%OTHER%/a" is expected back unchanged
    // below.
    host.SetPathVariable("%OTHER%", "/ignored");
    // A variable counts only as a whole path component in its exact spelling, so "%rompath%/a" and
    // "%ROMPATH%x/a" stay as they are. Separators are kept too: "a//b" does not become "a/b".
    const std::pair<std::string, std::string> cases[] = {
        {"%ROMPATH%/basic.rom", exe + "/basic.rom"},  // unset: the program's folder
        {"%GFXPATH%/x.png", "/g/x.png"},
        {"%HOMEPATH%/ombrix.cfg", exe + "/ombrix.cfg"},
        {"%EXECPATH%", exe},
        {"%rompath%/a", "%rompath%/a"},  // compared exactly
        {"%ROMPATH%x/a", "%ROMPATH%x/a"},
        {"%OTHER%/a", "%OTHER%/a"},
        {"roms/os.rom", "roms/os.rom"},
        {"/x", "/x"},
        {"a//b", "a//b"},
        {"", ""},
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ(Expand(host, path), expected) << path;

    host.SetPathVariable("%ROMPATH%", "/r");
    EXPECT_EQ(Expand(host, "%ROMPATH%/basic.rom"), "/r/basic.rom");
    // Null removes the setting, and the default, the program's folder, applies again.
    host.SetPathVariable("%ROMPATH%", nullptr);
    EXPECT_EQ(Expand(host, "%ROMPATH%/basic.rom"), exe + "/basic.rom");
    EXPECT_EQ(host.ExpandPath(nullptr), nullptr);
}

TEST(Host, ExpandPathRefusesResultsLongerThanThePathLimit)
{
    LinuxHost host;
    const size_t limit = static_cast<size_t>(host.MaxPathLength());  // including the terminator
    // With 4000 characters in the variable, a short path can grow past the limit, so the length
    // that counts is the one after expansion.
    host.SetPathVariable("%ROMPATH%", std::string(4000, 'r').c_str());
    // The longest result that fits has limit - 1 characters. "%ROMPATH%/" with limit - 4002
    // letters expands to 4000 + 1 + limit - 4002 = limit - 1 and fits; one letter more gives limit
    // and is refused. The last case shows that later components are expanded as well: 4000 + 1 +
    // 4000 = 8001 characters, too many for a PATH_MAX of 4096.
    const std::pair<std::string, bool> cases[] = {
        {std::string(limit - 1, 'a'), true},
        {std::string(limit, 'a'), false},
        {std::string(limit - 2, 'a') + "/", true},
        {std::string(limit - 1, 'a') + "/", false},
        {std::string(10 * limit, 'a'), false},
        {"%ROMPATH%/" + std::string(limit - 4002, 'b'), true},
        {"%ROMPATH%/" + std::string(limit - 4001, 'b'), false},
        {"%ROMPATH%/%ROMPATH%", false},
    };
    for (const auto& [path, fits] : cases) {
        // Traces the length instead of the path, which can be tens of thousands of characters
        // long.
        SCOPED_TRACE(path.size());
        OwnedString result(host.ExpandPath(path.c_str()));
        EXPECT_EQ(result != nullptr, fits);
        if (result) {
            EXPECT_LT(std::strlen(result.get()), limit);
        }
    }
}

TEST(Host, HasExtension)
{
    LinuxHost host;
    // A pattern is compared, ignoring case, with what follows a dot. One that ends in \x07 lets
    // the name go on after it, so "game.uefx" and "game.uef.bak" match; one without it must reach
    // the end of the name, so "disc.adl.old" fails. "a.adl.adl" still matches through its second
    // dot, and "uef" fails for want of a dot. The pattern "\x07" alone accepts whatever follows a
    // dot, even nothing. Each list ends with a null pointer.
    const char* const uef[] = {"uef\x07", nullptr};
    const char* const adf[] = {"adf\x07", nullptr};
    const char* const adl[] = {"adl", "dsd", nullptr};
    const char* const disc[] = {"ssd\x07", "dsd\x07", "img\x07", "adf\x07", "adl\x07", "adm\x07", nullptr};
    const char* const any[] = {"\x07", nullptr};
    const struct {
        const char* path;
        const char* const* patterns;
        bool expected;
    } cases[] = {
        {"game.UEF", uef, true},
        {"game.uef.bak", uef, true},
        {"game.uefx", uef, true},
        {"game.ue", uef, false},
        {"uef", uef, false},
        {"my.game.uef", uef, true},
        {"ARCHIVE.ADF", adf, true},
        {"adf", adf, false},
        {"disc.adl", adl, true},
        {"disc.DSD", adl, true},
        {"disc.adl.old", adl, false},
        {"a.adl.adl", adl, true},
        {"x.adlx", adl, false},
        {"GAME.IMG", disc, true},
        {"game.txt", disc, false},
        {"x.", uef, false},
        {"x.", any, true},
        {"", uef, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host.HasExtension(c.path, c.patterns), c.expected) << c.path;
    EXPECT_FALSE(host.HasExtension(nullptr, uef));
}

TEST(Host, SortDirectoryListPutsFoldersFirstAndIgnoresCase)
{
    LinuxHost host;
    // Sorting takes the list over and may return another entry as its head, so only the returned
    // pointer is used and freed.
    DirectoryEntry* list = host.SortDirectoryList(
        MakeList({{"alpha", 0}, {"Zeta", 1}, {"Gamma", 0}, {"beta", 0}, {"docs", 1}, {"ab", 0}, {"AB", 0}}));
    // "ab" and "AB" differ only in case, and the expected order is the one they were given in.
    std::vector<std::pair<std::string, int>> expected = {
        {"docs", 1}, {"Zeta", 1}, {"ab", 0}, {"AB", 0}, {"alpha", 0}, {"beta", 0}, {"Gamma", 0}};
    EXPECT_EQ(Names(list), expected);
    host.FreeDirectoryList(list);
    EXPECT_EQ(host.SortDirectoryList(nullptr), nullptr);
}

TEST(Host, SortDirectoryListHandlesLongOrderedLists)
{
    // Already sorted and reverse-sorted input are the quicksort's worst cases.
    LinuxHost host;
    for (bool reverse : {false, true}) {
        std::vector<std::pair<std::string, int>> names;
        for (int i = 0; i < 3000; ++i) {
            char name[16];
            // Zero padding makes text order equal number order, and the single lower-case letter
            // lets the case-sensitive std::is_sorted below judge a sort that ignores case. The
            // reversed run counts from 3000 down to 1.
            std::snprintf(name, sizeof name, "f%06d", reverse ? 3000 - i : i);
            names.emplace_back(name, 0);
        }
        DirectoryEntry* list = host.SortDirectoryList(MakeList(names));
        auto sorted = Names(list);
        // Catches entries lost or repeated while relinking, which a check of the order alone would
        // miss.
        ASSERT_EQ(sorted.size(), names.size());
        EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
        host.FreeDirectoryList(list);
    }
}

TEST(LinuxHost, ListDirectoryLeavesOutHiddenEntriesUnlessAsked)
{
    TempDir dir;
    dir.Write("b.txt", "");
    dir.Write("A.txt", "");
    dir.Write(".hidden", "");
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_directory(dir / ".config");
    LinuxHost host;
    DirectoryEntry* list = host.ListDirectory(dir.path.c_str());
    std::vector<std::pair<std::string, int>> expected = {{"sub", 1}, {"A.txt", 0}, {"b.txt", 0}};
    EXPECT_EQ(Names(list), expected);
    host.FreeDirectoryList(list);
    list = host.ListDirectory(dir.path.c_str(), true);
    // Folders still come first when hidden entries are listed, so ".config" precedes "sub" and
    // ".hidden" follows both. The entries "." and ".." are absent even then.
    expected = {{".config", 1}, {"sub", 1}, {".hidden", 0}, {"A.txt", 0}, {"b.txt", 0}};
    EXPECT_EQ(Names(list), expected);
    host.FreeDirectoryList(list);

    EXPECT_EQ(host.ListDirectory((dir / "missing").c_str()), nullptr);

    // The root's path already ends in the separator, and its entries must still be told apart as
    // folders and files.
    DirectoryEntry* root = host.ListDirectory("/");
    auto names = Names(root);
    EXPECT_NE(std::find(names.begin(), names.end(), std::make_pair(std::string("tmp"), 1)), names.end());
    for (const auto& [name, isDirectory] : names)
        EXPECT_NE(name[0], '.');
    host.FreeDirectoryList(root);
}

TEST(LinuxHost, StatFile)
{
    TempDir dir;
    std::string path = dir.Write("f.bin", std::string(1234, 'x'));
    LinuxHost host;
    FileInfo info;
    EXPECT_EQ(host.StatFile(info, path.c_str()), &info);
    EXPECT_EQ(info.size, 1234u);
    EXPECT_EQ(info.readOnly, 0);
    ::chmod(path.c_str(), 0444);
    host.StatFile(info, path.c_str());
    EXPECT_EQ(info.readOnly, 1);
    host.StatFile(info, (dir / "missing").c_str());
    // The same `info` is used again on purpose: the size of 1234 from the earlier call must be
    // overwritten with 0, and a missing file counts as read-only.
    EXPECT_EQ(info.size, 0u);
    EXPECT_EQ(info.readOnly, 1);
}

TEST(LinuxHost, FatalMessageGoesToStandardErrorUnderTheCaption)
{
    TempDir dir;
    std::string captured = dir / "stderr.txt";
    // Points descriptor 2 at a file while `call` runs, then puts the saved descriptor back.
    // Flushing before each switch keeps buffered text from landing in the wrong place. The host is
    // created after the switch, so output from its constructor would be captured too.
    auto capture = [&](const std::function<void(LinuxHost&)>& call) {
        std::fflush(stderr);
        int saved = ::dup(2);
        FILE* file = std::fopen(captured.c_str(), "w");
        ::dup2(::fileno(file), 2);
        LinuxHost host;
        call(host);
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        std::fclose(file);
        return TempDir::Read(captured);
    };
    EXPECT_EQ(capture([](LinuxHost& h) { h.FatalMessage("Unable to load %s ROM\n", "OS"); }),
              "Ombrix: Fatal Error\nUnable to load OS ROM\n");
    std::string longText(2000, 'z');
    // A message of 2000 characters is cut to 511. The output ends in one newline whether the
    // message brings its own, as the first one does, or not.
    EXPECT_EQ(capture([&](LinuxHost& h) { h.FatalMessage("%s", longText.c_str()); }),
              "Ombrix: Fatal Error\n" + std::string(511, 'z') + "\n");
}

TEST(LinuxHost, RomFolderRule)
{
    TempDir dir;
    // Keeps ROMs in the real user's data folder from changing the outcome.
    ScopedEnv data("XDG_DATA_HOME", dir / "data");
    std::string user = dir / "data/ombrix/roms";
    std::string empty = dir.Write("empty.cfg", "");
    std::string withKey = dir.Write("key.cfg", "ROMPath = %HOMEPATH%/mine\n");
    // Uses a new host for each call, so no path variable carries over from the case before. The
    // option is set after the settings are read, as a later SetPathVariable replaces the value
    // from the configuration.
    auto romPath = [](const std::string& configPath, const char* option) {
        LinuxHost host;
        ConfigFile config(configPath.c_str(), host);
        host.ReadPathSettings(config);
        if (option)
            host.SetPathVariable("%ROMPATH%", option);
        return Expand(host, "%ROMPATH%/os.rom");
    };
    LinuxHost probe;
    const std::string exe = ProgramDirectory(probe);

    // No user folder with an OS image: the roms folder beside the program.
    EXPECT_EQ(romPath(empty, nullptr), exe + "/roms/os.rom");
    std::filesystem::create_directories(user);
    // An empty user folder changes nothing; it is chosen only once it holds os.rom.
    EXPECT_EQ(romPath(empty, nullptr), exe + "/roms/os.rom");
    dir.Write("data/ombrix/roms/os.rom", "");
    EXPECT_EQ(romPath(empty, nullptr), user + "/os.rom");
    // The key, and then the option, override the rule.
    EXPECT_EQ(romPath(withKey, nullptr), exe + "/mine/os.rom");
    EXPECT_EQ(romPath(withKey, "/opt/roms"), "/opt/roms/os.rom");
}

TEST(LinuxHost, ConfigurationFileLocation)
{
    TempDir dir;
    ScopedEnv config("XDG_CONFIG_HOME", dir / "config");
    LinuxHost host;
    // The test writes and later deletes this file in the program's real folder, so it is skipped
    // when one is already there.
    std::string beside = ProgramDirectory(host) + "/ombrix.cfg";
    if (std::filesystem::exists(beside))
        GTEST_SKIP() << beside << " exists";

    // The user's file, created empty (with its folder) so settings persist.
    std::string user = dir / "config/ombrix/ombrix.cfg";
    {
        std::unique_ptr<ConfigFile> store(host.OpenConfig(Host::CONFIG_PATH));
        EXPECT_EQ(store->Path(), user);
        store->SetInt("Volume", 9);
    }
    // Read after the store is destroyed, so the setting must have reached the disk by then.
    EXPECT_EQ(TempDir::Read(user), "Volume = 9\n");

    // A file beside the program makes a portable install.
    std::ofstream(beside) << "Volume = 3\n";
    {
        std::unique_ptr<ConfigFile> store(host.OpenConfig(Host::CONFIG_PATH));
        // The user's file with Volume = 9 still exists, so both the path and the value 3 show that
        // the file beside the program wins.
        EXPECT_EQ(store->Path(), beside);
        EXPECT_EQ(store->GetInt("Volume", 0), 3);
    }
    // Left behind, the file would make later runs skip this test and would override the user's
    // file for programs in this folder.
    std::filesystem::remove(beside);

    // Any other path is used as given.
    std::unique_ptr<ConfigFile> other(host.OpenConfig((dir / "none.cfg").c_str()));
    // A named file that does not exist gives a configuration without a store, while the user's own
    // file above was created.
    EXPECT_FALSE(other->HasStore());
}

TEST(LinuxHost, UserFoldersWithoutHomeAreTheAccountsNotTheWorkingFolder)
{
    // A relative XDG path and an empty one both count as unset, and so does an empty HOME, which
    // leaves the account's home directory from the password database.
    ScopedEnv config("XDG_CONFIG_HOME", "relative/ignored");
    ScopedEnv data("XDG_DATA_HOME", "");
    ScopedEnv home("HOME", "");
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(LinuxHost::UserConfigPath(), std::string(account->pw_dir) + "/.config/ombrix/ombrix.cfg");
    EXPECT_EQ(LinuxHost::UserRomFolder(), std::string(account->pw_dir) + "/.local/share/ombrix/roms");
}

TEST(LinuxHost, PicturesFolderRule)
{
    TempDir dir;
    ScopedEnv home("HOME", dir / "home");
    ScopedEnv config("XDG_CONFIG_HOME", dir / "config");
    // An empty value counts as not named, and this also hides a value from the real session.
    ScopedEnv pictures("XDG_PICTURES_DIR", "");
    // One host serves the whole test, so the folder has to be worked out again at each call for
    // the changes below to show.
    LinuxHost host;
    std::filesystem::create_directories(dir / "home");
    std::filesystem::create_directories(dir / "config");

    // Nothing named: ~/Pictures, made when missing.
    EXPECT_EQ(host.PicturesFolder(), dir / "home/Pictures");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "home/Pictures"));
    // user-dirs.dirs names it, with $HOME; a folder that does not exist is passed over.
    dir.Write("config/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                       "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    // Bilder is not created just because it is named; the default folder is used until it exists.
    EXPECT_EQ(host.PicturesFolder(), dir / "home/Pictures");
    std::filesystem::create_directories(dir / "home/Bilder");
    EXPECT_EQ(host.PicturesFolder(), dir / "home/Bilder");
    // The environment overrides the file.
    std::filesystem::create_directories(dir / "shots");
    {
        ScopedEnv named("XDG_PICTURES_DIR", dir / "shots");
        EXPECT_EQ(host.PicturesFolder(), dir / "shots");
    }
    // No folder can be made: the working folder.
    std::filesystem::remove(dir / "config/user-dirs.dirs");
    // Directories cannot be created under /proc, not even by root, so making the default folder
    // fails.
    ScopedEnv nowhere("HOME", "/proc/no-such-home");
    EXPECT_EQ(host.PicturesFolder(), ".");
}

TEST(LinuxHost, QuickSavesLiveInTheUsersDataFolder)
{
    ScopedEnv data("XDG_DATA_HOME", "/somewhere/data");
    LinuxHost host;
    // The data folder does not exist here, so the path must be given without depending on it.
    EXPECT_EQ(host.StatesFolder(), "/somewhere/data/ombrix/states");
}

// A LinuxHost that believes it is the program at `program`.
class PlacedHost final : public LinuxHost {
public:
    explicit PlacedHost(const std::string& program)
    {
        // The base class holds this path as a malloc'ed string, so the old one is released with
        // free and the new one comes from strdup.
        std::free(programPath);
        programPath = strdup(program.c_str());
    }
};

TEST(LinuxHost, AnInstalledProgramFindsItsRomsAndDocumentsUnderItsPrefix)
{
    TempDir dir;
    ScopedEnv data("XDG_DATA_HOME", dir / "data");  // no user ROMs
    std::string empty = dir.Write("empty.cfg", "");
    // Takes the host by reference, so the same object can then be asked for documents.
    auto romFolder = [&](PlacedHost& host) {
        ConfigFile config(empty.c_str(), host);
        host.ReadPathSettings(config);
        return Expand(host, "%ROMPATH%");
    };

    // PREFIX/bin/ombrix with PREFIX/share/ombrix and PREFIX/share/doc/ombrix.
    std::filesystem::create_directories(dir / "usr/bin");
    std::filesystem::create_directories(dir / "usr/share/ombrix/roms");
    dir.Write("usr/share/doc/ombrix/Readme.txt", "guide");
    // No program file exists at this path; its location alone decides what is found.
    PlacedHost installed(dir / "usr/bin/ombrix");
    EXPECT_EQ(romFolder(installed), dir / "usr/share/ombrix/roms");
    EXPECT_EQ(installed.DocumentPath("Readme.txt"), dir / "usr/share/doc/ombrix/Readme.txt");
    // A document not installed: where it would be, for the message.
    EXPECT_EQ(installed.DocumentPath("technotes.html"), dir / "usr/share/doc/ombrix/technotes.html");

    // A build (or a portable copy): what lies beside the program wins, also
    // in a folder named bin.
    std::filesystem::create_directories(dir / "build/roms");
    dir.Write("build/Readme.txt", "guide");
    PlacedHost built(dir / "build/ombrix");
    EXPECT_EQ(romFolder(built), dir / "build/roms");
    EXPECT_EQ(built.DocumentPath("Readme.txt"), dir / "build/Readme.txt");
    dir.Write("usr/bin/Readme.txt", "guide");
    // The copy under share/doc is still there and the host is the one asked before, so the
    // document is looked up at each call and the one beside the program comes first.
    EXPECT_EQ(installed.DocumentPath("Readme.txt"), dir / "usr/bin/Readme.txt");
}
