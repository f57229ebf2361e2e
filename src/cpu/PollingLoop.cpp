#include "cpu/PollingLoop.h"

#include <algorithm>
#include <utility>

#include "cpu/Cpu.h"
#include "cpu/CpuBus.h"
#include "cpu/InstructionSet.h"

namespace {

// Everything of the processor's state that a pass could change.
struct Registers {
    uint8_t A, X, Y, S;
    uint16_t PC, opcodeAddress;
    uint32_t aCompanion, xCompanion, yCompanion, carryCompanion;
    uint8_t carry, negative, overflow, zeroResult, flagByte;
    bool irqPending;
    bool operator==(const Registers&) const = default;
};

Registers Take(const CpuState& s)
{
    return {s.A,          s.X,          s.Y,          s.S,        s.PC,           s.opcodeAddress,
            s.aCompanion, s.xCompanion, s.yCompanion, s.carryCompanion, s.carry, s.negative,
            s.overflow,   s.zeroResult, s.flagByte,   s.irqPending};
}

// A page of a map as a pass found it: where its reads and writes go and
// how its accesses are timed.
struct PageView {
    const PageMap* map;
    uint32_t page;
    const uint8_t* readData;
    uint8_t* writeData;
    const uint32_t* readCompanion;
    uint32_t* writeCompanion;
    const uint8_t* waits;
    const uint8_t* plainWaits;
    bool operator==(const PageView&) const = default;
};

PageView View(const PageMap* map, uint32_t page)
{
    return {map,
            page,
            map->readData[page],
            map->writeData[page],
            map->readCompanion[page],
            map->writeCompanion[page],
            map->waits[page],
            map->plainWaits[page]};
}

// A byte the pass read before it wrote there (and its companion, when the
// read took one): the pass does what it did while each holds what it held.
struct ReadByte {
    const uint8_t* data;
    const uint32_t* companion;  // null: the read took none
    uint8_t value;
    uint32_t companionValue;
};

// A place the pass wrote, with what it held before the pass's first write.
struct Written {
    uint8_t* data;
    uint32_t* companion;
    uint8_t oldData;
    uint32_t oldCompanion;
    // Whether the place holds what it held before the pass wrote it.
    bool Undone() const { return *data == oldData && *companion == oldCompanion; }
};

constexpr uint32_t MAX_PAGES = 12;
constexpr uint32_t MAX_READS = 64;
constexpr uint32_t MAX_WRITTEN = 16;

}  // namespace

struct PollingLoop::Proof {
    Registers head;
    // The interrupt line, which the pass was seen to run under without an
    // interrupt (it may set and clear I).
    uint8_t irqLine;
    // The maps by region, and the trap bitmap with its count of changes.
    const PageMap* regionMaps[8];
    const uint32_t* trapBitmap;
    const uint32_t* trapChanges;
    uint32_t trapChangesSeen;
    PageView pages[MAX_PAGES];
    uint32_t pageCount;
    ReadByte reads[MAX_READS];
    uint32_t readCount;
    Written written[MAX_WRITTEN];
    uint32_t writeCount;
};

namespace {

// The bus of a recorded pass: every access made as usual through the loop's
// LocalBus, and its timing noted as a step. A pass that routes an access,
// halts, or makes an access the flat waits cannot time is no polling pass.
// Its plain writes are allowed when, at the pass's end, every byte and
// companion written holds what it held when the pass began (the stack below
// S for JSR and RTS, PHP and PLP; a flag byte set to what it was): the
// memory is then as the pass found it, and the next pass does the same
// again. So the recorder keeps what each written place held before the
// pass's first write to it. Writes that gather first (screen memory) are not
// allowed, as repeating the pass by timing would not gather.
class PassRecorder {
public:
    // What the pass depends on goes into `into` as it is recorded.
    // Without `proving`, only what the recording itself needs is kept.
    PassRecorder(LocalBus& l, PollingLoop::Proof& into, bool proving) : local(l), proof(into), provable(proving)
    {
        proof.pageCount = proof.readCount = proof.writeCount = 0;
    }

