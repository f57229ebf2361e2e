/*
 * Runs the processor one instruction at a time whenever something must be watched, and hands it
 * back to the fast step when nothing is. The calls from outside set a mode, a flag or a
 * breakpoint, then have Attach choose which step the core uses. At a boundary the debug step asks
 * StopsBefore whether to park; if not, it runs one instruction, through WatchBus when accesses
 * matter, and ends with AfterInstruction. Saw, Hit and AfterInstruction never stop anything
 * themselves: they leave a reason in pendingReason, which the next StopsBefore acts on.
 */
#include "debug/Debugger.h"

#include <chrono>
#include <cstdio>

#include "cpu/Cpu.h"
#include "cpu/InstructionSet.h"
#include "cpu/InstructionStep.h"
#include "debug/Disassembler.h"
#include "machine/Machine.h"

// The processor's bus with every access shown to the debugger after it is
// made: same cycles, same transfers.
template <class Inner>
class WatchBus {
public:
    WatchBus(Inner& inner, Debugger& debugger) : inner(inner), debugger(debugger) {}

    template <Route R = Route::TrapBitmap>
    uint8_t Read(uint16_t address)
    {
        uint8_t value = inner.template Read<R>(address);
        debugger.Saw(address, value, false);
        return value;
    }
    // The companion passes through untouched both ways, so a read and the write that follows it
    // behave as on the inner bus.
    template <Route R = Route::TrapBitmap>
    uint8_t ReadC(uint16_t address, uint32_t& companion)
    {
        uint8_t value = inner.template ReadC<R>(address, companion);
        debugger.Saw(address, value, false);
        return value;
    }
    template <Route R = Route::TrapBitmap>
    void Write(uint16_t address, uint8_t value, uint32_t companion)
    {
        inner.template Write<R>(address, value, companion);
        debugger.Saw(address, value, true);
    }
    template <Route R = Route::TrapBitmap>
    void WriteB(uint16_t address, uint8_t value)
    {
        inner.template WriteB<R>(address, value);
        debugger.Saw(address, value, true);
    }
    // Idle and Halt carry no address and value to show, so they reach neither the trace nor a
    // breakpoint.
    void Idle(uint16_t page) { inner.Idle(page); }
    void Halt() { inner.Halt(); }

private:
    Inner& inner;
    Debugger& debugger;
};

namespace {

// Expressions read the processor as the debugger shows it.
class MachineContext final : public ExpressionContext {
public:
    // The registers are copied once, here, while memory is read afresh at each use; a context is
    // therefore made for one evaluation and not kept.
    explicit MachineContext(const Debugger& debugger) : debugger(debugger) { debugger.GetRegisters(r); }
    uint32_t Register(std::string_view name) const override
    {
        if (name == "A") return r.A;
        if (name == "X") return r.X;
        if (name == "Y") return r.Y;
        if (name == "S") return r.S;
        if (name == "P") return r.P;
        if (name == "PC") return r.PC;
        static constexpr struct {
            const char* name;
            uint8_t bit;
        } flags[] = {{"C", 0x01}, {"Z", 0x02}, {"I", 0x04}, {"D", 0x08}, {"V", 0x40}, {"N", 0x80}};
        for (const auto& f : flags)
            if (name == f.name)
                return (r.P & f.bit) ? 1 : 0;
        // An unknown name reads as 0 and raises no error.
        return 0;
    }
    uint8_t Memory(uint16_t address) const override { return debugger.Peek(address); }

private:
    const Debugger& debugger;
    CpuRegisters r;
};

// One bit for each kind of watching, so that overlapping breakpoints can share a byte of the watch
// map: an address with an Exec and an Access breakpoint holds 1 | 2 | 4 = 7.
constexpr uint8_t EXEC = 1, READ = 2, WRITE = 4;

// The Electron's paging register and its mirrors in page &FE.
bool IsPagingRegister(uint16_t address) { return (address & 0xFF0F) == 0xFE05; }

}  // namespace

