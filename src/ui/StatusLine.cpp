/*
 * Turns the machine's state into one line of text in three steps: Read copies what is needed into
 * a plain State under the machine's lock, Compose makes fields of text from it, and Draw paints
 * them. Only Read touches the machine, and it alone keeps memory between calls: the speed samples
 * and the disc light's timer. So a composed line can be compared with the last one before anything
 * is drawn.
 */
#include "ui/StatusLine.h"

#include <cstdio>
#include <cstring>

#include "cpu/Cpu.h"
#include "debug/Debugger.h"
#include "disc/DiscImage.h"
#include "disc/Plus3.h"
#include "machine/Machine.h"
#include "tape/TapeDeck.h"
#include "ui/Canvas.h"

namespace {

constexpr int LEFT = 8, RIGHT = 632, GAP = 3 * Canvas::GLYPH_WIDTH;
constexpr size_t COLUMNS = (RIGHT - LEFT) / Canvas::GLYPH_WIDTH;
constexpr int FRAMES_PER_SECOND = 50;

// Ticks compared across their wrap.
bool Before(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) < 0; }

}  // namespace

void SpeedMeter::Sample(uint32_t now, uint64_t frames)
{
    // A frame count that went back (a restored machine counts afresh) starts over.
    if (!samples.empty() && frames < samples.back().frames)
        samples.clear();
    samples.push_back({now, frames});
    // Drops the oldest sample once the next one alone spans the window: with one every 250 ms, at
    // 2250 the sample at 0 goes because 2250 - 250 = 2000. The last two always stay, so rare
    // samples still give a span; the unsigned difference holds across the ticks' wrap.
    while (samples.size() > 2 && now - samples[1].at >= WINDOW_MS)
        samples.pop_front();
}

double SpeedMeter::Multiple() const
{
    if (samples.size() < 2)
        return -1;
    const uint32_t span = samples.back().at - samples.front().at;
    // Also keeps a zero span out of the division. 100 frames over 2000 ms are 2 emulated seconds,
    // which gives 1.0.
    if (span < MINIMUM_MS)
        return -1;
    const double emulated = double(samples.back().frames - samples.front().frames) / FRAMES_PER_SECOND;
    return emulated * 1000.0 / span;
}

StatusLine::State StatusLine::Read(Machine& machine, const Debugger* debugger, bool paused, bool rewinding,
                                   uint32_t now)
{
    State s;
    auto lock = machine.Exclusive();
    TapeDeck& deck = machine.GetTapeDeck();
    s.tape = deck.TapeInserted();
    if (s.tape) {
        s.motor = deck.MotorOn();
        s.tapeStopped = deck.UserStopped();
        s.playedCycles = deck.PlayedCycles();
        s.block = deck.CounterBlock();
        const TapeDeck::Catalogue& catalogue = deck.GetCatalogue();
        s.lengthCycles = catalogue.lengthCycles;
        s.blocks = static_cast<int>(catalogue.blocks.size());
    }
    s.plus3 = machine.CurrentSettings().Plus3;
    if (s.plus3) {
        Plus3& plus3 = machine.GetPlus3();
        s.drive = plus3.SelectedDrive();
        s.disc = dynamic_cast<const DiscImage*>(&plus3.Drive(s.drive)) != nullptr;
        s.track = plus3.Drive(s.drive).HeadTrack();
        // The filing system polls the controller while it works: any access
        // since the last look lights the drive for a while.
        const uint32_t accesses = plus3.ControllerAccesses();
        // The first Read only notes the count, so earlier accesses light nothing. A change seen at
        // 1000 lights the drive until 1500: a read at 1250 still shows it, one at 1500 does so
        // only if the controller is busy.
        if (accessesKnown && accesses != lastAccesses)
            discLitUntil = now + DISC_LIT_MS;
        accessesKnown = true;
        lastAccesses = accesses;
        s.discActive = plus3.ControllerBusy() || Before(now, discLitUntil);
    }
    s.turbo = machine.Turbo();
    s.paused = paused;
    s.rewinding = rewinding;
    s.stopped = debugger && debugger->Stopped();
    if (s.stopped) {
        CpuRegisters r;
        debugger->GetRegisters(r);
        s.pc = r.PC;
        s.a = r.A, s.x = r.X, s.y = r.Y, s.s = r.S, s.p = r.P;
        s.reason = debugger->StopReason();
    }
    // Time spent standing still is no running time.
    if (paused || rewinding || s.stopped)
        meter.Reset();
    else
        meter.Sample(now, machine.FramesCompleted());
    // After a Reset this is negative until two samples lie at least 200 ms apart, and Compose
    // shows a dash.
    s.speed = meter.Multiple();
    return s;
}

