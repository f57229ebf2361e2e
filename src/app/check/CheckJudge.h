#pragma once
// The verdict on one medium, from what the machine shows frame by frame.
//
//   loaded   the OS has read the medium, the autoload's keys are all taken,
//            and for a whole second (50 frames in a row) the OS stayed out
//            of its loader: the cassette motor off, the disc controller
//            idle, no loader message at the text cursor ("Searching",
//            "Loading", a block counter "NAME 03 0300") and no error on
//            the cursor's row or the two above;
//   error    an error of the OS, BASIC or a filing system in those rows
//            ("Data?", "Block?", "Rewind tape", "Bad program", "Disc
//            error", "File not found", "Not found", "No directory", "Bad FS
//            map", "Broken directory"), named in the message;
//   stuck    still in the loader at the time limit, or the medium never
//            read at all within 30 s of the keys being typed;
//   crashed  the processor stopped on a halt (KIL) opcode, or a BRK loop:
//            for a whole second every sample found it in the OS's
//            interrupt entry or on a BRK opcode.
// The rows nearest the cursor are where the OS writes as it loads, so an
// old "Loading" further up the screen, left by a program that has since
// taken over, does not count.
#include <cstdint>
#include <optional>
#include <string>

#include "app/check/CheckScreen.h"

namespace check {

enum class Verdict { Loaded, Error, Stuck, Crashed, Failed };
const char* VerdictName(Verdict verdict);
bool VerdictNamed(const std::string& name, Verdict& verdict);

struct Outcome {
    Verdict verdict = Verdict::Stuck;
    std::string message;
    int frame = 0;  // emulated frames (1/50 s) until the verdict
};

// What one frame end shows.
struct Sample {
    bool halted = false;
    uint16_t pc = 0;
    uint8_t opcode = 0;       // the byte at pc
    uint16_t irqEntry = 0;    // the OS's interrupt entry (the vector at 0xFFFE)
    bool typingDone = false;
    bool motorOn = false;
    bool discBusy = false;
    bool tapeMoved = false;
    ScreenText screen;
};

class Judge {
public:
    static constexpr int SETTLE_FRAMES = 50;      // a second
    static constexpr int UNREAD_FRAMES = 30 * 50; // after the keys, unread this long: stuck

    // A snapshot has nothing to read: it may settle at once.
    explicit Judge(bool nothingToRead = false) : read(nothingToRead) {}

    // The sample after frame `frame`; a verdict once there is one.
    std::optional<Outcome> Feed(int frame, const Sample& sample);
    // The verdict at the time limit, from the last sample.
    Outcome AtLimit(int frame, const Sample& sample) const;

    // The error message in the rows about the cursor, or "".
    static std::string ErrorOnScreen(const ScreenText& screen);
    // What the loader shows on the cursor's row ("Searching", "Loading",
    // a block counter), or "".
    static std::string LoaderOnScreen(const ScreenText& screen);

private:
    bool read;
    int quietSince = -1;
    int typedAt = -1;
    int brkSamples = 0;
};

}  // namespace check
