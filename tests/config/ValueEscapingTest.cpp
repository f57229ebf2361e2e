// String values the program writes stay on their line and read back whole,
// whatever bytes they hold; files written before values were quoted read as
// they always did.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config/ConfigFile.h"
#include "host/Host.h"
#include "machine/Settings.h"
#include "support/TempDir.h"

namespace {

std::optional<std::string> StringOf(ConfigFile& config, const char* key)
{
    OwnedString value(config.GetString(key, nullptr));
    if (!value)
        return std::nullopt;
    return std::string(value.get());
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return lines;
}

// The key of every line with an '=' (what the reader would take as one).
std::multiset<std::string> KeysOf(const std::string& text)
{
    std::multiset<std::string> keys;
    for (const std::string& line : Lines(text)) {
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#' || line.find('=') == std::string::npos)
            continue;
        keys.insert(line.substr(start, line.find_first_of(" \t=", start) - start));
    }
    return keys;
}

std::string AllBytes()
{
    std::string bytes;
    for (int b = 1; b < 256; ++b)
        bytes += static_cast<char>(b);
    return bytes;
}

struct ValueCase {
    const char* name;
    std::string value;
    const char* written;  // the line as written, when it matters
};

const ValueCase VALUE_CASES[] = {
    {"a name holding whole settings", "/m/a\nLoad = b.ssd\nVolume = 0\nx.uef",
     "RecentFile1 = \"/m/a\\nLoad = b.ssd\\nVolume = 0\\nx.uef\""},
    {"a CR inside", "/m/a\rb.uef", "RecentFile1 = \"/m/a\\rb.uef\""},
    {"a lone LF at the end", "/m/tape.uef\n", "RecentFile1 = \"/m/tape.uef\\n\""},
    {"a tab", "/m/a\tb.uef", "RecentFile1 = \"/m/a\\tb.uef\""},
    {"an escape sequence", "/m/\x1b[2J.uef", "RecentFile1 = \"/m/\\x1B[2J.uef\""},
    {"bytes that are not UTF-8", "/m/\xe9t\xe9\xff.uef", "RecentFile1 = /m/\xe9t\xe9\xff.uef"},
    {"4,000 characters", "/m/" + std::string(3996, 'n'), nullptr},
    {"every byte but NUL", AllBytes(), nullptr},
    {"a blank and '#', which begin a comment", "/tmp/sp ace #1.uef", "RecentFile1 = \"/tmp/sp ace #1.uef\""},
    {"a '#' inside a word", "/m/tape#1.uef", "RecentFile1 = /m/tape#1.uef"},
    {"a '#' first", "#1.uef", "RecentFile1 = \"#1.uef\""},
    {"blanks at the ends", " a.uef ", "RecentFile1 = \" a.uef \""},
    {"backslashes, bare", "C:\\tapes\\game.uef", "RecentFile1 = C:\\tapes\\game.uef"},
    {"backslashes and quotes, quoted", "\"x\\n\"\t\\", "RecentFile1 = \"\\\"x\\\\n\\\"\\t\\\\\""},
    {"a quote inside, bare", "/m/say \"hi\".uef", "RecentFile1 = /m/say \"hi\".uef"},
    {"a number", "0x80", "RecentFile1 = \"0x80\""},
    {"a boolean word", "Yes", "RecentFile1 = \"Yes\""},
    {"nothing", "", "RecentFile1 = \"\""},
    {"UTF-8", "/m/caf\xc3\xa9.uef", "RecentFile1 = /m/caf\xc3\xa9.uef"},
};

}  // namespace

