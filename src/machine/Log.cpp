/*
 * Formats printf-style messages and hands them line by line, escaped, to one sink. Write first
 * drops Detail messages of categories not enabled, then formats, splits and delivers; other levels
 * ignore the switches. The switches and the sink pointer are atomics shared by all callers, and
 * the switches start off.
 */
#include "machine/Log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "machine/Diagnostics.h"

namespace logging {
namespace {

constexpr int COUNT = int(Category::Count);
// The extra last name, at index COUNT, stands for all categories and is also what CategoryName
// gives for Count.
constexpr const char* NAMES[COUNT + 1] = {"machine", "video",    "sound", "keyboard", "tape", "disc",
                                          "media",   "snapshot", "rom",   "settings", "all"};

std::atomic<bool> enabled[COUNT];
std::atomic<Sink*> sink{nullptr};

class StandardErrorSink final : public Sink {
public:
    void Write(Category, Level, std::string_view line) override
    {
        std::fprintf(stderr, "%.*s\n", int(line.size()), line.data());
        std::fflush(stderr);
    }
};

StandardErrorSink standardError;

}  // namespace

// The sink is borrowed, not owned; null brings back standard error.
void SetSink(Sink* next) { sink = next; }

void Enable(Category category, bool on)
{
    if (int(category) < COUNT)
        enabled[int(category)] = on;
}

void EnableAll(bool on)
{
    for (auto& flag : enabled)
        flag = on;
}

bool Enabled(Category category) { return int(category) < COUNT && enabled[int(category)]; }

const char* CategoryName(Category category) { return NAMES[int(category) < COUNT ? int(category) : COUNT]; }

// "all" yields Category::Count, which Enable ignores, so a caller must use EnableAll for it.
bool CategoryNamed(std::string_view name, Category& category)
{
    for (int i = 0; i <= COUNT; i++)
        if (name == NAMES[i]) {
            category = Category(i);
            return true;
        }
    return false;
}

void Write(Category category, Level level, const char* format, ...)
{
    if (level == Level::Detail && !Enabled(category))
        return;
    va_list arguments, again;
    va_start(arguments, format);
    // The measuring pass uses up arguments, so the second pass needs its own copy.
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    std::string text(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);

    Sink* to = sink.load();
    if (!to)
        to = &standardError;
    // Each line of the text on its own, escaped so that no text from outside
    // (a file's name) can break a line or reach a terminal as a command.
    size_t start = 0;
    // Empty text writes nothing; "a\n\nb" gives three lines, the middle one empty, and a final
    // line feed adds none.
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        to->Write(category, level, diagnostics::Shown(std::string_view(text).substr(start, end - start)));
        start = end + 1;
    }
}

}  // namespace logging