    template <Route R = Route::TrapBitmap>
    uint8_t Read(uint16_t address)
    {
        Note<R>(address);
        const uint8_t value = local.Read<R>(address);
        NoteRead(address, value, nullptr, 0);
        return value;
    }
    template <Route R = Route::TrapBitmap>
    uint8_t ReadC(uint16_t address, uint32_t& companion)
    {
        Note<R>(address);
        const uint8_t value = local.ReadC<R>(address, companion);
        NoteRead(address, value, &map->readCompanion[address >> 8][address & 0xFF], companion);
        return value;
    }
    template <Route R = Route::TrapBitmap>
    void Write(uint16_t address, uint8_t value, uint32_t companion)
    {
        NoteWrite<R>(address);
        local.Write<R>(address, value, companion);
    }
    template <Route R = Route::TrapBitmap>
    void WriteB(uint16_t address, uint8_t value)
    {
        NoteWrite<R>(address);
        local.WriteB<R>(address, value);
    }
    void Idle(uint16_t page)
    {
        NotePage(page & 0xFF);
        local.Idle(page);
    }
    void Halt()
    {
        plain = false;
        local.Halt();
    }
    void SetMap(const PageMap* m)
    {
        map = m;
        local.SetMap(m);
    }

    // The steps of the pass, the last one's cycles closed off.
    uint32_t Finish()
    {
        if (count == steps.size())
            plain = false;
        else
            steps[count++] = {add, nullptr};
        return count;
    }

    // Whether every place the pass wrote holds what it held before.
    bool WritesUndone() const
    {
        for (uint32_t k = 0; k < proof.writeCount; ++k)
            if (!proof.written[k].Undone())
                return false;
        return true;
    }

    // Whether the proof holds all the pass depends on (there may have been
    // too much of it to keep), its pages filled in from the pages noted.
    bool Provable()
    {
        for (uint32_t n = 0; n < noteCount && provable; ++n) {
            bool seen = false;
            for (uint32_t k = 0; k < proof.pageCount && !seen; ++k)
                seen = proof.pages[k].map == notes[n].map && proof.pages[k].page == notes[n].page;
            if (seen)
                continue;
            if (proof.pageCount == MAX_PAGES)
                provable = false;
            else
                proof.pages[proof.pageCount++] = View(notes[n].map, notes[n].page);
        }
        return provable;
    }

    bool plain = true;
    PollingLoop::Steps steps;

private:
    // A read of a place the pass has not written yet: what the pass does
    // depends on what it holds. (A place written first holds what the pass
    // put there.)
    void NoteRead(uint16_t address, uint8_t value, const uint32_t* companion, uint32_t companionValue)
    {
        if (!provable)
            return;
        const uint8_t* data = &map->readData[address >> 8][address & 0xFF];
        for (uint32_t k = 0; k < proof.writeCount; ++k)
            if (proof.written[k].data == data)
                return;
        if (proof.readCount == MAX_READS) {
            provable = false;
            return;
        }
        proof.reads[proof.readCount++] = {data, companion, value, companionValue};
    }

    template <Route R>
    void NoteWrite(uint16_t address)
    {
        if (local.Routed<R>(address)) {
            plain = false;
            return;
        }
        uint8_t* data = local.WriteData(address);
        if (local.GathersFirst(data)) {
            plain = false;
            return;
        }
        NotePage(address >> 8);
        for (uint32_t k = 0; k < proof.writeCount; ++k)
            if (proof.written[k].data == data)
                return;
        if (proof.writeCount == MAX_WRITTEN) {
            plain = false;
            return;
        }
        uint32_t* companion = local.WriteCompanion(address);
        proof.written[proof.writeCount++] = {data, companion, *data, *companion};
    }