// make_unique zeroes the array, so no address is watched before the first Rebuild.
Debugger::Debugger(Machine& m) : machine(m), watch(std::make_unique<uint8_t[]>(0x10000)) {}

// The core holds a pointer to this object while the debug step is in, so the ordinary step must go
// back before the object dies. The machine must still exist at this point.
Debugger::~Debugger() { Attach(false); }

const char* Debugger::KindName(Kind kind)
{
    switch (kind) {
    case Kind::Exec: return "exec";
    case Kind::Read: return "read";
    case Kind::Write: return "write";
    case Kind::Access: return "access";
    case Kind::Io: return "io";
    case Kind::Irq: return "irq";
    case Kind::Rom: return "rom";
    }
    return "?";
}

// Breakpoints ----------------------------------------------------------------

int Debugger::Add(Kind kind, uint16_t low, uint16_t high, const std::string& condition, uint32_t hitsToStop,
                  std::string& error)
{
    // Every check comes before nextId and the list are touched, so a refused breakpoint uses up no
    // id and changes nothing but the error text.
    if (high < low) {
        error = "the range ends before it begins";
        return -1;
    }
    if (kind == Kind::Io && (low < 0xFC00 || high > 0xFEFF)) {
        error = "I/O registers lie at &FC00-&FEFF";
        return -1;
    }
    // Only low is compared with the page selected; high plays no part for this kind.
    if (kind == Kind::Rom && low > 15) {
        error = "ROM pages are 0 to 15";
        return -1;
    }
    Breakpoint b;
    if (!condition.empty() && !b.condition.Parse(condition, &symbols)) {
        error = "condition: " + b.condition.Error();
        return -1;
    }
    b.id = nextId++;
    b.kind = kind;
    b.low = low;
    b.high = high;
    // A count of 0 is taken as 1, stopping at the first hit.
    b.hitsToStop = hitsToStop == 0 ? 1 : hitsToStop;
    breakpoints.push_back(std::move(b));
    Rebuild();
    return breakpoints.back().id;
}

bool Debugger::Enable(int id, bool on)
{
    for (Breakpoint& b : breakpoints)
        if (b.id == id) {
            // The hit count is kept across disabling, so a breakpoint that had already reached
            // hitsToStop stops again at its next hit.
            b.enabled = on;
            Rebuild();
            return true;
        }
    return false;
}

bool Debugger::Remove(int id)
{
    if (id < 0) {
        breakpoints.clear();
        Rebuild();
        return true;
    }
    for (auto it = breakpoints.begin(); it != breakpoints.end(); ++it)
        if (it->id == id) {
            // The erase invalidates the iterator, which is why the loop is left at once.
            breakpoints.erase(it);
            Rebuild();
            return true;
        }
    return false;
}

void Debugger::Rebuild()
{
    // The map is built anew from the whole list, as a bit may be owed to several breakpoints and
    // could not simply be cleared when one of them goes.
    std::fill(watch.get(), watch.get() + 0x10000, uint8_t(0));
    watchesMemory = watchesIrq = watchesRom = false;
    for (const Breakpoint& b : breakpoints) {
        if (!b.enabled)
            continue;
        uint8_t bits = 0;
        switch (b.kind) {
        case Kind::Exec: bits = EXEC; break;
        case Kind::Read: bits = READ; break;
        case Kind::Write: bits = WRITE; break;
        case Kind::Access:
        case Kind::Io: bits = READ | WRITE; break;
        case Kind::Irq: watchesIrq = true; break;
        case Kind::Rom:
            // A Rom breakpoint sets no bits in the map, since Saw recognises the paging register
            // itself, but it needs watchesMemory so that writes go through WatchBus at all.
            watchesRom = true;
            watchesMemory = true;
            break;
        }
        if (bits & (READ | WRITE))
            watchesMemory = true;
        // The counter is wider than an address on purpose: with high at &FFFF a 16-bit one would
        // wrap to 0 and the loop would never end.
        if (bits)
            for (uint32_t a = b.low; a <= b.high; ++a)
                watch[a] |= bits;
    }
    // True here means "if there is cause": after the last breakpoint is removed, this same call
    // takes the debug step out.
    Attach(true);
}

