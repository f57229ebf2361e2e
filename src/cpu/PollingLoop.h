#pragma once
#include <array>
#include <cstdint>
#include <memory>

#include "cpu/CpuState.h"

class Cpu;
class LocalBus;

// A loop that waits for something to change a byte in memory (an interrupt
// handler, mostly), making plain accesses only and leaving the registers and
// the memory as it found them (what it writes, such as the return address
// of a JSR or the status PHP pushes, is what was there before), does the
// same at every pass until the slice ends: nothing else runs inside a slice,
// so each pass makes the same accesses, reads and writes the same bytes and
// comes back to its head with the same registers. Only the timing differs,
// as each access is timed at its own frame position.
//
// So when a backward jump comes to the same head with the same registers
// twice running, one pass is run while its accesses are recorded. If it
// was such a pass, the passes that follow are run by their timing alone,
// the frame position moved through the recorded accesses' flat waits, for
// as long as a whole pass ends before the stop. The rest of the slice runs
// as usual, so that the core parks where it always would.
//
// The next slice, the processor comes back to the same head, most often
// with nothing changed that the pass depends on: its registers, the maps
// and traps it ran under, the bytes it read and the places it wrote. Those
// are kept with the pass adopted, and a pass found with all of them as they
// were is repeated at once, without being recorded again.
class PollingLoop {
public:
    PollingLoop();
    ~PollingLoop();

    // Whether the backward jump that has just brought the processor to its
    // PC ends a pass like the one before: the same head, A, X, Y and S. A
    // cheap guess, which Run checks. Heads are kept in a few places chosen
    // by their address, as a loop's pass may hold backward jumps of its own
    // (a subroutine's loop, a branch back within it), whose heads would
    // otherwise take the loop's place at every pass.
    bool Candidate(const CpuState& s)
    {
        const uint32_t registers = uint32_t(s.A | s.X << 8 | s.Y << 16 | s.S << 24);
        Head& h = heads[s.PC % HEADS];
        if (h.pc == s.PC && h.registers == registers)
            return !h.rejected;
        if (h.pc != s.PC)
            h = {s.PC, registers, false, false};
        else
            h.registers = registers;
        return false;
    }

    // At the head, inside the instruction loop: runs the recorded pass and
    // the passes repeated by timing. False when the instruction loop must
    // end (as after any instruction).
    static bool Run(Cpu& cpu);

    // A new slice: a head refused in the last one may be a polling loop now.
    void BeginSlice()
    {
        for (Head& h : heads)
            h.rejected = h.judgedAgain = false;
    }
    // The flat waits were rewritten: the pass ends known are stale.
    void WaitsChanged() { stepCount = 0; }

    // Passes run by timing alone since the processor was made.
    uint64_t passesRepeated = 0;

    // One step of a recorded pass: `add` cycles of one-cycle accesses, then
    // (unless null) an access timed by `waits` at its position.
    struct Step {
        uint32_t add;
        const uint8_t* waits;
        bool operator==(const Step&) const = default;
    };
    static constexpr uint32_t MAX_INSTRUCTIONS = 48;
    static constexpr uint32_t MAX_STEPS = 8 * MAX_INSTRUCTIONS;
    using Steps = std::array<Step, MAX_STEPS>;

    // What the pass last adopted began with and depended on (its head's
    // registers, the maps and traps it ran under, the bytes it read before
    // writing them, what the places it wrote held), so that a pass from the
    // same head found with all of it unchanged is known to be that pass
    // again without being recorded: the next slice's first pass, mostly.
    struct Proof;

private:
    static constexpr uint32_t NO_HEAD = 0x10000;
    static constexpr uint32_t HEADS = 8;
    struct Head {
        uint32_t pc = NO_HEAD;
        uint32_t registers = 0;
        bool rejected = false;  // refused in this slice
        bool judgedAgain = false;  // a pass whose writes changed memory, once
    };
    Head heads[HEADS];
    // Refuses the head for the rest of the slice; a pass refused only for
    // what its writes changed is judged once more first (see Run).
    void Reject(uint32_t pc, bool writesOnly)
    {
        Head& h = heads[pc % HEADS];
        if (h.pc != pc)
            return;
        if (writesOnly && !h.judgedAgain)
            h.judgedAgain = true;
        else
            h.rejected = true;
    }

    // The pass of the last loop repeated, and where it ends from each frame
    // position it began at so far: passEnds[p] is generation << 16 | end,
    // known when its generation is the current one. A pass that would not
    // end within the frame ends at FRAME_END. A new pass, or waits
    // rewritten, begin a new generation.
    uint32_t PassEnd(uint32_t position);
    // Where RUN_PASSES passes from `position` end, known the same way, so
    // that a long wait is walked a run of passes at a time.
    static constexpr uint32_t RUN_PASSES = 16;
    uint32_t RunEnd(uint32_t position);
    uint64_t Repeat(uint32_t& position, uint32_t stop) const;
    uint32_t Walk(uint32_t position) const;
    // The pass is timed by one-cycle and 1 MHz waits alone: it lasts
    // parityLength[p & 1] from position p.
    bool byParity = false;
    uint32_t parityLength[2] = {};
    void Adopt(const Steps& recorded, uint32_t count);
    static constexpr uint32_t FRAME_END = 0xFFFF;
    std::unique_ptr<Proof> proof;
    std::unique_ptr<Proof> scratch;  // the one a recording fills
    bool proofHeld = false;
    bool rewriting = false;  // the last finding was Rewrites
    // Proofs not kept, or found not to hold, since one last held; and
    // recordings since without one.
    static constexpr uint32_t PROOF_MISSES = 8, PROOF_RETRY = 64;
    uint32_t proofMisses = 0;
    uint32_t unproved = 0;
    // Same: a pass from here is the pass adopted; Rewrites: it is, but
    // some place it writes holds something else now, which it will write
    // over; Other: it may be another.
    enum class Finding : uint8_t { Same, Rewrites, Other };
    static Finding Proven(Cpu& cpu, const Proof& proof);
    // The passes repeated by timing from the head, the processor's frame
    // position moved on to the last pass's end before the stop.
    bool RepeatToStop(LocalBus& local);
    // Apart from the Cpu, which stays small around the state the
    // instruction loop uses.
    std::unique_ptr<Steps> steps;
    uint32_t stepCount = 0;
    uint32_t generation = 0;
    std::unique_ptr<uint32_t[]> passEnds;
    std::unique_ptr<uint32_t[]> runEnds;
};
