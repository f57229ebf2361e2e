/*
 * Runs ConfigFile on real files in a temporary folder and compares what it reads, and the bytes it
 * leaves on disk, with tables of expected results. The constructor loads the file, the getters and
 * setters work on what was loaded, and the destructor writes changes back. The write-back tests
 * therefore keep the ConfigFile in an inner block and look at the file only after that block has
 * closed. The later tests cover a file that is absent, linked, too big, edited meanwhile or
 * impossible to write.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <optional>

#include "config/ConfigFile.h"
#include "host/Host.h"
#include "host/linux/LinuxHost.h"
#include "support/TempDir.h"

namespace {

// A null default makes GetString return null when no string value is found, so a missing value
// comes out as nullopt and stays distinct from an empty string.
std::optional<std::string> StringOf(ConfigFile& config, const char* key)
{
    OwnedString value(config.GetString(key, nullptr));
    if (!value)
        return std::nullopt;
    // The text is copied here because the OwnedString releases its buffer on return.
    return std::string(value.get());
}

// How one line of a file reads.
struct LineCase {
    const char* line;
    // May differ from the line in case: "VOLUME = 7" is found as "volume".
    const char* key;
    // CONFIG_NONE marks a line that none of the three getters finds.
    ConfigType type;
    int32_t value;         // integers, and booleans as 0/1
    // Must not be null in a CONFIG_STRING row, as the test builds a std::string from it.
    const char* string;    // strings
};

// Integers follow C prefixes: 0x80 is 128 and 010 is octal 8, while 08 is not valid octal and
// stays a string. Numbers out of range stop at the int32_t limits. A # starts a comment only after
// white space, so "tape#1.uef" is kept whole but "12 # loud" gives 12. A key ends at its first
// white space, which makes "Vol ume" the key "Vol".
const LineCase LINE_CASES[] = {
    {"Volume=200", "Volume", CONFIG_INT, 200, nullptr},
    {"  Autoload = YES  ", "Autoload", CONFIG_BOOL, 1, nullptr},
    {"Autoload = off", "Autoload", CONFIG_BOOL, 0, nullptr},
    {"Autoload\t=\tOn", "Autoload", CONFIG_BOOL, 1, nullptr},
    {"Plus1 = 1", "Plus1", CONFIG_INT, 1, nullptr},
    {"Load = C:\\tapes\\game.uef", "Load", CONFIG_STRING, 0, "C:\\tapes\\game.uef"},
    {"Volume = 0x80", "Volume", CONFIG_INT, 128, nullptr},
    {"Volume = 010", "Volume", CONFIG_INT, 8, nullptr},
    {"Volume = -12", "Volume", CONFIG_INT, -12, nullptr},
    {"Volume = +7", "Volume", CONFIG_INT, 7, nullptr},
    {"Volume = 99999999999", "Volume", CONFIG_INT, INT32_MAX, nullptr},
    {"Volume = -99999999999", "Volume", CONFIG_INT, INT32_MIN, nullptr},
    {"Volume = 999999999999999999999999", "Volume", CONFIG_INT, INT32_MAX, nullptr},
    {"Volume = 08", "Volume", CONFIG_STRING, 0, "08"},
    {"Volume = 0x", "Volume", CONFIG_STRING, 0, "0x"},
    {"Volume = 0b101", "Volume", CONFIG_STRING, 0, "0b101"},
    {"Volume = 12 # loud", "Volume", CONFIG_INT, 12, nullptr},
    {"Volume = 12\t# loud", "Volume", CONFIG_INT, 12, nullptr},
    {"Load = tape#1.uef", "Load", CONFIG_STRING, 0, "tape#1.uef"},
    {"Load = # nothing", "Load", CONFIG_NONE, 0, nullptr},
    {"Name = yes please ", "Name", CONFIG_STRING, 0, "yes please"},
    {"Path=a=b", "Path", CONFIG_STRING, 0, "a=b"},
    {"Vol ume = 3", "Vol", CONFIG_INT, 3, nullptr},
    {"VOLUME = 7", "volume", CONFIG_INT, 7, nullptr},
    {"Crlf = 5\r", "Crlf", CONFIG_INT, 5, nullptr},
    {"Volume =", "Volume", CONFIG_NONE, 0, nullptr},
    {"# Volume = 3", "Volume", CONFIG_NONE, 0, nullptr},
    {"Volume 3", "Volume", CONFIG_NONE, 0, nullptr},
};

}  // namespace

// Each line gets a file of its own and is looked up through all three getters, so a value that
// also answered to a second type would fail.
TEST(ConfigFile, ValuesAreTypedByTheirText)
{
    TempDir dir;
    for (const LineCase& c : LINE_CASES) {
        SCOPED_TRACE(c.line);
        ConfigFile config(dir.Write("t.cfg", std::string(c.line) + "\n").c_str());
        ASSERT_TRUE(config.HasStore());
        // Only a lookup of the line's own type finds it.
        EXPECT_EQ(config.GetInt(c.key, -999), c.type == CONFIG_INT ? c.value : -999);
        // Asking with both defaults tells a stored boolean from a missing one: "Autoload = off"
        // gives false twice, while the integer in "Plus1 = 1" gives back each default in turn.
        EXPECT_EQ(config.GetBool(c.key, false), c.type == CONFIG_BOOL && c.value);
        EXPECT_EQ(config.GetBool(c.key, true), c.type != CONFIG_BOOL || c.value);
        auto string = StringOf(config, c.key);
        if (c.type == CONFIG_STRING)
            EXPECT_EQ(string, std::string(c.string));
        else
            EXPECT_EQ(string, std::nullopt);
    }
}

// The caller owns what GetString returns, even when it is the default. Handing back the literal
// itself would make OwnedString release memory that was never allocated.
TEST(ConfigFile, GetStringReturnsACopyOfTheDefault)
{
    TempDir dir;
    ConfigFile config(dir.Write("t.cfg", "").c_str());
    EXPECT_EQ(StringOf(config, "Load"), std::nullopt);
    OwnedString value(config.GetString("Load", "fallback"));
    EXPECT_STREQ(value.get(), "fallback");
}

// Getters skip lines whose type does not fit, so GetInt passes over "str" and returns 2. Setters
// go by the key alone: SetInt overwrites the first line although it held a string, and the other
// two lines stay.
TEST(ConfigFile, TwoLinesWithOneKeyUseTheFirstOfFittingType)
{
    TempDir dir;
    std::string path = dir.Write("t.cfg", "x = str\nx = 2\nx = 3\n");
    {
        ConfigFile config(path.c_str());
        EXPECT_EQ(config.GetInt("x", 0), 2);
        EXPECT_EQ(StringOf(config, "x"), "str");
        config.SetInt("x", 9);  // the first line of any type is replaced
    }
    EXPECT_EQ(TempDir::Read(path), "x = 9\nx = 2\nx = 3\n");
}

// Writing back: every line as it was but for the values set, new keys at the
// end.
struct WriteCase {
    const char* name;
    const char* before;
    // Runs while the file is loaded; some rows read as well as set, or make checks of their own.
    std::function<void(ConfigFile&)> change;
    // The whole file expected once the ConfigFile has been destroyed.
    const char* after;
};

TEST(ConfigFile, WriteBackKeepsEveryLineAndTheLayoutOfTheValuesSet)
{
    // Setting a value replaces only the value's text. The spacing around it, a trailing comment
    // and the spelling of the key remain, so "Volume=200" becomes "Volume=100" without gaining
    // spaces. Only a line added for a new key, or made from one without '=', gets the "Key =
    // value" layout.
    const WriteCase cases[] = {
        {"unchanged value", "a = 1\n", [](ConfigFile& c) { c.SetInt("a", 1); }, "a = 1\n"},
        {"nothing set leaves the file alone", "Volume=200  \n", [](ConfigFile&) {}, "Volume=200  \n"},
        {"comments and blank lines stay", "# comment\n\n  # indented\nVolume=200\n",
         [](ConfigFile& c) { c.SetInt("Volume", 100); }, "# comment\n\n  # indented\nVolume=100\n"},
        {"boolean words", "  Autoload = YES  ", [](ConfigFile& c) { c.SetBool("Autoload", c.GetBool("Autoload", false)); },
         "  Autoload = true  "},
        {"a trailing comment stays", "Volume = 100 # loud\n", [](ConfigFile& c) { c.SetInt("Volume", c.GetInt("Volume", 0) + 1); },
         "Volume = 101 # loud\n"},
        {"lines nothing sets stay byte for byte", "My Key = 3\nLoad =\n==\n\tX\t=\t1\n",
         [](ConfigFile& c) { c.SetInt("Volume", 1); }, "My Key = 3\nLoad =\n==\n\tX\t=\t1\nVolume = 1\n"},
        {"an empty value is filled in place", "Volume =\n# c\n", [](ConfigFile& c) { c.SetInt("Volume", 7); },
         "Volume = 7\n# c\n"},
        {"new keys go before the final LF", "Volume =\n", [](ConfigFile& c) { c.SetInt("Other", 1); },
         "Volume =\nOther = 1\n"},
        {"line without '=' becomes a value line", "Plus3\n", [](ConfigFile& c) { c.SetBool("Plus3", true); },
         "Plus3 = true\n"},
        {"wrong type replaced in place", "Volume = loud\nX = 1\n",
         [](ConfigFile& c) {
             // "loud" is a string, so the integer lookup falls back to 128. The set after it must
             // still reuse that line and not add a second Volume.
             EXPECT_EQ(c.GetInt("Volume", 128), 128);
             c.SetInt("Volume", 5);
         },
         "Volume = 5\nX = 1\n"},
        {"string values keep the file's key", "Load = a.uef\n", [](ConfigFile& c) { c.SetString("load", "b.uef"); },
         "Load = b.uef\n"},
        {"null string only marks the store changed", "Volume=200\n",
         [](ConfigFile& c) { c.SetString("Load", nullptr); }, "Volume=200\n"},
        {"CR LF endings kept, new keys too", "a = 1\r\nb = 2\r\n",
         [](ConfigFile& c) {
             // The key b is rewritten in its own line; c is new, and its line takes the CR LF that
             // the file already uses.
             c.SetInt("b", 3);
             c.SetInt("c", 4);
         },
         "a = 1\r\nb = 3\r\nc = 4\r\n"},
        {"new keys appended in first-set order", "",
         [](ConfigFile& c) {
             // The key b keeps the place of its first set and the value of its last, so "b = -2"
             // comes before a.
             c.SetInt("b", 1);
             c.SetBool("a", false);
             c.SetInt("b", -2);
         },
         "b = -2\na = false\n"},
    };
    TempDir dir;
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.Write("t.cfg", c.before);
        {
            ConfigFile config(path.c_str());
            c.change(config);
        }
        EXPECT_EQ(TempDir::Read(path), c.after);
        // The listing gives each name followed by a space, so a temporary file left by the
        // write-back would show up here.
        EXPECT_EQ(dir.Listing(), "t.cfg ");
    }
}

// Without a store the setters may still be called, but what they set is dropped at destruction.
TEST(ConfigFile, MissingFileGivesDefaultsAndIsNeverCreated)
{
    TempDir dir;
    std::string path = dir / "absent.cfg";
    {
        ConfigFile config(path.c_str());
        EXPECT_FALSE(config.HasStore());
        EXPECT_EQ(config.GetInt("Volume", 128), 128);
        config.SetInt("Volume", 5);
    }
    EXPECT_FALSE(std::filesystem::exists(path));

    ConfigFile folder(dir.path.c_str());  // a folder is not a configuration file
    EXPECT_FALSE(folder.HasStore());
}

TEST(ConfigFile, PathIsExpandedByTheHost)
{
    TempDir dir;
    LinuxHost host;
    // The variable is defined on the host before the ConfigFile is made, since the constructor
    // expands the path. Path() then gives the expanded form.
    host.SetPathVariable("%ROMPATH%", dir.path.c_str());
    dir.Write("x.cfg", "a = 4");
    ConfigFile config("%ROMPATH%/x.cfg", host);
    EXPECT_EQ(config.GetInt("a", 0), 4);
    EXPECT_EQ(config.Path(), dir / "x.cfg");
}

TEST(ConfigFile, WriteBackReplacesTheRealFileAndKeepsItsMode)
{
    TempDir dir;
    std::string real = dir.Write("real.cfg", "a = 1\n");
    ::chmod(real.c_str(), 0640);
    std::string link = dir / "link.cfg";
    ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
    {
        ConfigFile config(link.c_str());
        config.SetInt("a", 2);
    }
    // Had the link itself been replaced, it would now be a plain file and real.cfg would still
    // hold "a = 1".
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(TempDir::Read(real), "a = 2\n");
    struct stat st;
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions set before the write-back.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(dir.Listing(), "link.cfg real.cfg ");
}

// A file that cannot be written stays as it was, and no temporary is left.
TEST(ConfigFile, FailedWriteBackLeavesTheFileIntact)
{
    const std::string original = "Volume = 1\n# keep me\n";
    struct Case {
        const char* name;
        bool needsUnprivileged;  // permission bits do not stop root
        // Called after loading and setting, so that only the write-back meets the obstacle.
        std::function<void(TempDir&, const std::string&)> spoil;
        // Lifts what spoil changed for the whole process, before the results are read.
        std::function<void()> undo;
    };
    const Case cases[] = {
        {"disk full", false,
         [](TempDir&, const std::string&) {
             // With the signal ignored, a write past the size limit fails with an error instead of
             // ending the process.
             signal(SIGXFSZ, SIG_IGN);
             // Only the soft limit drops to 16 bytes. The hard limit stays unlimited, so undo can
             // raise the soft one again without privileges.
             struct rlimit limit = {16, RLIM_INFINITY};
             setrlimit(RLIMIT_FSIZE, &limit);
         },
         [] {
             struct rlimit limit = {RLIM_INFINITY, RLIM_INFINITY};
             setrlimit(RLIMIT_FSIZE, &limit);
             signal(SIGXFSZ, SIG_DFL);
         }},
        {"read-only folder", true, [](TempDir& d, const std::string&) { ::chmod(d.path.c_str(), 0555); },
         [] {}},
        {"read-only file", true, [](TempDir&, const std::string& f) { ::chmod(f.c_str(), 0444); }, [] {}},
        {"file removed meanwhile", false, [](TempDir&, const std::string& f) { ::unlink(f.c_str()); },
         [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsUnprivileged && ::geteuid() == 0)
            continue;
        TempDir dir;
        std::string path = dir.Write("t.cfg", original);
        std::string before = dir.Listing();
        {
            ConfigFile config(path.c_str());
            // The 4000 characters take the new contents far beyond the 16 bytes allowed in the
            // disk full case.
            config.SetString("Load", std::string(4000, 'x').c_str());
            c.spoil(dir, path);
        }
        c.undo();
        ::chmod(dir.path.c_str(), 0755);
        // The branch is chosen by the text of the name, so renaming that table row must be matched
        // here.
        if (std::string(c.name) == "file removed meanwhile") {
            EXPECT_EQ(dir.Listing(), "");  // not recreated
        } else {
            EXPECT_EQ(TempDir::Read(path), original);
            EXPECT_EQ(dir.Listing(), before);
        }
    }
}

// The file edited by hand while the program runs: the edits survive the
// write-back at exit, and the values set here still land in it.
TEST(ConfigFile, EditsMadeWhileRunningAreKeptAtWriteBack)
{
    TempDir dir;
    std::string path = dir.Write("t.cfg", "Volume = 10\nFastTape = false\n");
    {
        ConfigFile config(path.c_str());
        EXPECT_EQ(config.GetInt("Volume", 0), 10);
        // The edit moves Volume from the first line to the fourth and changes it to 99. The
        // write-back must therefore find the key in the file as it is now, not at the place it was
        // loaded from.
        dir.Write("t.cfg", "# added by hand\nROMPath = /my/roms\nFastTape = false\nVolume = 99\n");
        config.SetInt("Volume", 20);
        config.SetBool("Plus3", true);
    }
    // The value set here wins over the edited 99, FastTape was never set and stays, and Plus3 is
    // added at the end.
    EXPECT_EQ(TempDir::Read(path), "# added by hand\nROMPath = /my/roms\nFastTape = false\nVolume = 20\nPlus3 = true\n");
    EXPECT_EQ(dir.Listing(), "t.cfg ");
}

// A "settings file" of more than 1 MB is not a settings file: it is neither
// read nor ever written.
TEST(ConfigFile, AHugeFileIsNotReadNorWritten)
{
    TempDir dir;
    // 11 bytes of setting and 1048576 of filler, so the file is just 11 bytes over 1 MB. Its first
    // line would read as Volume 1 if the file were loaded, yet the lookup below gives the default
    // 5.
    std::string huge(std::string("Volume = 1\n") + std::string(1 << 20, '#'));
    std::string path = dir.Write("t.cfg", huge);
    {
        ConfigFile config(path.c_str());
        EXPECT_FALSE(config.HasStore());
        EXPECT_EQ(config.GetInt("Volume", 5), 5);
        config.SetInt("Volume", 9);
    }
    EXPECT_EQ(TempDir::Read(path), huge);
}
