#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "cpu/Coroutine.h"
#include "cpu/CpuBus.h"
#include "cpu/CpuState.h"
#include "cpu/MemoryStore.h"
#include "cpu/PageMap.h"
#include "cpu/PollingLoop.h"
#include "machine/Component.h"

// The processor state as one record, for snapshots and tape traps.
struct CpuRegisters {
    uint8_t A = 0, X = 0, Y = 0, S = 0, P = 0;
    uint32_t aCompanion = 0, xCompanion = 0, yCompanion = 0, carryCompanion = 0;
    uint16_t PC = 0;
};

// The 6502 of the machine, component 0. Owns the memory store and the page
// maps through which every processor access is made.
//
// The instruction loop runs as a coroutine, the core: Run hands it the
// slice's allowance and gets control back when the allowance is spent, to
// the cycle, which may be in the middle of an access; the next Run continues
// there. Everything else on the Cpu is called while the core is parked, or
// from inside a routed access on the core itself.
class Cpu final : public Component {
public:
    Cpu();
    ~Cpu() override;

    int Attach(Machine* machine, int index) override;
    bool Write(uint32_t address, uint32_t time, uint8_t value, uint32_t companion) override;
    bool Read(uint32_t address, uint32_t time, uint8_t& value, uint32_t& companion) override;
    bool Notify(const Message& message, uint32_t time) override;
    // Lets the core run exactly `cycles`; returns FRAME_CYCLES, as the
    // processor schedules nothing of its own.
    uint32_t Run(uint32_t cycles, uint8_t skipFrame) override;

    // Snapshots: the cycles the processor stands ahead of the machine (run
    // to reach an instruction boundary), and, on restore, the cycles it is
    // to wait at the boundary before its next instruction, so that it starts
    // it where the saved one would have in the frame.
    uint32_t CyclesAhead() const { return ahead + stall; }
    // The processor's clock at the machine's present: without the cycles it
    // already ran ahead.
    uint32_t MachineCycleCount() const { return bus.CycleCount() - ahead; }
    // The machine's present within the frame, 0 at a frame's end.
    uint32_t MachineFramePosition() const
    {
        return (bus.framePosition + FRAME_CYCLES - ahead % FRAME_CYCLES) % FRAME_CYCLES;
    }
    void StallCycles(uint32_t cycles) { stall = cycles; }
    // Runs the core on to its next instruction boundary (128 cycles at
    // most), so that its registers and memory are whole; a core already at
    // one, or inside a routed access, stays where it is.
    void FinishCurrentInstruction() { Synchronise(); }

    // Cycles the last Run advanced the processor: exactly its allowance.
    uint32_t SliceCycles() const { return bus.sliceCycles; }
    // Registers as the next instruction will see them (including a record
    // still waiting for the instruction boundary).
    void GetRegisters(CpuRegisters& registers) const;
    // Takes effect at once: for calls made at an instruction's fetch, or
    // while the core is parked at an instruction boundary.
    void SetRegisters(const CpuRegisters& registers);
    // Takes effect at the next instruction boundary, so that an instruction
    // the core is inside (a tape's state chunk arrives during an access, or
    // while the core is parked mid-access) cannot overwrite it.
    void SetRegistersAtBoundary(const CpuRegisters& registers);

    // Memory store.
    bool AllocStore(uint32_t size);
    uint32_t StoreAlloc(uint32_t length);
    void LoadStore(uint32_t storeAddress, uint32_t length, const uint8_t* bytes, const uint32_t* companions);

    // Page maps.
    void AllocMaps(int count);
    void EditMap(int index);
    void MapRead(uint32_t cpuAddress, uint32_t storeAddress, uint32_t length);
    void MapWrite(uint32_t cpuAddress, uint32_t storeAddress, uint32_t length);
    void MapWriteSink(uint32_t cpuAddress, uint32_t storeAddress, uint32_t length);
    void SetWaitTable(uint32_t cpuAddress, const WaitTable* table, uint32_t length);
    void SetRegionMap(int region, int index);