    template <Route R>
    void Note(uint16_t address)
    {
        if (local.Routed<R>(address))
            plain = false;
        else
            NotePage(address >> 8);
    }
    void NotePage(uint32_t page)
    {
        // The page as the last access left it, or another: noted, and made
        // one of the proof's pages once the pass is adopted (Provable).
        if (provable && (page != lastPage || map != lastMap)) {
            lastPage = page;
            lastMap = map;
            if (noteCount == MAX_NOTES)
                provable = false;
            else
                notes[noteCount++] = {map, page};
        }
        const uint8_t* waits = local.Waits(page);
        if (waits == OneCycleWaits()) {
            ++add;
        } else if (!waits || count + 1 >= steps.size()) {
            plain = false;
        } else {
            steps[count++] = {add, waits};
            add = 0;
        }
    }

    LocalBus& local;
    const PageMap* map = nullptr;
    uint32_t count = 0;
    uint32_t add = 0;

    // The places written, with what they held before the pass wrote them,
    // the pages the pass reached and the bytes it read: its proof.
    PollingLoop::Proof& proof;
    bool provable = true;
    // The pages reached, each noted when it differs from the one before.
    struct PageNote {
        const PageMap* map;
        uint32_t page;
    };
    static constexpr uint32_t MAX_NOTES = 96;
    PageNote notes[MAX_NOTES];
    uint32_t noteCount = 0;
    const PageMap* lastMap = nullptr;
    uint32_t lastPage = 0;
};

}  // namespace

PollingLoop::PollingLoop()
    : proof(std::make_unique<Proof>()),
      scratch(std::make_unique<Proof>()),
      steps(std::make_unique<Steps>()),
      passEnds(std::make_unique<uint32_t[]>(FRAME_CYCLES)),
      runEnds(std::make_unique<uint32_t[]>(FRAME_CYCLES))
{
}

PollingLoop::~PollingLoop() = default;

// The recorded pass becomes the one whose ends are known, unless it is.
void PollingLoop::Adopt(const Steps& recorded, uint32_t count)
{
    if (count == stepCount && std::equal(recorded.begin(), recorded.begin() + count, steps->begin()))
        return;
    std::copy(recorded.begin(), recorded.begin() + count, steps->begin());
    stepCount = count;
    byParity = std::all_of(recorded.begin(), recorded.begin() + count,
                           [](const Step& step) { return !step.waits || step.waits == OneMhzWaits(); });
    for (uint32_t start : {0u, 1u})
        parityLength[start] = Walk(start) - start;
    if (++generation == 0x10000) {
        std::fill(passEnds.get(), passEnds.get() + FRAME_CYCLES, 0u);
        std::fill(runEnds.get(), runEnds.get() + FRAME_CYCLES, 0u);
        generation = 1;
    }
}

// Where one pass that begins at `position` ends, by the timing of its
// steps (at or past the frame's end once it gets there).
uint32_t PollingLoop::Walk(uint32_t position) const
{
    uint32_t p = position;
    for (uint32_t k = 0; k < stepCount && p < FRAME_CYCLES; ++k) {
        const Step& step = (*steps)[k];
        p += step.add;
        if (step.waits && p < FRAME_CYCLES)
            p += step.waits[p];
    }
    return p;
}

// The same, FRAME_END when not within the frame: by the parity of the
// position when only one-cycle and 1 MHz waits time the pass, else
// worked out once for each position.
uint32_t PollingLoop::PassEnd(uint32_t position)
{
    if (byParity) {
        const uint32_t end = position + parityLength[position & 1];
        return end < FRAME_CYCLES ? end : FRAME_END;
    }
    const uint32_t known = passEnds[position];
    if (known >> 16 == generation)
        return known & 0xFFFF;
    const uint32_t p = Walk(position);
    const uint32_t end = p < FRAME_CYCLES ? p : FRAME_END;
    passEnds[position] = generation << 16 | end;
    return end;
}

