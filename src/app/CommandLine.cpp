/*
 * Turns the program's arguments into a CommandLine, or into a one-sentence message saying why they
 * were refused. A single left-to-right pass sorts each word into a file to open, a single-dash
 * word or a double-dash option. Plain options are looked up in two tables of member pointers,
 * while those whose values need checking have their own branches. The first bad option ends the
 * pass, and what was stored before it stays in the options, so a caller should use them only when
 * the result is not Error. The help text is a separate literal that shares nothing with the
 * tables.
 */
#include "app/CommandLine.h"

#include <cstring>
#include <string_view>

#include "machine/Settings.h"

namespace {

// Accepts decimal digits only, so a sign, a space or "0x10" fails. Zero also returns false, though
// by then it has been written to `value`; the other failures leave `value` as it was.
bool ParseCount(const std::string& text, uint64_t& value)
{
    // Nineteen digits at most is what keeps the sum below from wrapping: 9999999999999999999 still
    // fits in 64 bits, whose limit is 18446744073709551615, while some twenty-digit numbers do
    // not.
    if (text.empty() || text.size() > 19)
        return false;
    uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    value = n;
    return n > 0;
}

// Options of ours that take no value, and the flag each sets.
struct FlagOption {
    const char* name;
    bool CommandLine::*field;
};
// A new row is enough for the parser to accept another flag, but the text in CommandLineUsage has
// to be extended by hand.
constexpr FlagOption FLAG_OPTIONS[] = {
    {"--headless", &CommandLine::headless},
    {"--realtime", &CommandLine::realtime},
    {"--debug", &CommandLine::debug},
    {"--help", &CommandLine::help},
    {"--version", &CommandLine::version},
};

// Options of ours that take a value, and where the value goes.
struct ValueOption {
    const char* name;
    std::optional<std::string> CommandLine::*field;
};
// The parser checks these values only for being non-empty; --tape-speed alone gets a further
// check, after the loop.
constexpr ValueOption VALUE_OPTIONS[] = {
    {"--config", &CommandLine::configPath},
    {"--rom-path", &CommandLine::romPath},
    {"--screenshot", &CommandLine::screenshot},
    {"--type", &CommandLine::typeText},
    {"--record-audio", &CommandLine::recordAudio},
    {"--save-state", &CommandLine::saveState},
    {"--tape-speed", &CommandLine::tapeSpeed},
};

// "--verbose=tape,disc": the categories named; false with the message when
// one is unknown. "all" stands for every category.
bool ParseCategories(const std::string& list, std::vector<logging::Category>& categories, std::string& message)
{
    std::string_view rest = list;
    for (;;) {
        const size_t comma = rest.find(',');
        // Without a comma, `comma` is npos and substr takes all that is left, so the last name
        // needs no case of its own. For "tape,disc" the passes see "tape", then "disc".
        const std::string_view name = rest.substr(0, comma);
        logging::Category category;
        if (!logging::CategoryNamed(name, category)) {
            message = "--verbose takes categories among";
            // The bound includes Count itself, so that the word for every category is listed among
            // the choices too.
            for (int i = 0; i <= int(logging::Category::Count); ++i)
                message += std::string(i ? ", " : " ") + logging::CategoryName(logging::Category(i));
            message += "; not '" + std::string(name) + "'";
            return false;
        }
        // Count doubles as the value for "all" and is never stored: it is expanded into the real
        // categories. Nothing removes duplicates, so "tape,all" stores tape twice.
        if (category == logging::Category::Count) {
            for (int i = 0; i < int(logging::Category::Count); ++i)
                categories.push_back(logging::Category(i));
        } else {
            categories.push_back(category);
        }
        if (comma == std::string_view::npos)
            return true;
        // Drops the name and its comma. After a trailing comma, as in "tape,", one more pass runs
        // with an empty name.
        rest.remove_prefix(comma + 1);
    }
}

// The match is exact, with no abbreviations. The table's length is deduced from the array, and the
// pointer returned points into that table; null means the name is not in it.
template <typename Option, size_t N>
const Option* FindOption(const Option (&table)[N], const std::string& name)
{
    for (const Option& option : table)
        if (name == option.name)
            return &option;
    return nullptr;
}

}  // namespace