// Whether the breakpoint, reached, counts a hit and stops.
bool Debugger::Hit(Breakpoint& b)
{
    // A false condition does not count as a hit. With hitsToStop at 3, the first two true arrivals
    // only raise the count, and the third and those after it stop. As calling this counts, callers
    // test kind and range first.
    if (!b.condition.Empty() && b.condition.Evaluate(MachineContext(*this)) == 0)
        return false;
    ++b.hits;
    return b.hits >= b.hitsToStop;
}

// Running and stopping -------------------------------------------------------

// The step is in the core while anything is watched or asked for.
void Debugger::Attach(bool want)
{
    // The caller's wish is only half of it: the debug step goes in when it is wanted, not
    // suspended, and has something to do. Whatever changes one of these conditions from outside
    // must call Attach again, or the core keeps the step it had.
    want = want && !suspended &&
           (!breakpoints.empty() || mode != Mode::Run || stopAsked || tracing || !pendingReason.empty());
    if (want == attached)
        return;
    attached = want;
    if (want)
        machine.GetCpu().SetInstructionStep(DebugStep, this);
    else
        machine.GetCpu().SetInstructionStep(InstructionStep);
}

void Debugger::Suspend()
{
    // While this is set, Attach(true) cannot put the step back, so breakpoints changed meanwhile
    // are just noted until Resume.
    suspended = true;
    Attach(false);
}

void Debugger::Resume()
{
    suspended = false;
    Attach(true);
}

void Debugger::Request(const std::string& reason)
{
    // The first reason wins. If the last instruction of a step also hits a watched address, Saw
    // comes before AfterInstruction, so the breakpoint is reported and not "step".
    if (pendingReason.empty())
        pendingReason = reason;
}

void Debugger::Stop()
{
    if (stopped)
        return;
    // The flag is looked at only by StopsBefore, so the debug step must be attached for the stop
    // to happen.
    stopAsked = true;
    Attach(true);
}

void Debugger::Continue()
{
    if (!stopped)
        return;
    {
        std::lock_guard<std::mutex> lock(stopMutex);
        stopped = false;
    }
    // The right step is put in before the hold is lifted, so the machine does not set off with the
    // wrong one.
    Attach(true);
    machine.SetHeld(false);
}

void Debugger::Step(uint32_t count)
{
    mode = Mode::Step;
    // A count of 0 becomes 1, as the decrement in AfterInstruction would otherwise wrap round to a
    // huge count.
    stepsLeft = count == 0 ? 1 : count;
    Continue();
    // Continue returns early when the machine is already running, without attaching; this call
    // covers that case.
    Attach(true);
}

void Debugger::StepOver()
{
    CpuRegisters r;
    GetRegisters(r);
    // &20 is JSR, three bytes long. From &2000 the target is &2003, and the stack pointer is kept
    // so that a recursive call coming back to &2003 deeper in the stack is not taken for the end.
    if (Peek(r.PC) == 0x20) {
        mode = Mode::Over;
        target = uint16_t(r.PC + 3);
        stackAtStart = r.S;
        Continue();
        Attach(true);
    } else {
        Step(1);
    }
}

void Debugger::StepOut()
{
    CpuRegisters r;
    GetRegisters(r);
    mode = Mode::Out;
    stackAtStart = r.S;
    Continue();
    Attach(true);
}

void Debugger::RunTo(uint16_t address)
{
    // The test is made before an instruction runs, so the one at the target is not executed. When
    // continuing from a stop at the target itself, that first boundary is passed over and the run
    // goes on until it is reached again.
    mode = Mode::To;
    target = address;
    Continue();
    Attach(true);
}

