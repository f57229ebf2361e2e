/*
 * Carries out the debugger's command language: a line of text goes in, the reply comes back as
 * text. Execute splits the line into words and replaces a short name, then Run goes down a chain
 * of tests on the first word. The order of that chain matters, since it settles which commands
 * wait without the machine's lock, which run under it, and which are refused unless the machine is
 * stopped. Between commands the only state kept here is the name of the trace file; breakpoints,
 * labels and the trace itself are in the debugger.
 */
#include "app/debug/Monitor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "cpu/Cpu.h"
#include "debug/Debugger.h"
#include "host/AtomicFile.h"
#include "host/RegularFile.h"
#include "host/SnapshotFiles.h"
#include "machine/Machine.h"

namespace {

// Serves help and completion only. Run doesn't consult the table, so a new command needs both an
// entry here and a branch there.
struct CommandHelp {
    const char* name;
    const char* usage;
};

// Every command, in the order help lists them.
constexpr CommandHelp COMMANDS[] = {
    {"help", "help [COMMAND]                 this list, or one command's use"},
    {"stop", "stop                           stop at the next instruction"},
    {"continue", "continue (c)                   run on from a stop"},
    {"step", "step [N] (s)                   run one instruction (or N) and stop"},
    {"next", "next (n)                       step, running a JSR through to its return"},
    {"finish", "finish                         run on to the return from this subroutine"},
    {"until", "until ADDR                     run on to ADDR"},
    {"wait", "wait [MS]                      wait until the machine stops (5000 ms, at most 60000)"},
    {"break", "break [exec|read|write|access|io] ADDR[-END] [if COND] [hits N]\n"
              "break irq|rom PAGE [if COND] [hits N]   a breakpoint (N: stop from the Nth hit on)"},
    {"breaks", "breaks                         the breakpoints with their hits"},
    {"enable", "enable ID                      turn a breakpoint on"},
    {"disable", "disable ID                     turn a breakpoint off"},
    {"delete", "delete ID|all                  remove breakpoints"},
    {"regs", "regs (r)                       registers and flags"},
    {"set", "set REG VALUE                  set A X Y S P PC or a flag C Z I D V N"},
    {"mem", "mem ADDR [LEN] (m)             dump memory (LEN bytes, 64 by default)"},
    {"find", "find START END BYTE...         the addresses where the bytes stand"},
    {"write", "write ADDR BYTE...             put bytes into memory"},
    {"dis", "dis [ADDR] [N]                 disassemble N instructions (10) from ADDR (PC)"},
    {"time", "time                           cycle counter, frame number, beam line and column"},
    {"trace", "trace FILE | trace off         trace every instruction; written to FILE at off"},
    {"save", "save FILE START END            write memory START-END to FILE"},
    {"load", "load FILE ADDR                 read FILE into memory at ADDR"},
    {"state", "state save|load FILE           save or open a snapshot (at a frame's end)"},
    {"symbols", "symbols FILE                   load a label file (NAME = &ADDR, ld65 -Ln)"},
    {"eval", "eval EXPR                      an expression's value"},
};

// Applied to the first word of a line only, before Run sees it, so Run tests full names alone.
constexpr struct {
    const char* shortName;
    const char* name;
} ALIASES[] = {{"c", "continue"}, {"s", "step"}, {"n", "next"}, {"r", "regs"}, {"m", "mem"}, {"b", "break"}};

// Splits at any run of white space and knows no quoting, so a file name given to a command can't
// contain a blank.
std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// The limit is tested after each block is added, so a file of exactly `limit` bytes is accepted
// and a larger one is given up at most one buffer past it. On failure `bytes` may hold the part
// already read.
bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error, size_t limit)
{
    int fd = OpenRegularFile(path.c_str(), &error);
    if (fd < 0)
        return false;
    bytes.clear();
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            error = path + ": cannot be read";
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        bytes.append(buffer, size_t(n));
        if (bytes.size() > limit) {
            error = path + ": too large";
            close(fd);
            return false;
        }
    }
    close(fd);
    return true;
}

}  // namespace

// A trace still open is written when the monitor goes, its reply dropped. This needs a living
// debugger, which DebugSession ensures by declaring its debugger before its monitor, so that the
// monitor is destroyed first.
Monitor::~Monitor()
{
    if (!traceFile.empty())
        WriteTrace();
}

