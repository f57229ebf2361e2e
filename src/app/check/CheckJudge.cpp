/*
 * Turns a stream of per-frame samples into one verdict, with a little state kept between frames.
 * Feed tests in a fixed order (crash, error on the screen, medium never read, settled load) and
 * the first test that holds ends the run. AtLimit changes nothing and leans on what Feed has
 * gathered, so the frames must have been fed first. The screen is judged by its text alone, near
 * the cursor.
 */
#include "app/check/CheckJudge.h"

#include <cctype>
#include <cstdio>

namespace check {

namespace {

constexpr const char* ERRORS[] = {
    "Data?", "Block?", "Rewind tape", "Bad program", "Disc error", "File not found",
    "Not found", "No directory", "Bad FS map", "Broken directory",
};

// Indexed by the Verdict enum, so the order must match it. The same words go into the JSON Lines
// and serve as CSS classes in the HTML report.
constexpr const char* VERDICTS[] = {"loaded", "error", "stuck", "crashed", "failed"};

std::string Trimmed(const std::string& s)
{
    size_t begin = 0, end = s.size();
    while (begin < end && s[begin] == ' ')
        ++begin;
    while (end > begin && s[end - 1] == ' ')
        --end;
    return s.substr(begin, end - begin);
}

// The cassette filing system's block counter: the file's name padded to
// ten characters, a space and the block number in two hex digits
// ("GAME       03"), with, once the last block is in, a space and the
// file's length in four ("GAME       07 06A0").
bool IsBlockCounter(const std::string& line)
{
    auto hex = [&](size_t from, size_t n) {
        for (size_t i = from; i < from + n; ++i)
            if (!std::isxdigit(static_cast<unsigned char>(line[i])) || std::islower(static_cast<unsigned char>(line[i])))
                return false;
        return true;
    };
    // The length is tested first, so the indexing after it stays in range: 10 + 1 + 2 = 13
    // characters, or 18 with the space and four digits of the file's length.
    if ((line.size() != 13 && line.size() != 18) || line[0] == ' ' || line[10] != ' ' || !hex(11, 2))
        return false;
    return line.size() == 13 || (line[13] == ' ' && hex(14, 4));
}

}  // namespace

const char* VerdictName(Verdict verdict) { return VERDICTS[int(verdict)]; }

// An unknown name returns false and leaves verdict as it was.
bool VerdictNamed(const std::string& name, Verdict& verdict)
{
    for (int v = 0; v < 5; ++v)
        if (name == VERDICTS[v]) {
            verdict = Verdict(v);
            return true;
        }
    return false;
}

std::string Judge::ErrorOnScreen(const ScreenText& screen)
{
    // The first error of the list that shows, so that "Data?" is named
    // rather than the "Rewind tape" that follows it.
    for (const char* error : ERRORS)
        for (int row = screen.cursorRow; row >= 0 && row >= screen.cursorRow - NEAR_CURSOR_ROWS; --row)
            if (row < int(screen.rows.size()) && screen.rows[size_t(row)].find(error) != std::string::npos)
                return Trimmed(screen.rows[size_t(row)]);
    return "";
}

std::string Judge::LoaderOnScreen(const ScreenText& screen)
{
    const int row = screen.cursorRow;
    if (row < 0 || row >= int(screen.rows.size()))
        return "";
    auto announces = [](const std::string& line) {
        return line.find("Searching") != std::string::npos || line.find("Loading") != std::string::npos;
    };
    const std::string line = Trimmed(screen.rows[size_t(row)]);
    if (announces(line) || IsBlockCounter(line))
        return line;
    // "Searching" ends its line: the cursor waits below it.
    if (line.empty() && row > 0 && announces(screen.rows[size_t(row - 1)]))
        return Trimmed(screen.rows[size_t(row - 1)]);
    return "";
}

// Wants each frame in turn, since the BRK streak is counted in calls while the other limits are
// measured in frame numbers.
std::optional<Outcome> Judge::Feed(int frame, const Sample& s)
{
    if (s.halted) {
        char text[64];
        std::snprintf(text, sizeof text, "halt opcode &%02X at &%04X", s.opcode, s.pc);
        return Outcome{Verdict::Crashed, text, frame};
    }
    const bool inBrk = s.opcode == 0x00 || (s.pc >= s.irqEntry && s.pc < s.irqEntry + 0x40);
    // One sample elsewhere ends the streak, so an ordinary interrupt caught at a frame end does
    // not pass for a crash.
    brkSamples = inBrk ? brkSamples + 1 : 0;
    if (brkSamples >= SETTLE_FRAMES) {
        char text[64];
        std::snprintf(text, sizeof text, "BRK loop at &%04X", s.pc);
        return Outcome{Verdict::Crashed, text, frame - SETTLE_FRAMES + 1};
    }
    std::string error = ErrorOnScreen(s.screen);
    if (!error.empty())
        return Outcome{Verdict::Error, error, frame};

    const bool busy = s.motorOn || s.discBusy;
    // Latched: once the medium has been touched it stays read, and the unread limit below can no
    // longer apply.
    read = read || busy || s.tapeMoved;
    if (s.typingDone && typedAt < 0)
        typedAt = frame;
    // With the keys done at frame 200 and nothing read, this gives Stuck at frame 1700.
    if (!read && typedAt >= 0 && frame - typedAt >= UNREAD_FRAMES)
        return Outcome{Verdict::Stuck, "the operating system never read the medium", frame};
    const bool quiet = read && s.typingDone && !busy && LoaderOnScreen(s.screen).empty();
    if (!quiet)
        quietSince = -1;
    else if (quietSince < 0)
        quietSince = frame;
    // Both ends count: quiet from frame 100 is Loaded at frame 149, as 149 - 100 + 1 = 50, and the
    // outcome carries frame 100, when the quiet began.
    if (quietSince >= 0 && frame - quietSince + 1 >= SETTLE_FRAMES)
        return Outcome{Verdict::Loaded, "", quietSince};
    return std::nullopt;
}

// The first cause that applies is named, so a medium never read hides the later ones.
Outcome Judge::AtLimit(int frame, const Sample& s) const
{
    std::string message;
    const std::string loader = LoaderOnScreen(s.screen);
    if (!read)
        message = "the operating system never read the medium";
    else if (!loader.empty())
        message = "still in the loader: " + loader;
    else if (s.motorOn)
        message = "the cassette motor still runs";
    else if (s.discBusy)
        message = "the disc drive is still busy";
    else if (!s.typingDone)
        message = "the loading keys were never all read";
    else
        message = "never settled";
    return Outcome{Verdict::Stuck, message, frame};
}

}  // namespace check