bool Debugger::WaitForStop(int milliseconds)
{
    std::unique_lock<std::mutex> lock(stopMutex);
    // The predicate covers a stop made before the wait began as well as a wake without cause. The
    // result is false on a timeout, and also when EndWaits woke the thread with the machine still
    // running.
    stopChanged.wait_for(lock, std::chrono::milliseconds(milliseconds),
                         [this] { return stopped.load() || waitsEnded; });
    return stopped;
}

void Debugger::EndWaits()
{
    {
        std::lock_guard<std::mutex> lock(stopMutex);
        waitsEnded = true;
    }
    stopChanged.notify_all();
}

void Debugger::HoldStopped(const std::string& reason)
{
    machine.SetHeld(true);
    {
        // Although stopped is atomic, it is set under the mutex: a waiter tests it holding the
        // same mutex, so the change cannot fall between its test and its sleep and leave the
        // notice unheard.
        std::lock_guard<std::mutex> lock(stopMutex);
        stopReason = reason;
        stopped = true;
    }
    stopChanged.notify_all();
}

// The step ----------------------------------------------------------------

void Debugger::DebugStep(CpuState& state, CpuBus& bus)
{
    // The context is the pointer Attach gave to SetInstructionStep.
    static_cast<Debugger*>(bus.stepContext)->Step(state, bus);
}

// Whether the instruction at the boundary is to wait for a continue.
bool Debugger::StopsBefore(const CpuState& s)
{
    if (stopAsked) {
        stopAsked = false;
        Request("stopped");
    }
    // The exemption lasts for one boundary only. A loop that comes back to the same address stops
    // there again, and -1 matches no PC.
    const bool resumed = resumedAt == s.PC;
    resumedAt = -1;
    // The map spares the list a search at addresses without an execution breakpoint. The first one
    // that stops ends the search, so later ones at the same address do not count this arrival.
    if (!resumed && (watch[s.PC] & EXEC))
        for (Breakpoint& b : breakpoints)
            if (b.enabled && b.kind == Kind::Exec && s.PC >= b.low && s.PC <= b.high && Hit(b)) {
                char text[64];
                std::snprintf(text, sizeof text, "breakpoint %d", b.id);
                Request(text);
                break;
            }
    if (!resumed && mode == Mode::To && s.PC == target) {
        mode = Mode::Run;
        Request("run to");
    }
    // This also picks up reasons left by the previous instruction's accesses or by
    // AfterInstruction.
    return !pendingReason.empty();
}

