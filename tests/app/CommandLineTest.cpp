/*
 * Runs argument lists through ParseCommandLine and checks the result, the options filled in and
 * the message. Every case goes through the Parse helper, which starts from fresh options, so
 * nothing set by one case reaches the next. The tests cover accepted forms first, then refused
 * ones, and then hold the parser against the text of CommandLineUsage, so a change to an option's
 * name or to the categories has to be made in both.
 */
#include <gtest/gtest.h>

#include "app/CommandLine.h"

namespace {

struct Parsed {
    ParseResult result;
    CommandLine options;
    std::string message;
};

// The list is taken by value, so putting a program name in front changes only this copy. The array
// passed on has no closing null pointer: the count is its only bound.
Parsed Parse(std::vector<const char*> args)
{
    args.insert(args.begin(), "ombrix");
    Parsed p;
    p.result = ParseCommandLine(static_cast<int>(args.size()), args.data(), p.options, p.message);
    return p;
}

using Files = std::vector<std::string>;

}  // namespace

TEST(CommandLine, TapeSpeedOptionsAndFiles)
{
    // The last tape option wins: "-fasttape" then "-slowtape" gives false, and no tape option at
    // all leaves nullopt. Words with a single dash that match nothing are dropped without an error
    // and do not become files.
    const struct {
        std::vector<const char*> args;
        std::optional<bool> fastTape;
        Files files;
    } cases[] = {
        {{}, std::nullopt, {}},
        {{"-fasttape"}, true, {}},
        {{"-fasttape", "-slowtape"}, false, {}},
        {{"-slowtape", "-fasttape"}, true, {}},
        {{"-FastTape", "-fast", "-fasttapes", "-x", "-"}, std::nullopt, {}},  // ignored
        {{"b.uef", "-fasttape", "a.ssd", "c.adf"}, true, {"b.uef", "a.ssd", "c.adf"}},
        {{"--headless", "game.uef"}, std::nullopt, {"game.uef"}},
    };
    for (const auto& c : cases) {
        Parsed p = Parse(c.args);
        EXPECT_EQ(p.result, ParseResult::Run) << p.message;
        EXPECT_EQ(p.options.fastTape, c.fastTape);
        EXPECT_EQ(p.options.files, c.files);
    }
}

TEST(CommandLine, TapeSpeedByName)
{
    for (const char* speed : {"instant", "accelerated", "realtime"}) {
        Parsed p = Parse({"-fasttape", "--tape-speed", speed});
        ASSERT_EQ(p.result, ParseResult::Run) << p.message;
        EXPECT_EQ(p.options.tapeSpeed, speed);
    }
    Parsed bad = Parse({"--tape-speed=fast"});
    EXPECT_EQ(bad.result, ParseResult::Error);
    EXPECT_EQ(bad.message, "--tape-speed needs instant, accelerated or realtime, not 'fast'");
}

TEST(CommandLine, AutomationOptions)
{
    // Both ways of giving a value are mixed here, a following word and '='. A value taken by its
    // option must not also count as a file, so "disc.ssd" is the only one left.
    Parsed p = Parse({"--frames", "50", "--headless", "--realtime", "--config", "my.cfg", "--rom-path=/roms",
                      "--screenshot", "s.png", "--type", "CHAIN\"\"", "--record-audio", "a.wav",
                      "--save-state", "s.uef", "disc.ssd"});
    ASSERT_EQ(p.result, ParseResult::Run) << p.message;
    const CommandLine& o = p.options;
    EXPECT_EQ(o.frames, 50u);
    EXPECT_TRUE(o.headless);
    EXPECT_TRUE(o.realtime);
    EXPECT_EQ(o.configPath, "my.cfg");
    EXPECT_EQ(o.romPath, "/roms");
    EXPECT_EQ(o.screenshot, "s.png");
    EXPECT_EQ(o.typeText, "CHAIN\"\"");
    EXPECT_EQ(o.recordAudio, "a.wav");
    EXPECT_EQ(o.saveState, "s.uef");
    EXPECT_EQ(o.files, Files{"disc.ssd"});

    EXPECT_EQ(Parse({"--frames=7"}).options.frames, 7u);
    EXPECT_TRUE(Parse({"--debug"}).options.debug);
    EXPECT_EQ(Parse({"--debug-port", "6502"}).options.debugPort, 6502);
    EXPECT_EQ(Parse({"--help"}).result, ParseResult::Exit);
    EXPECT_EQ(Parse({"--version"}).result, ParseResult::Exit);
}