// Takes whatever eval takes, not just digits. The 64-bit result is cut to 32 bits, so -1 becomes
// 0xFFFFFFFF and callers that need an address or a byte test the range themselves. The error
// already ends its line, so callers return it as it is.
bool Monitor::Number(const std::string& text, uint32_t& value, std::string& error) const
{
    int64_t v = 0;
    std::string why;
    if (!debugger.Evaluate(text, v, why)) {
        error = "not a value: " + text + " (" + why + ")\n";
        return false;
    }
    value = uint32_t(v);
    return true;
}

// Reads the machine's registers and memory, so the caller must hold the machine's lock.
std::string Monitor::Where()
{
    CpuRegisters r;
    debugger.GetRegisters(r);
    return debugger.RegistersText() + debugger.ListingText(r.PC, 1);
}

// The reply of a command that ran the machine: its stop, or that it runs on.
std::string Monitor::AfterRun(const char* what)
{
    // Must be called without the machine's lock, which is taken below once the wait is over.
    // Running out of time is no failure: the machine simply runs on, and a later wait or stop can
    // pick it up.
    if (!debugger.WaitForStop(waitMilliseconds))
        return std::string(what) + ": still running\n";
    auto lock = machine.Exclusive();
    return "stopped: " + debugger.StopReason() + "\n" + Where();
}

std::string Monitor::WriteTrace()
{
    const std::string text = debugger.TakeTrace();
    std::string error;
    std::string reply;
    if (!WriteFileAtomically(traceFile, text.data(), text.size(), &error))
        reply = "trace not written: " + error + "\n";
    else
        reply = "trace written to " + traceFile + "\n";
    // The name is what marks a trace as open. Clearing it even after a failed write lets a new
    // trace be started and keeps the destructor from writing again.
    traceFile.clear();
    return reply;
}

std::string Monitor::Execute(const std::string& line)
{
    std::vector<std::string> words = Words(line);
    if (words.empty())
        return "";
    for (const auto& a : ALIASES)
        if (words[0] == a.shortName)
            words[0] = a.name;
    return Run(words);
}