void Debugger::Step(CpuState& s, CpuBus& bus)
{
    if (StopsBefore(s)) {
        Cpu& cpu = machine.GetCpu();
        {
            std::lock_guard<std::mutex> lock(stopMutex);
            stopReason = pendingReason;
            stopped = true;
        }
        // Nothing owning memory lives on the core's stack across a park: a
        // machine that goes while its core is parked never unwinds it.
        pendingReason.clear();
        // Any stop cancels the step in progress: a breakpoint met inside a subroutine being
        // stepped over ends the step over too.
        mode = Mode::Run;
        resumedAt = s.PC;
        machine.SetHeld(true);
        stopChanged.notify_all();
        // Resumed by a continue, or by a run that does not hold for the
        // debugger (frames run on the calling thread, a snapshot's run to
        // the frame's end, after which the debugger may be gone): nothing
        // of it is touched after the park. Back round the core's loop,
        // which takes up any registers set meanwhile.
        if (cpu.EndSliceAtBoundary())
            return;
        // The core cannot park here (a synchronisation runs it): the stop
        // waits for the next boundary.
        {
            std::lock_guard<std::mutex> lock(stopMutex);
            stopped = false;
        }
        machine.SetHeld(false);
        // The reason is put back so that the next boundary stops with it, while the instruction
        // here runs now. resumedAt is cleared because the machine was not really stopped at this
        // address.
        pendingReason = stopReason;
        resumedAt = -1;
    }

    const uint16_t address = s.PC;
    const uint8_t sBefore = s.S;
    // Taken before the instruction runs, for the RTS and RTI test of a step out. Peek does not go
    // through WatchBus, so this adds no access to the trace.
    const uint8_t opcode = Peek(address);
    // Stepping and execution breakpoints need no view of the accesses, so they alone leave the
    // plain bus in use.
    const bool watching = watchesMemory || tracing;
    std::string& line = traceLine;  // a member: the core may park mid-instruction
    line.clear();
    if (tracing) {
        CpuRegisters r;
        GetRegisters(r);
        char text[96];
        std::snprintf(text, sizeof text, "%10u %04X  %-24s A=%02X X=%02X Y=%02X S=%02X P=%02X", CycleCount(),
                      address, InstructionText(address).c_str(), r.A, r.X, r.Y, r.S, r.P);
        line = text;
    }
    // The difference is unsigned, so it survives a wrap of the counter: from &FFFFFFFE to 3 is 5
    // cycles.
    const uint32_t cyclesBefore = CycleCount();
    accesses.clear();
    bool interrupted = false;
    {
        LocalBus local(bus);
        if (watching) {
            WatchBus<LocalBus> watched(local, *this);
            const Fetched f = FetchInstruction(s, watched);
            ExecuteOpcode(s, watched, f.opcode, f);
            // The pending interrupt is sampled between executing and finishing the instruction,
            // and Irq breakpoints are judged by its value at this point.
            interrupted = s.irqPending;
            FinishInstruction(s, watched);
        } else {
            const Fetched f = FetchInstruction(s, local);
            ExecuteOpcode(s, local, f.opcode, f);
            interrupted = s.irqPending;
            FinishInstruction(s, local);
        }
    }
    if (tracing && !traceFull) {
        char text[48];
        std::snprintf(text, sizeof text, " %3u cycles", CycleCount() - cyclesBefore);
        line += text;
        for (const Access& a : accesses) {
            std::snprintf(text, sizeof text, " %c%04X=%02X", a.write ? 'w' : 'r', a.address, a.value);
            line += text;
        }
        line += '\n';
        // A line goes in whole or not at all. The one that would pass MAX_TRACE is dropped and
        // tracing turns itself off.
        if (trace.size() + line.size() > MAX_TRACE) {
            traceFull = true;
            tracing = false;
        } else {
            trace += line;
        }
    }
    AfterInstruction(s, opcode, address, sBefore, interrupted);
}

void Debugger::Saw(uint16_t address, uint8_t value, bool write)
{
    if (tracing)
        accesses.push_back({address, value, write});
    const uint8_t bits = watch[address];
    // The paging test ignores bits 4 to 7 of the address, so a write to &FE35 counts like one to
    // &FE05, and only the low four bits of the value are the page: &2C selects 12. This comes
    // before the map is consulted, as Rom breakpoints have no bits there.
    if (watchesRom && write && IsPagingRegister(address))
        for (Breakpoint& b : breakpoints)
            if (b.enabled && b.kind == Kind::Rom && (value & 0x0F) == b.low && Hit(b)) {
                char text[64];
                std::snprintf(text, sizeof text, "breakpoint %d: ROM page %u selected", b.id, value & 0x0F);
                Request(text);
            }
    if (!(bits & (write ? WRITE : READ)))
        return;
    for (Breakpoint& b : breakpoints) {
        if (!b.enabled || address < b.low || address > b.high)
            continue;
        // Exec, Irq and Rom breakpoints whose low and high happen to span the address fall through
        // to false here.
        const bool kindMatches = b.kind == Kind::Access || b.kind == Kind::Io ||
                                 (write ? b.kind == Kind::Write : b.kind == Kind::Read);
        if (kindMatches && Hit(b)) {
            char text[96];
            std::snprintf(text, sizeof text, "breakpoint %d: %s &%04X %s &%02X", b.id, write ? "write" : "read",
                          address, write ? "=" : "gave", value);
            Request(text);
            // The first breakpoint to stop ends the search, so those after it do not count this
            // access.
            return;
        }
    }
}