TEST(CommandLine, MalformedOptionsAreRefused)
{
    // Numbers must be whole and in range: "12x" has a tail, the row of nines is more than 64 bits
    // hold, and 65536 is one past the highest port. Unlike single-dash words, an unknown "--"
    // option is an error, and "--Headless" shows that case counts.
    const std::vector<const char*> cases[] = {
        {"--frames", "abc"},
        {"--frames"},
        {"--frames", "0"},
        {"--frames", "-5"},
        {"--frames", "12x"},
        {"--frames", "99999999999999999999"},
        {"--frames="},
        {"--config"},
        {"--config="},
        {"--rom-path"},
        {"--headless=yes"},
        {"--bogus"},
        {"--Headless"},
        // The remote monitor takes a port alone: never an address to listen on.
        {"--debug-port", "0.0.0.0:6502"},
        {"--debug-port", "192.168.1.2"},
        {"--debug-port", "65536"},
        {"--debug-port", "0"},
        {"--debug-port"},
    };
    for (const auto& args : cases) {
        Parsed p = Parse(args);
        EXPECT_EQ(p.result, ParseResult::Error) << args[0];
        EXPECT_FALSE(p.message.empty());
    }
    EXPECT_NE(Parse({"--frames", "abc"}).message.find("abc"), std::string::npos);
}

// Every option the parser takes is one --help tells of (and the other way
// round: each option --help names is accepted).
TEST(CommandLine, HelpNamesEveryOption)
{
    // Options that need a value get an acceptable one, since a missing value, or 0 for frames or
    // port, would be an error of its own. A new option needs a row here to be checked.
    const std::vector<std::vector<const char*>> options = {
        {"--headless"}, {"--realtime"}, {"--frames", "1"}, {"--config", "f"}, {"--rom-path", "d"},
        {"--type", "t"}, {"--record-audio", "f"}, {"--screenshot", "f"}, {"--save-state", "f"},
        {"--verbose"}, {"--debug"}, {"--debug-port", "1"}, {"--help"}, {"--version"}, {"-fasttape"}, {"-slowtape"},
    };
    const std::string usage = CommandLineUsage();
    for (const auto& args : options) {
        // Not compared with Run, because --help and --version give Exit.
        EXPECT_NE(Parse(args).result, ParseResult::Error) << args[0];
        // The spaces on both sides make the whole name match, so "--debug-port" in the usage text
        // cannot stand in for "--debug".
        EXPECT_NE(usage.find(std::string("  ") + args[0] + " "), std::string::npos) << args[0];
    }
}

// --verbose alone turns every category on; after '=' it names some. A
// category that does not exist is refused with the list of those that do.
TEST(CommandLine, VerboseTakesTheCategoriesToShow)
{
    using logging::Category;
    std::vector<Category> all;
    // Built from the enum, so a category added before Count is covered without touching this test.
    for (int i = 0; i < int(Category::Count); ++i)
        all.push_back(Category(i));
    // A list is read only after '=': in "--verbose game.uef" the second word is a file. Plain
    // --verbose leaves the list empty, while "=all" fills it in enum order.
    const struct {
        std::vector<const char*> args;
        std::vector<Category> categories;  // empty: all of them
        Files files;
    } cases[] = {
        {{"--verbose"}, {}, {}},
        {{"--verbose", "game.uef"}, {}, {"game.uef"}},
        {{"--verbose=tape,disc"}, {Category::Tape, Category::Disc}, {}},
        {{"--verbose=settings"}, {Category::Settings}, {}},
        {{"--verbose=all"}, all, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Parsed p = Parse(c.args);
        ASSERT_EQ(p.result, ParseResult::Run) << p.message;
        EXPECT_TRUE(p.options.verbose);
        EXPECT_EQ(p.options.verboseCategories, c.categories);
        EXPECT_EQ(p.options.files, c.files);
    }
    EXPECT_FALSE(Parse({}).options.verbose);

    // An empty list, an empty last entry, an unknown name and a wrong case are all refused.
    for (const char* bad : {"--verbose=", "--verbose=tape,", "--verbose=tapes", "--verbose=Tape"}) {
        Parsed p = Parse({bad});
        EXPECT_EQ(p.result, ParseResult::Error) << bad;
        EXPECT_NE(p.message.find("tape, disc"), std::string::npos) << p.message;
    }
    // --help lists every category with the option.
    const std::string usage = CommandLineUsage();
    const size_t from = usage.find("--verbose=LIST");
    ASSERT_NE(from, std::string::npos);
    // Cuts out this option's own entry, up to the next one. If none follows, find gives npos and
    // the length runs past the end, which substr cuts to the rest of the text.
    const std::string text = usage.substr(from, usage.find("  --", from + 1) - from);
    for (Category category : all)
        EXPECT_NE(text.find(std::string(logging::CategoryName(category)) + ","), std::string::npos)
            << logging::CategoryName(category) << " in " << text;
}