// The same for RUN_PASSES passes in a row.
uint32_t PollingLoop::RunEnd(uint32_t position)
{
    const uint32_t known = runEnds[position];
    if (known >> 16 == generation)
        return known & 0xFFFF;
    uint32_t p = position;
    for (uint32_t k = 0; k < RUN_PASSES && p != FRAME_END; ++k) {
        const uint32_t end = PassEnd(p);
        p = end > p ? end : FRAME_END;
    }
    runEnds[position] = generation << 16 | p;
    return p;
}

// Passes timed by parity, many at once: from `position`, as many as end
// before `stop` in whole rounds of passes that come back to the parity
// they began at. The last few are left to PassEnd.
uint64_t PollingLoop::Repeat(uint32_t& position, uint32_t stop) const
{
    if (!byParity || position >= stop)
        return 0;
    uint32_t first = parityLength[position & 1];
    uint32_t p = position;
    uint64_t lead = 0;
    if (first & 1) {
        // An odd pass changes the parity: if the other parity's passes keep
        // it, those are what repeat, after this one.
        const uint32_t other = parityLength[(position & 1) ^ 1];
        if (!(other & 1)) {
            if (p + first >= stop)
                return 0;
            p += first;
            lead = 1;
            first = other;
        }
    }
    // A round: one even pass, or two odd ones (back to the first parity).
    const uint32_t roundPasses = (first & 1) ? 2 : 1;
    const uint32_t round = roundPasses == 1 ? first : first + parityLength[(p & 1) ^ 1];
    if (round == 0 || p >= stop) {
        position = p;
        return lead;
    }
    const uint32_t rounds = (stop - 1 - p) / round;
    position = p + rounds * round;
    return lead + uint64_t(rounds) * roundPasses;
}

// Whether a pass from the head the processor stands at now is the pass last
// adopted: it begins with the same registers, under the same maps and
// traps, finds the bytes it reads before writing them as they were and the
// places it writes holding what it leaves there, so that it makes the same
// accesses and leaves memory as it found it; and it runs under the
// interrupt line it was seen to run under without an interrupt (it may clear
// I and set it again), as nothing changes the line or the reset inputs
// inside a slice.
PollingLoop::Finding PollingLoop::Proven(Cpu& cpu, const Proof& proof)
{
    const CpuState& s = cpu.state;
    const CpuBus& bus = cpu.bus;
    if (cpu.pollingLoop.stepCount == 0 || !(Take(s) == proof.head) || InstructionEndDue(s) ||
        s.irqLine.load(std::memory_order_relaxed) != proof.irqLine)
        return Finding::Other;
    if (!std::equal(std::begin(proof.regionMaps), std::end(proof.regionMaps), cpu.regionMaps) ||
        bus.trapBitmap != proof.trapBitmap || bus.trapChanges != proof.trapChanges ||
        bus.trapChangesSeen != proof.trapChangesSeen || bus.TrapsChanged())
        return Finding::Other;
    for (uint32_t k = 0; k < proof.pageCount; ++k) {
        const PageView& page = proof.pages[k];
        if (!(View(page.map, page.page) == page))
            return Finding::Other;
    }
    for (uint32_t k = 0; k < proof.readCount; ++k) {
        const ReadByte& read = proof.reads[k];
        if (*read.data != read.value || (read.companion && *read.companion != read.companionValue))
            return Finding::Other;
    }
    Finding finding = Finding::Same;
    for (uint32_t k = 0; k < proof.writeCount; ++k) {
        const Written& place = proof.written[k];
        if (bus.GathersFirst(place.data))
            return Finding::Other;
        if (!place.Undone())
            finding = Finding::Rewrites;
    }
    return finding;
}