std::string StatusLine::TapeTime(uint64_t cycles)
{
    // Rounds down: 1,450,000,000 cycles are 725 seconds, shown as "12:05".
    const uint64_t seconds = cycles / 2000000;
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
    return text;
}

std::string StatusLine::Multiple(double speed)
{
    char text[32];
    // From 99.95 one decimal would round up to "100.0x", so the decimal goes: 99.96 gives "100x".
    std::snprintf(text, sizeof text, speed < 99.95 ? "%.1fx" : "%.0fx", speed);
    return text;
}

StatusLine::Line StatusLine::Compose(const State& s)
{
    Line line;
    if (s.stopped) {
        // The loop's bit 0 is the top bit of P. A clear flag turns into a dot and the third place
        // stays a dash: P = 0x81 gives "N.-....C".
        char flags[9] = "NV-BDIZC";
        for (int bit = 0; bit < 8; ++bit)
            if (bit != 2 && !(s.p & (0x80 >> bit)))
                flags[bit] = '.';
        char registers[64];
        std::snprintf(registers, sizeof registers, "A=%02X X=%02X Y=%02X S=%02X P=%s", s.a, s.x, s.y, s.s, flags);
        char at[24];
        std::snprintf(at, sizeof at, "Stopped at &%04X", s.pc);
        // A stop the user asked for needs no reason; a long reason keeps
        // its first part ("breakpoint 2"), the rest is on the monitor.
        auto where = [&at](const std::string& reason) {
            return reason.empty() || reason == "stopped" ? std::string(at) : std::string(at) + " (" + reason + ")";
        };
        std::string first = where(s.reason);
        // The 3 stands for the gap Draw leaves between fields. Without a colon, find gives npos
        // and the reason stays whole.
        if (first.size() + 3 + std::strlen(registers) > COLUMNS)
            first = where(s.reason.substr(0, s.reason.find(':')));
        line.left = {{first, true}, {registers, false}};
        return line;
    }
    if (s.tape) {
        std::string text = "Tape: ";
        text += s.tapeStopped ? "stopped" : s.motor ? "motor on" : "motor off";
        text += ", " + TapeTime(s.playedCycles) + " of " + TapeTime(s.lengthCycles) + ", block ";
        text += s.block < 0 ? "-" : std::to_string(s.block + 1);
        text += "/" + std::to_string(s.blocks);
        line.left.push_back({text, s.motor && !s.tapeStopped});
    }
    if (s.plus3) {
        const std::string drive = "Drive " + std::to_string(s.drive) + ": ";
        line.left.push_back({drive + (s.disc ? "track " + std::to_string(s.track) : "no disc"), s.discActive});
    }
    if (s.rewinding)
        line.right = {"Rewinding", true};
    else if (s.paused)
        line.right = {"Paused", true};
    else
        line.right = {std::string(s.turbo ? "Turbo " : "Speed ") + (s.speed < 0 ? "-" : Multiple(s.speed)), s.turbo};
    return line;
}

void StatusLine::Draw(Canvas& canvas, const Line& line)
{
    canvas.Fill(0, TOP, canvas.Width(), HEIGHT, Canvas::PANEL);
    canvas.Fill(0, TOP, canvas.Width(), 1, Canvas::BAR);
    const int y = TOP + 2;
    int limit = RIGHT;
    // The right field goes first because its width decides where the left ones must stop; the
    // debugger's line has none and leaves them the full width.
    if (!line.right.text.empty()) {
        const int x = RIGHT - Canvas::TextWidth(line.right.text);
        canvas.Text(x, y, line.right.text, line.right.lit ? Canvas::HIGHLIGHT : Canvas::TEXT);
        limit = x - GAP;
    }
    int x = LEFT;
    for (const Field& field : line.left) {
        if (x >= limit)
            break;
        canvas.Text(x, y, field.text, field.lit ? Canvas::HIGHLIGHT : Canvas::TEXT, limit - x);
        x += Canvas::TextWidth(field.text) + GAP;
    }
}
