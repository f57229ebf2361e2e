#pragma once
#include <cstdint>
#include <string_view>

// The one log of the program. Components write lines to it by category and
// never print; whoever owns the core (the desktop program, a test, another
// front end) decides where the lines go by setting the sink.
//
// A Warning is for the user (a file refused, a disc not written back) and is
// always delivered. A Detail is for a curious user (the video mode chosen,
// the fast loader's filing-system calls) and is delivered only while its
// category is on (--verbose). Any thread.
namespace logging {

enum class Category : uint8_t {
    Machine,
    Video,
    Sound,
    Keyboard,
    Tape,
    Disc,
    Media,
    Snapshot,
    Rom,
    Settings,
    Count,
};

enum class Level : uint8_t { Detail, Warning };

class Sink {
public:
    virtual ~Sink() = default;
    // One whole line, without its line end, control characters escaped.
    virtual void Write(Category category, Level level, std::string_view line) = 0;
};

// Null restores the default sink, which writes warnings and enabled details
// to standard error, one line each.
void SetSink(Sink* sink);

void Enable(Category category, bool on);
void EnableAll(bool on);
bool Enabled(Category category);

// "video", "tape", ...: the names --verbose takes. Count gives "all".
const char* CategoryName(Category category);
// The category of that name; false when there is none.
bool CategoryNamed(std::string_view name, Category& category);

// printf-style. A format holding several lines gives several lines; a final
// line end is not needed.
[[gnu::format(printf, 3, 4)]] void Write(Category category, Level level, const char* format, ...);

}  // namespace logging