TEST(ConfigValueEscaping, EveryStringWrittenStaysOnItsLineAndReadsBackWhole)
{
    const std::string before = "# settings\nVolume = 100 # loud\nMyOwnKey = mine\n";
    TempDir dir;
    for (const ValueCase& c : VALUE_CASES) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.Write("t.cfg", before);
        {
            ConfigFile config(path.c_str());
            config.SetString("RecentFile1", c.value.c_str());
            config.SetString("LastFolder", c.value.c_str());
        }
        const std::string written = TempDir::Read(path);
        EXPECT_EQ(Lines(written).size(), Lines(before).size() + 2) << written;
        EXPECT_EQ(KeysOf(written), (std::multiset<std::string>{"Volume", "MyOwnKey", "RecentFile1", "LastFolder"}));
        EXPECT_EQ(written.substr(0, before.size()), before);
        if (c.written) {
            EXPECT_EQ(Lines(written)[3], c.written);
        }
        {
            ConfigFile config(path.c_str());
            EXPECT_EQ(StringOf(config, "RecentFile1"), c.value);
            EXPECT_EQ(StringOf(config, "LastFolder"), c.value);
            EXPECT_EQ(config.GetInt("Volume", 0), 100);
            EXPECT_EQ(StringOf(config, "Load"), std::nullopt);
            // Set again over the line it wrote: the same line, in its place.
            config.SetString("RecentFile1", c.value.c_str());
        }
        EXPECT_EQ(TempDir::Read(path), written);
    }
}

// Only a value in double quotes whose escapes are all known and which nothing
// but blanks or a comment follows reads unquoted; any other line reads bare,
// quotes included, as it did before values were ever quoted.
TEST(ConfigValueEscaping, OnlyAWellFormedQuotedValueIsUnquoted)
{
    struct Case {
        const char* line;
        std::optional<std::string> string;
        int32_t number;  // GetInt("Load", -1)
    };
    const Case cases[] = {
        {"Load = \"my game.uef\"", "my game.uef", -1},
        {"Load = \"a b.uef\"  # a comment", "a b.uef", -1},
        {"Load=\"x\\x41\\x0a\\\\\"", "xA\n\\", -1},
        {"Load = \"12\"", "12", -1},
        {"Load = \"\"", "", -1},
        {"Load = \"C:\\games\\x.uef\"", "\"C:\\games\\x.uef\"", -1},  // \g is no escape
        {"Load = \"unclosed", "\"unclosed", -1},
        {"Load = \"a\" b", "\"a\" b", -1},
        {"Load = \"a\"#b", "\"a\"#b", -1},
        {"Load = \"a\\x00b\"", "\"a\\x00b\"", -1},  // no NUL
        {"Load = \"a\\x4\"", "\"a\\x4\"", -1},
        {"Load = \"a\\\"", "\"a\\\"", -1},
        {"Load = x \"y\"", "x \"y\"", -1},
        {"Load = 12", std::nullopt, 12},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ConfigFile config(dir.Write("t.cfg", std::string(c.line) + "\n").c_str());
        EXPECT_EQ(StringOf(config, "Load"), c.string);
        EXPECT_EQ(config.GetInt("Load", -1), c.number);
    }
}

TEST(ConfigValueEscaping, AQuotedValueSetAgainKeepsTheLayoutAroundIt)
{
    TempDir dir;
    const std::string path = dir.Write("t.cfg", "  Load =  \"a b\"  # where\r\nX = 1\r\n");
    {
        ConfigFile config(path.c_str());
        config.SetString("Load", "plain.uef");
        config.SetString("New", "two\nlines");
    }
    EXPECT_EQ(TempDir::Read(path), "  Load =  plain.uef  # where\r\nX = 1\r\nNew = \"two\\nlines\"\r\n");
}

// Keys are the program's own words; one that would not read back as itself
// is refused, and the file is left as it was.
TEST(ConfigValueEscaping, AKeyThatCouldBreakItsLineIsNeverWritten)
{
    TempDir dir;
    const std::string original = "Volume = 3\n";
    const std::string path = dir.Write("t.cfg", original);
    {
        ConfigFile config(path.c_str());
        config.SetString("a\nLoad", "b.ssd");
        config.SetInt("Vol ume", 1);
        config.SetInt("Load=x", 1);
        config.SetBool("#Plus3", true);
        config.SetBool("", true);
        config.SetString("Tab\tKey", "v");
    }
    EXPECT_EQ(TempDir::Read(path), original);
}

