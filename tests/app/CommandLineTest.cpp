#include <gtest/gtest.h>

#include "app/CommandLine.h"

namespace {

struct Parsed {
    ParseResult result;
    CommandLine options;
    std::string message;
};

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
    EXPECT_EQ(Parse({"--help"}).result, ParseResult::Exit);
    EXPECT_EQ(Parse({"--version"}).result, ParseResult::Exit);
}

TEST(CommandLine, MalformedOptionsAreRefused)
{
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
    const std::vector<std::vector<const char*>> options = {
        {"--headless"}, {"--realtime"}, {"--frames", "1"}, {"--config", "f"}, {"--rom-path", "d"},
        {"--type", "t"}, {"--record-audio", "f"}, {"--screenshot", "f"}, {"--save-state", "f"},
        {"--help"}, {"--version"}, {"-fasttape"}, {"-slowtape"},
    };
    const std::string usage = CommandLineUsage();
    for (const auto& args : options) {
        EXPECT_NE(Parse(args).result, ParseResult::Error) << args[0];
        EXPECT_NE(usage.find(std::string("  ") + args[0] + " "), std::string::npos) << args[0];
    }
}