ParseResult ParseCommandLine(int argc, const char* const* argv, CommandLine& options,
                             std::string& message)
{
    // Starts at 1 because argv[0] is by convention the program's name.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // An empty argument is kept as a file name; testing for it first also keeps arg[0]
        // meaningful.
        if (arg.empty() || arg[0] != '-') {
            options.files.push_back(arg);
            continue;
        }
        if (arg.compare(0, 2, "--") != 0) {
            if (arg == "-fasttape")
                options.fastTape = true;
            else if (arg == "-slowtape")
                options.fastTape = false;
            // Only the word itself is skipped: in "-x 3", the "3" is then taken as a file to open.
            continue;  // other single-dash options are ignored
        }

        // "--name value" or "--name=value".
        std::string name = arg;
        std::optional<std::string> inlineValue;
        // Splits at the first '=' only, so "--type=a=b" gives the name "--type" and the value
        // "a=b".
        if (size_t eq = arg.find('='); eq != std::string::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
        }
        // Prefers the text after '='; otherwise it consumes the next argument by advancing the
        // loop's own `i`, so that word is not parsed again. The next word is taken whatever it
        // looks like: "--type --help" types "--help".
        auto takeValue = [&](std::string& value) {
            if (inlineValue) {
                value = *inlineValue;
                return true;
            }
            if (i + 1 >= argc)
                return false;
            value = argv[++i];
            return true;
        };
        if (const FlagOption* flag = FindOption(FLAG_OPTIONS, name)) {
            // Refused rather than ignored, so that "--headless=0" cannot switch on the very thing
            // it seems to turn off.
            if (inlineValue) {
                message = name + " takes no value";
                return ParseResult::Error;
            }
            options.*flag->field = true;
        } else if (name == "--verbose") {
            // Its list only after '=': "--verbose FILE" still opens FILE.
            options.verbose = true;
            // Categories add up over repeated options: "--verbose=tape --verbose=disc" leaves both
            // in the list.
            if (inlineValue && !ParseCategories(*inlineValue, options.verboseCategories, message))
                return ParseResult::Error;
        } else if (name == "--frames") {
            std::string value;
            if (!takeValue(value)) {
                message = "--frames needs a number of frames";
                return ParseResult::Error;
            }
            if (!ParseCount(value, options.frames)) {
                message = "--frames needs a positive whole number, not '" + value + "'";
                return ParseResult::Error;
            }
        } else if (name == "--debug-port") {
            // A port number alone: the monitor listens on 127.0.0.1 only.
            std::string value;
            uint64_t port = 0;
            if (!takeValue(value)) {
                message = "--debug-port needs a port number";
                return ParseResult::Error;
            }
            if (value.find(':') != std::string::npos || value.find('.') != std::string::npos) {
                message = "--debug-port takes a port number only: the monitor listens on 127.0.0.1, not '" +
                          value + "'";
                return ParseResult::Error;
            }
            // ParseCount already turns down 0, so only the upper limit is left to test; it also
            // makes the narrowing to int below lossless.
            if (!ParseCount(value, port) || port > 65535) {
                message = "--debug-port needs a port number from 1 to 65535, not '" + value + "'";
                return ParseResult::Error;
            }
            options.debugPort = int(port);
        } else {
            const ValueOption* option = FindOption(VALUE_OPTIONS, name);
            if (!option) {
                message = "unknown option " + name;
                return ParseResult::Error;
            }
            std::string value;
            // An empty value counts as missing, whether it comes from "--config=" or from an empty
            // next argument.
            if (!takeValue(value) || value.empty()) {
                message = name + " needs a value";
                return ParseResult::Error;
            }
            // A repeated option overwrites the earlier value, so the last one wins.
            options.*option->field = value;
        }
    }
    // Checked after the loop, so only the last --tape-speed has to be valid. `speed` is discarded:
    // this is purely a check, and the options keep the text.
    Settings::TapeSpeed speed;
    if (options.tapeSpeed && !Settings::ParseTapeSpeed(*options.tapeSpeed, speed)) {
        message = "--tape-speed needs instant, accelerated or realtime, not '" + *options.tapeSpeed + "'";
        return ParseResult::Error;
    }
    // Reached only when every option was accepted, so "--help" beside an unknown option still
    // gives Error.
    return options.help || options.version ? ParseResult::Exit : ParseResult::Run;
}

// Returns one string literal, joined from the pieces at compile time: it lives as long as the
// program, and the caller must not free it.
const char* CommandLineUsage()
{
    return "Usage: ombrix [options] [file...]\n"
           "Runs an Acorn Electron and opens each file (tape, disc or snapshot) in order.\n"
           "\n"
           "  -fasttape          load tapes instantly (--tape-speed instant)\n"
           "  -slowtape          load tapes accelerated (--tape-speed accelerated); the\n"
           "                     later of the two wins\n"
           "  --tape-speed SPEED instant (the filing system's calls, no emulated time),\n"
           "                     accelerated (the tape's signal, unthrottled while the\n"
           "                     motor runs) or realtime (the signal at 50 frames a\n"
           "                     second); saved as FastTape and RealTimeTape\n"
           "  --headless         no window and no sound; run as fast as possible\n"
           "  --realtime         with --headless, keep to 50 frames a second\n"
           "  --frames N         quit after N emulated frames\n"
           "  --config FILE      use this configuration file (it must exist to be saved)\n"
           "  --rom-path DIR     read the ROM images from DIR for this run\n"
           "  --type TEXT        type TEXT on the emulated keyboard once the OS has started\n"
           "  --record-audio FILE\n"
           "                     write the sound to FILE (WAV, 8-bit mono); headless, in\n"
           "                     step with emulated time\n"
           "  --screenshot FILE  at exit, write the last frame's picture to FILE (PNG)\n"
           "  --save-state FILE  at exit, write the machine's state to FILE (UEF snapshot)\n"
           "  --verbose          print diagnostic lines on standard error\n"
           "  --verbose=LIST     only the categories in LIST (as tape,disc): machine,\n"
           "                     video, sound, keyboard, tape, disc, media, snapshot, rom,\n"
           "                     settings, all\n"
           "  --debug            the debugger's monitor on the terminal (type help)\n"
           "  --debug-port N     the debugger's monitor on TCP port N of 127.0.0.1\n"
           "  --help             show this text\n"
           "  --version          show the version\n"
           "  check PATH...      as the first word: check which tapes and discs load,\n"
           "                     headless (ombrix check --help)\n"
           "\n"
           "Keys:\n"
           "  Alt+F4             quit\n"
           "  Alt+Return         full screen and back\n"
           "  Alt+F12            reset\n"
           "  F10, F12           the Electron's BREAK key\n"
           "  F1, Menu           the menu (also the right mouse button)\n"
           "  Pause              pause and resume\n"
           "  F2, F3             quick save, quick load\n"
           "  F4                 the next of five quick-save slots\n"
           "  F5, F6, F7         volume down, volume up, mute and back\n"
           "  F8                 turbo: a tap turns it on or off, a hold lasts while held\n"
           "  F9                 window size: 1x, 2x, 3x\n"
           "  Print Screen       a screenshot into the pictures folder\n"
           "  End (held)         rewind: the machine runs backwards; release to play on\n";
}
