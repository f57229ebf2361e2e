#include "app/check/CheckRun.h"

#include "app/check/CheckMachine.h"
#include "app/check/CheckScreen.h"

namespace check {

namespace {

constexpr int FRAMES_PER_SECOND = 50;

Sample TakeSample(const CheckMachine& m)
{
    Sample s;
    s.halted = m.Halted();
    s.pc = m.ProgramCounter();
    s.opcode = m.Peek(s.pc);
    s.irqEntry = uint16_t(m.Peek(0xFFFE) | m.Peek(0xFFFF) << 8);
    s.typingDone = m.TypingDone();
    s.motorOn = m.MotorOn();
    s.discBusy = m.DiscBusy();
    s.tapeMoved = m.TapeMoved();
    s.screen = ReadScreen([&m](uint16_t address) { return m.Peek(address); }, m.ScreenStart());
    return s;
}

}  // namespace

RunResult RunMedium(const std::string& file, bool fastTape, int seconds, bool picture)
{
    RunResult result;
    // Never let go: a machine that is destroyed writes back what the program
    // changed on its medium, and a check leaves the collection as it was.
    // The child process this runs in ends with _exit.
    CheckMachine& m = *new CheckMachine(fastTape);
    std::string error;
    if (!m.StartError().empty()) {
        result.kind = "unknown";
        result.outcome = {Verdict::Failed, m.StartError(), 0};
        return result;
    }
    if (!m.Open(file, error)) {
        result.kind = "unknown";
        result.outcome = {Verdict::Error, error, 0};
        return result;
    }
    result.kind = m.Kind();
    Judge judge(result.kind == "snapshot");
    const int limit = seconds * FRAMES_PER_SECOND;
    bool judged = false;
    Sample last;
    for (int frame = 1; frame <= limit && !judged; ++frame) {
        m.RunFrames(1);
        last = TakeSample(m);
        if (auto outcome = judge.Feed(frame, last)) {
            result.outcome = *outcome;
            judged = true;
        }
    }
    if (!judged)
        result.outcome = judge.AtLimit(limit, last);
    // Why a medium may not have loaded, as the machine said it when it went in.
    if (result.outcome.verdict != Verdict::Loaded)
        for (const std::string& note : m.Notes())
            result.outcome.message += (result.outcome.message.empty() ? "" : "; ") + note;
    if (picture)
        m.Picture(result.rgb, result.width, result.height);
    return result;
}

}  // namespace check