    // Untimed access for other components, through the region map of codeAddress.
    void PeekMemory(uint32_t codeAddress, uint32_t address, uint8_t& byte, uint32_t& companion) const;
    void PeekMemoryByte(uint32_t codeAddress, uint32_t address, uint8_t& byte) const;
    void PokeMemory(uint32_t codeAddress, uint32_t address, uint8_t byte, uint32_t companion);
    void PushStack(uint8_t byte, uint32_t companion);

    // Video gathering: one word of `target` per cycle, from storage word
    // `source[k]`. Only the words of cycles from `firstCycle` of the frame
    // on, in the first `columns` columns of each line, are needed (by
    // default all): the others are not copied and keep what they held.
    // With `lines`, which holds an entry for each line from `firstCycle` (a
    // line's start) to the frame's end, only the cycles each entry's step
    // names are needed, and a line whose pages are not written keeps its
    // words. Cycle 0 of the target is the machine's present cycle.
    void SetGather(const uint16_t* source, uint32_t* target, uint32_t firstCycle = 0, uint32_t columns = 128,
                   const GatherLine* lines = nullptr);

    // Which lines (from `firstCycle`, with `lines`) the gathering wrote
    // words into since the last call: their bits in `lines`. True when
    // that is all it wrote and it passed at least a whole frame, so that
    // the other lines' words are those they held at the last call; false
    // when nothing can be told (words written elsewhere, a new layout, or
    // a processor that has not run a frame since).
    bool TakeTargetWrites(uint64_t (&lines)[CpuBus::WRITTEN_WORDS]);

    // The lowest store page the lists name for the cycles still to come in
    // the frame (by default 0): writes below it go without gathering first.
    // Told again by the lists' owner whenever they change.
    void SetGatherFloor(uint32_t page)
    {
        bus.gatherFloor = page;
        bus.WordsChanged();
    }

    // Brings the page flags and every map's plain waits up to the trap
    // bitmap (at a new IoMap, and when the bitmap's count of changes moves).
    void RefreshTraps();

    // The store's storage as 32-bit words (the gather lists index it).
    const uint32_t* StoreWords() const { return store.Words(); }
    uint32_t StoreSize() const { return store.Size(); }
    CpuState& State() { return state; }
    // Clocks and gather cursors, as the core left them.
    const CpuBus& Bus() const { return bus; }
    // Passes of polling loops run by their timing alone.
    uint64_t PassesRepeated() const { return pollingLoop.passesRepeated; }