bool PollingLoop::Run(Cpu& cpu)
{
    CpuState& s = cpu.state;
    PollingLoop& loop = cpu.pollingLoop;
    LocalBus local(cpu.bus, LocalBus::InLoop{});
    if (loop.proofHeld) {
        switch (Proven(cpu, *loop.proof)) {
        case Finding::Same:
            loop.rewriting = false;
            loop.proofMisses = 0;
            return loop.RepeatToStop(local);
        case Finding::Rewrites:
            // The pass adopted, but some place it writes holds what
            // something else left there (an interrupt's pushes below S):
            // run as usual, the pass puts back what it leaves at every
            // pass, and the next is the same. (Found so twice running, the
            // pass is recorded again.)
            if (!loop.rewriting) {
                loop.rewriting = true;
                return true;
            }
            loop.rewriting = false;
            break;
        case Finding::Other: ++loop.proofMisses; break;
        }
    }
    const Registers atHead = Take(s);
    const uint32_t slice = cpu.bus.sliceStart;

    // One pass, recorded, back to the head or over the longest a pass may
    // be. An interrupt or reset ends it and leaves the loop unjudged, as
    // does a pass that crossed into another slice (it may have been timed
    // by that slice's maps).
    // A loop whose passes are never found again (one reading a clock, say)
    // keeps no proofs but now and then.
    const bool proving = loop.proofMisses < PROOF_MISSES || ++loop.unproved % PROOF_RETRY == 0;
    PassRecorder recorder(local, *loop.scratch, proving);
    uint32_t instructions = 0;
    do {
        recorder.SetMap(cpu.RegionMap(s.PC));
        const Fetched fetched = FetchInstruction(s, recorder);
        ExecuteOpcode(s, recorder, fetched.opcode, fetched);
        if (InstructionEndDue(s)) {
            FinishInstruction(s, recorder);
            return cpu.StayInLoop();
        }
        if (!cpu.StayInLoop())
            return false;
        // A pass that cannot be repeated is known as soon as an access
        // says so: the instruction loop goes on with the rest of it.
    } while (s.PC != atHead.PC && ++instructions < MAX_INSTRUCTIONS && recorder.plain);
    if (cpu.bus.sliceStart != slice)
        return true;
    const uint32_t count = recorder.Finish();
    const bool sameRegisters = Take(s) == atHead, writesUndone = recorder.WritesUndone();
    if (!recorder.plain || !sameRegisters || !writesUndone) {
        // The places a pass writes may have held what something else left
        // there (an interrupt's pushes below S) rather than what the last
        // pass wrote: the next pass finds them as this one left them, so a
        // pass refused for its writes alone is judged once more.
        loop.Reject(atHead.PC, recorder.plain && sameRegisters);
        loop.proofMisses += proving;
        return true;
    }

    loop.Adopt(recorder.steps, count);
    std::swap(loop.proof, loop.scratch);
    Proof& proof = *loop.proof;
    loop.proofHeld = proving && recorder.Provable();
    loop.proofMisses += proving && !loop.proofHeld;
    if (loop.proofHeld) {
        proof.head = atHead;
        proof.irqLine = s.irqLine.load(std::memory_order_relaxed);
        std::copy(std::begin(cpu.regionMaps), std::end(cpu.regionMaps), proof.regionMaps);
        proof.trapBitmap = cpu.bus.trapBitmap;
        proof.trapChanges = cpu.bus.trapChanges;
        proof.trapChangesSeen = cpu.bus.trapChangesSeen;
    }

    // Nothing can change the interrupt line or the reset inputs inside a
    // slice (they are set between slices), so what is due now stays so
    // until the stop.
    if (InstructionEndDue(s))
        return true;
    return loop.RepeatToStop(local);
}

// The passes that end before the stop, by their timing alone; the accesses
// that reach it are left to the instruction loop, which parks in them.
bool PollingLoop::RepeatToStop(LocalBus& local)
{
    const uint32_t stop = local.Stop();
    uint32_t position = local.Position();
    uint64_t passes = Repeat(position, stop);
    if (!byParity) {
        for (uint32_t end; (end = RunEnd(position)) < stop; position = end)
            passes += RUN_PASSES;
    }
    while (true) {
        const uint32_t end = PassEnd(position);
        if (end >= stop || end <= position)
            break;
        position = end;
        ++passes;
    }
    local.SetPosition(position);
    passesRepeated += passes;
    return true;
}
