#pragma once
// The debugger's core: breakpoints, stepping, and the machine's state shown
// and changed, as bytes and text (files belong to the monitor around it).
//
// It stops the processor without changing what it does. While it has
// something to watch (a breakpoint, a step, a trace, a stop asked for) it
// puts its own step in the processor's core in place of the fast
// instruction loop; with nothing to watch the fast loop runs untouched. Its
// step stops at an instruction boundary by ending the processor's slice
// there (the other components then run to the same cycle) and pausing the
// run loop; continuing resumes the core where it parked, so a run with stops
// makes the same cycles, frames and sound as one without.
//
// Watched memory accesses are seen through a bus that wraps the processor's
// own; a stop they cause comes at the end of the instruction that made them.
//
// Threads: the step runs on the machine's run loop. Everything else is called
// under Machine::Exclusive() (the monitor's commands), except WaitForStop,
// which must be called without it.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cpu/CpuBus.h"
#include "cpu/CpuState.h"
#include "debug/Expression.h"
#include "debug/SymbolTable.h"

class Machine;
struct CpuRegisters;

class Debugger {
public:
    enum class Kind : uint8_t { Exec, Read, Write, Access, Io, Irq, Rom };
    struct Breakpoint {
        int id = 0;
        Kind kind = Kind::Exec;
        uint16_t low = 0, high = 0;  // the address range (Exec, Read, Write, Access, Io); the page (Rom)
        Expression condition;        // empty: always
        uint32_t hitsToStop = 1;     // stops from this hit on
        uint32_t hits = 0;           // times it was reached with its condition true
        bool enabled = true;
    };

    explicit Debugger(Machine& machine);
    ~Debugger();
    Debugger(const Debugger&) = delete;
    Debugger& operator=(const Debugger&) = delete;

    SymbolTable& Symbols() { return symbols; }
    const SymbolTable& Symbols() const { return symbols; }

    // Breakpoints. Add returns the new id, or -1 with `error` set.
    int Add(Kind kind, uint16_t low, uint16_t high, const std::string& condition, uint32_t hitsToStop,
            std::string& error);
    bool Enable(int id, bool on);
    bool Remove(int id);  // -1: all
    const std::vector<Breakpoint>& Breakpoints() const { return breakpoints; }
    static const char* KindName(Kind kind);

    // Running and stopping. A run that does not hold for the debugger
    // (RunFrames on the calling thread) passes a stop by, and Stopped()
    // then stays true until the next stop or continue.
    bool Stopped() const { return stopped; }
    const std::string& StopReason() const { return stopReason; }
    void Stop();             // at the next instruction boundary
    void Continue();
    void Step(uint32_t count = 1);
    void StepOver();         // a JSR runs to its return; anything else is one step
    void StepOut();          // on to the return from the present subroutine
    void RunTo(uint16_t address);
    // Blocks until the machine is stopped or `milliseconds` pass; true when
    // stopped. Not under Machine::Exclusive().
    bool WaitForStop(int milliseconds);
    // Ends every wait at once, and those to come (the monitors are closing).
    void EndWaits();
    // Marks the machine stopped without a step of its own (it is held, and
    // the core parked at a boundary, after a snapshot was saved or opened).
    void HoldStopped(const std::string& reason);
    // Takes the step out of the core (and back in), for work that runs the
    // machine itself, such as a snapshot's run to the frame's end.
    void Suspend();
    void Resume();

    // State.
    void GetRegisters(CpuRegisters& registers) const;
    // A register (A X Y S P PC) or flag (C Z I D V N); false for another name.
    bool SetRegister(const std::string& name, uint32_t value);
    uint8_t Peek(uint16_t address) const;
    void Poke(uint16_t address, uint8_t value);
    // An expression's value now (numbers, labels, registers, memory).
    bool Evaluate(const std::string& text, int64_t& value, std::string& error) const;
    uint32_t CycleCount() const;
    uint64_t FrameNumber() const;
    void BeamPosition(uint32_t& line, uint32_t& column) const;

    // Text: the registers with their flags, a hex dump, a listing.
    std::string RegistersText() const;
    std::string DumpText(uint16_t address, uint32_t length) const;
    std::string ListingText(uint16_t address, int count, uint16_t* next = nullptr) const;
    std::string InstructionText(uint16_t address) const;

    // The trace: while on, every instruction's line (cycle, address, bytes,
    // listing, registers before it, then each bus access), kept here until
    // taken, at most MAX_TRACE bytes (then tracing ends by itself).
    static constexpr size_t MAX_TRACE = 64u << 20;
    void SetTracing(bool on);
    bool Tracing() const { return tracing; }
    bool TraceFull() const { return traceFull; }
    std::string TakeTrace();

    // The processor step, for Cpu::SetInstructionStep.
    static void DebugStep(CpuState& state, CpuBus& bus);

private:
    struct Access {
        uint16_t address;
        uint8_t value;
        bool write;
    };
    template <class Inner>
    friend class WatchBus;
    void Saw(uint16_t address, uint8_t value, bool write);

    void Step(CpuState& state, CpuBus& bus);
    bool StopsBefore(const CpuState& state);
    void AfterInstruction(const CpuState& state, uint8_t opcode, uint16_t address, uint8_t sBefore, bool interrupted);
    bool Hit(Breakpoint& b);
    void Request(const std::string& reason);
    void Rebuild();
    void Attach(bool on);

    Machine& machine;
    SymbolTable symbols;
    std::vector<Breakpoint> breakpoints;
    int nextId = 1;
    // Per address: bit 0 an execution breakpoint, bit 1 read watched, bit 2
    // written watched.
    std::unique_ptr<uint8_t[]> watch;
    bool watchesMemory = false, watchesIrq = false, watchesRom = false;

    // Stepping.
    enum class Mode : uint8_t { Run, Step, Over, Out, To };
    Mode mode = Mode::Run;
    uint32_t stepsLeft = 0;
    uint16_t target = 0;
    uint8_t stackAtStart = 0;
    bool stopAsked = false;
    std::string pendingReason;  // a stop due at the next boundary
    // The boundary the machine was stopped at: its breakpoints do not stop
    // it again as it continues.
    int32_t resumedAt = -1;

    std::atomic<bool> stopped{false};
    std::string stopReason;
    std::mutex stopMutex;
    std::condition_variable stopChanged;
    bool attached = false;
    bool suspended = false;
    bool waitsEnded = false;

    bool tracing = false, traceFull = false;
    std::string trace;
    std::string traceLine;  // the instruction in progress
    std::vector<Access> accesses;  // of the instruction in progress
};