    // What the core runs for each instruction after choosing its map. Tests
    // put their own accesses here.
    // `context` is left in the bus (CpuBus::stepContext) for the step.
    using Step = void (*)(CpuState& state, CpuBus& bus);
    void SetInstructionStep(Step step, void* context = nullptr)
    {
        instructionStep = step;
        bus.stepContext = context;
        UpdateLeaveLoop();
    }
    // For a step, on the core, before it runs an instruction: ends the slice
    // here, the core parked at this instruction boundary as between
    // instructions, and the Run reports only the cycles run so far (the other
    // components then run to this cycle). The next Run resumes the core here.
    // False, with nothing done, while a synchronisation runs the core.
    bool EndSliceAtBoundary();
    // From inside a routed access: the slice ends `cycles` from the
    // access's time, if it would end later (the core parks there, as at any
    // allowance's end, and the Run reports the cycles run).
    void LimitSlice(uint32_t cycles);

private:
    static void CoreBody(void* cpu);
    void CoreLoop();
    // The instruction loop itself (cpu/InstructionStep.cpp): choose each
    // instruction's map by its region and run it for as long as the core's
    // step is InstructionStep, no synchronisation is asked for and no
    // registers wait to be set at the next instruction boundary.
    void RunInstructions();
    // Its parts, each a function of its own so that each is compiled with
    // its few values in registers: an instruction's execution after its
    // first two cycles, its interrupt and reset sequences when due, and the
    // first two cycles of the next, which leave `fetched` and return the
    // next opcode (or -1 when the loop ends).
    template <uint8_t Opcode>
    static int Execute(Cpu& cpu);
    template <uint8_t Opcode>
    static int Dispatch(Cpu& cpu);
    // How many instructions one call from the loop runs at most, each
    // dispatching the next (cpu/InstructionStep.cpp).
    static constexpr int CHAIN = 64;
    int chainLeft = 0;
    static std::array<int (*)(Cpu&), 256> execute;
    static void FinishInstruction(Cpu& cpu);
    static int FetchNext(Cpu& cpu);
    bool StayInLoop() const { return !leaveLoop; }
    // Whether the instruction loop is to end after the instruction in
    // progress: a synchronisation asked for, registers waiting for the
    // boundary, or a step of another's. One flag for the loop to test,
    // brought up to date wherever one of those changes.
    bool leaveLoop = false;
    void UpdateLeaveLoop();
    Fetched fetched = {};
    // Repeats polling loops by their timing (cpu/PollingLoop.cpp).
    PollingLoop pollingLoop;
    friend class PollingLoop;
    bool Synchronise();
    bool MemoryReady() const { return mapCount > 0 && store.Size() > 0; }
    const PageMap* RegionMap(uint32_t codeAddress) const;
    void ResetMapsToUnmapped();
    void PointPages(uint32_t cpuAddress, uint32_t storeAddress, uint32_t length, bool writes, bool onePage);
    const uint8_t* FlatWaits(const WaitTable* table);

    Machine* machine = nullptr;
    int index = 0;
    CpuState state;
    CpuBus bus;
    Step instructionStep;
    uint32_t syncCounter = 0;
    // The core is parked at the top of its loop, between instructions.
    bool atBoundary = true;
    // Cycles the core ran ahead of the machine to reach a boundary; the next
    // slices run that much less.
    uint32_t ahead = 0;
    // Cycles to wait at the next boundary (StallCycles).
    uint32_t stall = 0;
    bool registersPending = false;
    CpuRegisters pendingRegisters;
    // The core parked by EndSliceAtBoundary in the present Run.
    bool endedEarly = false;
    // The slice cut short by LimitSlice, to end at this cycle count.
    bool limited = false;
    uint32_t limitCount = 0;

    MemoryStore store;
    std::unique_ptr<PageMap[]> maps;
    int mapCount = 0;
    PageMap* editedMap = nullptr;
    const PageMap* regionMaps[8] = {};
    // The wait tables pages have pointed at, laid out flat.
    struct FlatTable {
        const WaitTable* table;
        std::unique_ptr<uint8_t[]> waits;
    };
    std::vector<FlatTable> flatTables;
    // Where writes to unmapped pages land.
    uint8_t sinkData[256] = {};
    uint32_t sinkCompanions[256] = {};

    // The stamp of the last write to each store page that gathered first.
    std::unique_ptr<uint32_t[]> pageStamps;
    // Until the Display installs its lists, gathering goes here.
    std::unique_ptr<uint16_t[]> ownGatherSource;
    std::unique_ptr<uint32_t[]> ownGatherTarget;
    // Until the Machine announces its IoMap, nothing is trapped.
    uint32_t noTraps[65536 / 32] = {};

    // The pages of the recent trap bitmaps that hold a trapped address, and
    // those the maps' plain waits now show.
    struct TrapPages {
        const uint32_t* bitmap = nullptr;
        uint32_t changes = 0;
        uint64_t trapped[4] = {};  // bit page % 64 of word page / 64
    };
    TrapPages trapPages[2];
    uint32_t nextTrapPages = 0;
    uint64_t pageTrapped[4] = {};
    void RefreshPlainWaits(PageMap& map, int page) const;

    Coroutine core;  // last: its stack goes before everything it uses
};