void Debugger::AfterInstruction(const CpuState& s, uint8_t opcode, uint16_t address, uint8_t sBefore,
                                bool interrupted)
{
    (void)address;
    (void)sBefore;
    if (interrupted && watchesIrq)
        for (Breakpoint& b : breakpoints)
            if (b.enabled && b.kind == Kind::Irq && Hit(b)) {
                char text[64];
                std::snprintf(text, sizeof text, "breakpoint %d: interrupt", b.id);
                Request(text);
                break;
            }
    switch (mode) {
    case Mode::Run:
    case Mode::To: break;
    case Mode::Step:
        // Counted after the instruction: a step of 2 leaves 1, then 0, and the stop falls at the
        // boundary that follows.
        if (--stepsLeft == 0) {
            mode = Mode::Run;
            Request("step");
        }
        break;
    case Mode::Over:
        if (s.PC == target && s.S >= stackAtStart) {
            mode = Mode::Run;
            Request("step over");
        }
        break;
    case Mode::Out:
        // An RTS or RTI that leaves the frame the step began in.
        if ((opcode == 0x60 || opcode == 0x40) && s.S > stackAtStart) {
            mode = Mode::Run;
            Request("step out");
        }
        break;
    }
}

// State ---------------------------------------------------------------------

void Debugger::GetRegisters(CpuRegisters& r) const { machine.GetCpu().GetRegisters(r); }

bool Debugger::SetRegister(const std::string& name, uint32_t value)
{
    Cpu& cpu = machine.GetCpu();
    CpuRegisters r;
    cpu.GetRegisters(r);
    static constexpr struct {
        const char* name;
        uint8_t bit;
    } flags[] = {{"C", 0x01}, {"Z", 0x02}, {"I", 0x04}, {"D", 0x08}, {"V", 0x40}, {"N", 0x80}};
    // Values are cut to the register's width, so &1FF leaves &FF in A. Names must match exactly,
    // in capitals.
    if (name == "A") r.A = uint8_t(value);
    else if (name == "X") r.X = uint8_t(value);
    else if (name == "Y") r.Y = uint8_t(value);
    else if (name == "S") r.S = uint8_t(value);
    else if (name == "P") r.P = uint8_t(value);
    else if (name == "PC") r.PC = uint16_t(value);
    else {
        bool found = false;
        for (const auto& f : flags)
            if (name == f.name) {
                r.P = value ? uint8_t(r.P | f.bit) : uint8_t(r.P & ~f.bit);
                found = true;
            }
        if (!found)
            return false;
    }
    // The whole set is written back with one member changed; an unknown name has returned before
    // this, leaving the processor as it was.
    cpu.SetRegistersAtBoundary(r);
    return true;
}

uint8_t Debugger::Peek(uint16_t address) const
{
    CpuRegisters r;
    GetRegisters(r);
    // Starts at 0 so that the result is defined even if nothing is stored in it.
    uint8_t byte = 0;
    machine.GetCpu().PeekMemoryByte(r.PC, address, byte);
    return byte;
}

void Debugger::Poke(uint16_t address, uint8_t value)
{
    CpuRegisters r;
    GetRegisters(r);
    machine.GetCpu().PokeMemory(r.PC, address, value, 0);
}

bool Debugger::Evaluate(const std::string& text, int64_t& value, std::string& error) const
{
    Expression e;
    // On failure only error is written, and on success only value.
    if (!e.Parse(text, &symbols)) {
        error = e.Error();
        return false;
    }
    value = e.Evaluate(MachineContext(*this));
    return true;
}