// Needs at least one word, which Execute makes sure of.
std::string Monitor::Run(const std::vector<std::string>& w)
{
    const std::string& c = w[0];
    std::string error;
    uint32_t a = 0, b = 0;

    if (c == "help") {
        std::string out;
        for (const CommandHelp& h : COMMANDS)
            if (w.size() < 2 || w[1] == h.name)
                out += std::string(h.usage) + "\n";
        // Empty output means a name was given and not found, as without one every entry is listed;
        // so w[1] exists here.
        return out.empty() ? "no such command: " + w[1] + "\n" : out;
    }
    // The commands that run the machine wait for the stop without the lock.
    if (c == "continue") {
        auto lock = machine.Exclusive();
        if (!debugger.Stopped())
            return "running\n";
        debugger.Continue();
        return "running\n";
    }
    if (c == "step" || c == "next" || c == "finish" || c == "until") {
        {
            // The inner block ends the lock's life before AfterRun, which waits without it and
            // then takes it again. The argument is evaluated under the lock, before the machine is
            // set going.
            auto lock = machine.Exclusive();
            if (c == "step") {
                if (w.size() > 1 && !Number(w[1], a, error))
                    return error;
                debugger.Step(w.size() > 1 ? a : 1);
            } else if (c == "next") {
                debugger.StepOver();
            } else if (c == "finish") {
                debugger.StepOut();
            } else {
                if (w.size() < 2)
                    return "until needs an address\n";
                if (!Number(w[1], a, error))
                    return error;
                debugger.RunTo(uint16_t(a));
            }
        }
        return AfterRun(c.c_str());
    }
    if (c == "wait") {
        int ms = waitMilliseconds;
        if (w.size() > 1) {
            // The lock isn't held yet, so the argument is read as a plain number; in Run,
            // expressions are evaluated only under the lock.
            if (!ParseNumber(w[1], a) || a > 60000)
                return "wait takes milliseconds, at most 60000\n";
            ms = int(a);
        }
        if (!debugger.WaitForStop(ms))
            return "running\n";
        auto lock = machine.Exclusive();
        return "stopped: " + debugger.StopReason() + "\n" + Where();
    }

    // Held to the end of Run for what follows, except that stop and state give it back for a
    // while.
    auto lock = machine.Exclusive();
    if (c == "stop") {
        if (debugger.Stopped())
            return "stopped: " + debugger.StopReason() + "\n" + Where();
        debugger.Stop();
        // The machine needs the lock free to go on to its next instruction and stop there, and
        // AfterRun takes it again.
        lock.unlock();
        return AfterRun("stop");
    }
    if (c == "break") {
        // Without a kind word k stays at 1 and the first word is read as the address of an exec
        // breakpoint. "break write &3000-&30FF hits 3" leaves k at 2 for the range, then gives low
        // 0x3000, high 0x30FF and hits 3.
        Debugger::Kind kind = Debugger::Kind::Exec;
        size_t k = 1;
        static constexpr struct {
            const char* name;
            Debugger::Kind kind;
        } kinds[] = {{"exec", Debugger::Kind::Exec},     {"read", Debugger::Kind::Read},
                     {"write", Debugger::Kind::Write},   {"access", Debugger::Kind::Access},
                     {"io", Debugger::Kind::Io},         {"irq", Debugger::Kind::Irq},
                     {"rom", Debugger::Kind::Rom}};
        if (k < w.size())
            for (const auto& kn : kinds)
                if (w[k] == kn.name) {
                    kind = kn.kind;
                    ++k;
                    break;
                }
        uint32_t low = 0, high = 0;
        if (kind != Debugger::Kind::Irq) {
            if (k >= w.size())
                return "break needs an address\n";
            const std::string& range = w[k++];
            // The search starts at the second character, so a leading minus stays with the value.
            // The first dash after it splits the range, which means the start can't itself be a
            // subtraction. Without a dash, substr takes the whole word and high equals low.
            const size_t dash = range.find('-', 1);
            if (!Number(range.substr(0, dash), low, error))
                return error;
            high = low;
            if (dash != std::string::npos && !Number(range.substr(dash + 1), high, error))
                return error;
            if (low > 0xFFFF || high > 0xFFFF)
                return "addresses are &0000 to &FFFF\n";
        }
        std::string condition;
        // By default the first hit stops. A "hits" with no word after it falls through to the
        // "unexpected" reply.
        uint32_t hits = 1;
        while (k < w.size()) {
            if (w[k] == "hits" && k + 1 < w.size()) {
                if (!ParseNumber(w[k + 1], hits) || hits == 0)
                    return "hits takes a count from 1\n";
                k += 2;
            } else if (w[k] == "if") {
                // The condition runs to "hits" or the line's end.
                ++k;
                // The words are joined again with single blanks: "if A = 5 hits 2" gives the
                // condition "A = 5" and leaves k on "hits" for the next round.
                while (k < w.size() && w[k] != "hits")
                    condition += (condition.empty() ? "" : " ") + w[k++];
                if (condition.empty())
                    return "if needs a condition\n";
            } else {
                return "unexpected: " + w[k] + "\n";
            }
        }
        int id = debugger.Add(kind, uint16_t(low), uint16_t(high), condition, hits, error);
        if (id < 0)
            return error + "\n";
        return "breakpoint " + std::to_string(id) + "\n";
    }
    if (c == "breaks") {
        std::string out;
        for (const Debugger::Breakpoint& bp : debugger.Breakpoints()) {
            char text[160];
            std::snprintf(text, sizeof text, "%d %s %s &%04X-&%04X hits %u/%u", bp.id, Debugger::KindName(bp.kind),
                          bp.enabled ? "on " : "off", bp.low, bp.high, bp.hits, bp.hitsToStop);
            out += text;
            // Added outside the fixed buffer, since a condition can be of any length.
            if (!bp.condition.Empty())
                out += " if " + bp.condition.Text();
            out += "\n";
        }
        return out.empty() ? "no breakpoints\n" : out;
    }
    if (c == "enable" || c == "disable" || c == "delete") {
        if (w.size() < 2)
            return c + " needs a breakpoint number\n";
        if (c == "delete" && w[1] == "all") {
            // -1 stands for every breakpoint; Add reports failure with a negative number, so it is
            // no breakpoint's own.
            debugger.Remove(-1);
            return "";
        }
        if (!ParseNumber(w[1], a))
            return "not a breakpoint number: " + w[1] + "\n";
        const bool done = c == "delete" ? debugger.Remove(int(a)) : debugger.Enable(int(a), c == "enable");
        return done ? "" : "no breakpoint " + w[1] + "\n";
    }
    if (c == "regs")
        return debugger.RegistersText();
    if (c == "eval") {
        if (w.size() < 2)
            return "eval needs an expression\n";
        std::string text;
        for (size_t k = 1; k < w.size(); ++k)
            text += (k > 1 ? " " : "") + w[k];
        int64_t v = 0;
        if (!debugger.Evaluate(text, v, error))
            return "not a value: " + error + "\n";
        char out[64];
        // The hexadecimal form shows the value's 64 bits, so -1 prints as "-1 &FFFFFFFFFFFFFFFF".
        std::snprintf(out, sizeof out, "%lld &%llX\n", static_cast<long long>(v),
                      static_cast<unsigned long long>(v));
        return out;
    }
    if (c == "time") {
        uint32_t line = 0, column = 0;
        debugger.BeamPosition(line, column);
        char out[128];
        std::snprintf(out, sizeof out, "cycle %u frame %llu line %u column %u\n", debugger.CycleCount(),
                      static_cast<unsigned long long>(debugger.FrameNumber()), line, column);
        return out;
    }
    if (c == "mem" || c == "dis") {
        CpuRegisters r;
        debugger.GetRegisters(r);
        // Both commands start at the PC unless told otherwise. The length is capped further down,
        // at the whole 64K for mem and at 1000 instructions for dis, so a huge value can't make an
        // endless reply.
        a = r.PC;
        b = c == "mem" ? 64 : 10;
        if (w.size() > 1 && !Number(w[1], a, error))
            return error;
        if (w.size() > 2 && !Number(w[2], b, error))
            return error;
        if (c == "mem")
            return debugger.DumpText(uint16_t(a), std::min<uint32_t>(b, 0x10000));
        return debugger.ListingText(uint16_t(a), int(std::min<uint32_t>(b, 1000)));
    }

    // The rest change the machine or files: only while it is stopped.
    if (c == "find") {
        if (w.size() < 4)
            return "find needs START END and bytes\n";
        if (!Number(w[1], a, error) || !Number(w[2], b, error))
            return error;
        std::vector<uint8_t> bytes;
        for (size_t k = 3; k < w.size(); ++k) {
            uint32_t v = 0;
            if (!Number(w[k], v, error) || v > 0xFF)
                return "not a byte: " + w[k] + "\n";
            bytes.push_back(uint8_t(v));
        }
        std::string out;
        int found = 0;
        // END is included: for three bytes in &2000 to &20FF the last start tried is &20FD, as
        // 0x20FD + 3 equals 0x20FF + 1. Moving on by one address each time finds overlapping
        // matches too, and the search ends after 256 of them.
        for (uint32_t at = a; at + bytes.size() <= b + 1 && at <= 0xFFFF && found < 256; ++at) {
            size_t n = 0;
            while (n < bytes.size() && debugger.Peek(uint16_t(at + n)) == bytes[n])
                ++n;
            if (n == bytes.size()) {
                char text[16];
                std::snprintf(text, sizeof text, "%04X\n", at);
                out += text;
                ++found;
            }
        }
        return out.empty() ? "not found\n" : out;
    }
    if (c == "symbols") {
        if (w.size() < 2)
            return "symbols needs a file\n";
        std::string text;
        // At most 16 MiB of labels are read.
        if (!ReadWholeFile(w[1], text, error, 16u << 20))
            return error + "\n";
        const size_t n = debugger.Symbols().Load(text);
        return std::to_string(n) + " labels\n";
    }
    if (c == "trace") {
        if (w.size() < 2)
            return "trace needs a file, or off\n";
        if (w[1] == "off") {
            // Tracing is turned off before WriteTrace takes the text, and also when no file is
            // named.
            debugger.SetTracing(false);
            if (traceFile.empty())
                return "no trace\n";
            return WriteTrace();
        }
        if (!traceFile.empty())
            return "already tracing to " + traceFile + "\n";
        // Only the name is noted here. The file isn't touched until the trace is written, so a
        // path that can't be written shows up at "trace off".
        traceFile = w[1];
        debugger.SetTracing(true);
        return "tracing to " + traceFile + "\n";
    }
    if (c == "save") {
        if (w.size() < 4)
            return "save needs FILE START END\n";
        if (!Number(w[2], a, error) || !Number(w[3], b, error))
            return error;
        if (a > 0xFFFF || b > 0xFFFF || b < a)
            return "the range is &0000 to &FFFF, START before END\n";
        std::string bytes;
        // The counter is wider than an address so that the loop can end when END is &FFFF; 16 bits
        // would wrap to 0. END is included, so &2000 to &20FF saves 256 bytes.
        for (uint32_t at = a; at <= b; ++at)
            bytes += char(debugger.Peek(uint16_t(at)));
        if (!WriteFileAtomically(w[1], bytes.data(), bytes.size(), &error))
            return "not saved: " + error + "\n";
        return std::to_string(bytes.size()) + " bytes saved\n";
    }
    // Find, symbols, trace and save are dealt with above and so work on a running machine too. The
    // commands below must be named in this test as well, or a running machine answers that they
    // don't exist.
    if (!debugger.Stopped())
        return c == "set" || c == "write" || c == "load" || c == "state" ? "stop the machine first\n"
                                                                         : "no such command: " + c + "\n";
    if (c == "set") {
        if (w.size() < 3)
            return "set needs a register and a value\n";
        if (!Number(w[2], a, error))
            return error;
        // Register names are passed on in capitals, so "set pc" and "set PC" are the same.
        std::string name = w[1];
        for (char& ch : name)
            ch = char(std::toupper(static_cast<unsigned char>(ch)));
        if (!debugger.SetRegister(name, a))
            return "no register " + w[1] + "\n";
        return debugger.RegistersText();
    }
    if (c == "write") {
        if (w.size() < 3)
            return "write needs an address and bytes\n";
        if (!Number(w[1], a, error))
            return error;
        // All the bytes are read before the first is put in place, so a bad word leaves memory
        // unchanged. Addresses wrap at 16 bits: two bytes written at &FFFF go to &FFFF and &0000.
        std::vector<uint8_t> bytes;
        for (size_t k = 2; k < w.size(); ++k) {
            uint32_t v = 0;
            if (!Number(w[k], v, error) || v > 0xFF)
                return "not a byte: " + w[k] + "\n";
            bytes.push_back(uint8_t(v));
        }
        for (size_t k = 0; k < bytes.size(); ++k)
            debugger.Poke(uint16_t(a + k), bytes[k]);
        return "";
    }
    if (c == "load") {
        if (w.size() < 3)
            return "load needs FILE ADDR\n";
        if (!Number(w[2], a, error))
            return error;
        std::string bytes;
        if (!ReadWholeFile(w[1], bytes, error, 0x10000))
            return error + "\n";
        // A file may end exactly at the top: 256 bytes at &FF00 fit, as 0xFF00 + 0x100 equals
        // 0x10000. The test comes before the first Poke, so a refused file changes nothing.
        if (a + bytes.size() > 0x10000)
            return "the file runs past &FFFF\n";
        for (size_t k = 0; k < bytes.size(); ++k)
            debugger.Poke(uint16_t(a + k), uint8_t(bytes[k]));
        return std::to_string(bytes.size()) + " bytes loaded\n";
    }
    if (c == "state") {
        if (w.size() < 3 || (w[1] != "save" && w[1] != "load"))
            return "state save FILE, or state load FILE\n";
        // A snapshot is taken at a frame's end: with the run loop ended,
        // the machine runs on to it, past any breakpoint, and holds there.
        lock.unlock();
        // Remembered so that the run loop is started again only if it was running when the command
        // came.
        const bool wasRunning = machine.Running();
        if (wasRunning)
            machine.Stop();
        debugger.Suspend();
        bool done;
        if (w[1] == "save") {
            done = SaveSnapshot(machine, w[2].c_str(), &error);
        } else {
            done = machine.OpenMedia(w[2].c_str());
            error = machine.MediaError();
        }
        debugger.Resume();
        // Done before the loop is started again, so that it comes up held at the stop instead of
        // running on. This happens after a failure too.
        debugger.HoldStopped(w[1] == "save" ? "state saved" : "state loaded");
        if (wasRunning)
            machine.Start();
        // Where reads the machine, which may have its run loop back by now.
        lock = machine.Exclusive();
        if (!done)
            return "state " + w[1] + " failed: " + (error.empty() ? "not a snapshot" : error) + "\n";
        return "state " + w[1] + (w[1] == "save" ? "d\n" : "ed\n") + Where();
    }
    return "no such command: " + c + "\n";
}

// Takes no machine lock. In DebugSession the gate's mutex keeps it apart from Execute, and so from
// a symbols command changing the labels it reads.
std::vector<std::string> Monitor::Complete(const std::string& line, const std::string& begun) const
{
    // A trailing blank means the first word is finished: "br" offers break and breaks, while
    // "break " goes on to labels.
    std::vector<std::string> out;
    // The first word is a command; later ones are labels.
    if (Words(line).size() <= 1 && (line.empty() || line.back() != ' ')) {
        for (const CommandHelp& h : COMMANDS)
            if (std::string(h.name).rfind(begun, 0) == 0)
                out.push_back(h.name);
        return out;
    }
    return debugger.Symbols().NamesStartingWith(begun);
}