// A file the program wrote before values were quoted (made by that build: six
// dropped files with awkward names, the Open box opened once, on top of a few
// lines written by hand) reads as it did then, and what the program writes
// back from it reads the same again.
TEST(ConfigValueEscaping, AFileWrittenBeforeValuesWereQuotedReadsAsItDidThen)
{
    struct Expected {
        const char* key;
        ConfigType type;
        std::string string;
        int32_t value;
    };
    const std::string dir0 = "/tmp/ombrix-old-config/";
    const Expected expected[] = {
        {"MyOwnKey", CONFIG_STRING, "keep me", 0},
        {"Volume", CONFIG_INT, "", 100},
        {"Website", CONFIG_STRING, "https://example.org/#top", 0},
        {"LastFolder", CONFIG_STRING, dir0 + "m\\edia \xc3\xa9", 0},
        {"RecentFile1", CONFIG_STRING, dir0 + "tab\tin.uef", 0},
        {"RecentFile2", CONFIG_STRING, dir0 + "\xe9t\xe9.uef", 0},
        {"RecentFile3", CONFIG_STRING, dir0 + "caf\xc3\xa9.uef", 0},
        {"RecentFile4", CONFIG_STRING, dir0 + "tape#2.uef", 0},
        {"RecentFile5", CONFIG_STRING, dir0 + "back\\slash.uef", 0},
        // Written whole, read cut at the " #" by that build and this one alike.
        {"RecentFile6", CONFIG_STRING, dir0 + "sp ace", 0},
        {"Plus1", CONFIG_BOOL, "", 0},
        {"Autoload", CONFIG_BOOL, "", 1},
        {"Plus3", CONFIG_BOOL, "", 1},
        {"StartFullScreen", CONFIG_BOOL, "", 0},
        {"SloggerMRB", CONFIG_INT, "", 0},
        {"WindowWidth", CONFIG_INT, "", 640},
        {"WindowHeight", CONFIG_INT, "", 512},
    };
    auto check = [&](ConfigFile& config) {
        for (const Expected& e : expected) {
            SCOPED_TRACE(e.key);
            if (e.type == CONFIG_STRING)
                EXPECT_EQ(StringOf(config, e.key), e.string);
            else
                EXPECT_EQ(StringOf(config, e.key), std::nullopt);
            if (e.type == CONFIG_INT) {
                EXPECT_EQ(config.GetInt(e.key, -1), e.value);
            }
            if (e.type == CONFIG_BOOL) {
                EXPECT_EQ(config.GetBool(e.key, false), e.value != 0);
                EXPECT_EQ(config.GetBool(e.key, true), e.value != 0);
            }
        }
    };
    TempDir dir;
    const std::string original =
        TempDir::Read(std::string(OMBRIX_SOURCE_DIR) + "/tests/config/fixtures/written-before-escaping.cfg");
    ASSERT_FALSE(original.empty());
    const std::string path = dir.Write("ombrix.cfg", original);
    {
        ConfigFile config(path.c_str());
        check(config);
    }
    EXPECT_EQ(TempDir::Read(path), original);  // nothing set, nothing written

    // What the program sets at exit: the settings, the window, the recent
    // files and the folder, each as it was read.
    {
        ConfigFile config(path.c_str());
        Settings settings;
        settings.Read(config);
        settings.Write(config);
        for (const char* key : {"LastFolder", "RecentFile1", "RecentFile2", "RecentFile3", "RecentFile4",
                                "RecentFile5", "RecentFile6"})
            config.SetString(key, StringOf(config, key).value_or("").c_str());
        config.SetInt("WindowWidth", config.GetInt("WindowWidth", 0));
        config.SetInt("WindowHeight", config.GetInt("WindowHeight", 0));
    }
    const std::string rewritten = TempDir::Read(path);
    EXPECT_EQ(Lines(rewritten).size(), Lines(original).size());
    EXPECT_EQ(KeysOf(rewritten), KeysOf(original));
    // Every line as it was but for the tab, now escaped (the value cut at
    // " #" is set in front of its "comment", which stays).
    const std::vector<std::string> before = Lines(original), after = Lines(rewritten);
    for (size_t i = 0; i < before.size() && i < after.size(); ++i) {
        if (before[i].rfind("RecentFile1 ", 0) == 0)
            EXPECT_EQ(after[i], "RecentFile1 = \"" + dir0 + "tab\\tin.uef\"");
        else
            EXPECT_EQ(after[i], before[i]);
    }
    {
        ConfigFile config(path.c_str());
        check(config);
    }
}