uint32_t Debugger::CycleCount() const { return machine.GetCpu().MachineCycleCount(); }

uint64_t Debugger::FrameNumber() const { return machine.FramesCompleted(); }

void Debugger::BeamPosition(uint32_t& line, uint32_t& column) const
{
    const uint32_t position = machine.GetCpu().MachineFramePosition();
    line = position / 128;
    column = position % 128;
}

std::string Debugger::RegistersText() const
{
    CpuRegisters r;
    GetRegisters(r);
    char flags[9] = "NV-BDIZC";
    // The mask moves from N at the left to C at the right, so P=&85 gives N.-..I.C, the unused
    // bit's place being set back to a dash below.
    for (int bit = 0; bit < 8; ++bit)
        if (!(r.P & (0x80 >> bit)))
            flags[bit] = '.';
    flags[2] = '-';
    char text[128];
    std::snprintf(text, sizeof text, "PC=%04X A=%02X X=%02X Y=%02X S=%02X P=%02X %s\n", r.PC, r.A, r.X, r.Y, r.S,
                  r.P, flags);
    return text;
}

std::string Debugger::DumpText(uint16_t address, uint32_t length) const
{
    std::string out;
    uint32_t a = address;
    // The end is held in 32 bits and capped at the top of memory, so 32 bytes from &FFF8 give one
    // row of eight and do not wrap to &0000.
    const uint32_t end = std::min<uint32_t>(a + length, 0x10000);
    while (a < end) {
        char text[16];
        std::snprintf(text, sizeof text, "%04X ", a);
        out += text;
        std::string chars;
        for (uint32_t k = 0; k < 16 && a + k < end; ++k) {
            const uint8_t b = Peek(uint16_t(a + k));
            std::snprintf(text, sizeof text, " %02X", b);
            out += text;
            chars += b >= 0x20 && b < 0x7F ? char(b) : '.';
        }
        out += "  " + chars + "\n";
        a += 16;
    }
    return out;
}

std::string Debugger::InstructionText(uint16_t address) const
{
    // Three bytes are fetched whatever the opcode, as no 6502 instruction is longer; near &FFFF
    // the addresses wrap to &0000.
    uint8_t bytes[3] = {Peek(address), Peek(uint16_t(address + 1)), Peek(uint16_t(address + 2))};
    return disassembler::Text(address, bytes, &symbols);
}

std::string Debugger::ListingText(uint16_t address, int count, uint16_t* next) const
{
    std::string out;
    for (int n = 0; n < count; ++n) {
        if (const std::string* name = symbols.NameOf(address))
            out += *name + ":\n";
        const uint8_t opcode = Peek(address);
        const int length = disassembler::Length(opcode);
        char text[32];
        std::snprintf(text, sizeof text, "%04X ", address);
        std::string line = text;
        // Short instructions are padded with blanks as wide as a printed byte, which keeps the
        // text column aligned.
        for (int k = 0; k < 3; ++k) {
            if (k < length)
                std::snprintf(text, sizeof text, " %02X", Peek(uint16_t(address + k)));
            else
                std::snprintf(text, sizeof text, "   ");
            line += text;
        }
        out += line + "  " + InstructionText(address) + "\n";
        address = uint16_t(address + length);
    }
    // The address after the last instruction listed, from which a following call can carry on.
    if (next)
        *next = address;
    return out;
}

void Debugger::SetTracing(bool on)
{
    tracing = on;
    // Turning tracing on discards an earlier trace, while turning it off keeps the text for
    // TakeTrace.
    if (on) {
        trace.clear();
        traceFull = false;
    }
    Attach(true);
}

std::string Debugger::TakeTrace()
{
    std::string taken;
    // The swap hands the text over without copying it and leaves the trace empty, so a trace still
    // running has its full room again. traceFull stays as it was until tracing is next turned on.
    taken.swap(trace);
    return taken;
}
