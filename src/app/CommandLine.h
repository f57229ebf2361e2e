#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/Log.h"

// Everything the command line says, parsed in one place.
//
// Arguments beginning with a single '-' follow the emulator's historic rules:
// "-fasttape" and "-slowtape" pick the instant or the accelerated tape speed
// (the later one wins; --tape-speed wins over both) and
// every other such option is ignored. Arguments beginning with "--" are the
// automation options below; an unknown one or a malformed value is an error.
// Every other argument names a file to open, in order.
struct CommandLine {
    std::optional<bool> fastTape;    // -fasttape / -slowtape
    std::optional<std::string> tapeSpeed;  // --tape-speed instant|accelerated|realtime (checked)
    std::vector<std::string> files;  // to open, in command-line order

    bool headless = false;  // --headless: dummy SDL drivers, unpaced run loop
    bool realtime = false;  // --realtime: pace to the wall clock even headless
    uint64_t frames = 0;    // --frames N: quit after N frames (0: no limit)
    std::optional<std::string> configPath;  // --config FILE
    std::optional<std::string> romPath;     // --rom-path DIR, not saved
    std::optional<std::string> screenshot;   // --screenshot FILE
    std::optional<std::string> typeText;     // --type TEXT
    std::optional<std::string> recordAudio;  // --record-audio FILE
    std::optional<std::string> saveState;    // --save-state FILE
    // --verbose: diagnostic lines on standard error, of every category, or
    // with --verbose=tape,disc of those named.
    bool verbose = false;
    std::vector<logging::Category> verboseCategories;
    bool debug = false;    // --debug: the debugger's monitor on the terminal
    int debugPort = 0;     // --debug-port N: the remote monitor (0: none)
    bool help = false;
    bool version = false;
};

enum class ParseResult {
    Run,    // start the emulator
    Exit,   // --help or --version was printed; exit 0
    Error,  // the message says why; exit 2
};

// Parses argv[1..argc-1] into options. On Error, message holds the reason.
ParseResult ParseCommandLine(int argc, const char* const* argv, CommandLine& options,
                             std::string& message);

// The --help text.
const char* CommandLineUsage();
