// The interrupt entry through the real Cpu in a Machine: its seven accesses
// with the waits of their pages and one gathered word per cycle, and, on a
// whole machine, the cycle at which a handler starts after the ULA raises
// its interrupt.
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "cpu/Cpu.h"
#include "fixtures/MachineHarness.h"
#include "machine/Machine.h"

namespace {

// Stands in the list for the tape deck: serves the reads of the addresses it
// traps from `bytes`, or from memory as the top region sees it when `bytes`
// is empty, and records each with its cycle; records when the interrupt
// line rises.
class ReadProbe final : public Component {
public:
    struct Seen {
        uint16_t address;
        uint32_t time;
        bool operator==(const Seen&) const = default;
        friend std::ostream& operator<<(std::ostream& out, const Seen& s)
        {
            return out << std::hex << s.address << std::dec << "@" << s.time;
        }
    };
    struct Trap {
        uint32_t match, mask;
    };

    explicit ReadProbe(std::vector<Trap> traps) : traps(std::move(traps)) {}

    int Attach(Machine* m, int i) override
    {
        machine = m;
        for (const Trap& t : traps)
            m->SetTraps(i, t.match, t.mask);
        return 1;
    }
    bool Write(uint32_t, uint32_t, uint8_t, uint32_t) override { return false; }
    bool Read(uint32_t address, uint32_t time, uint8_t& value, uint32_t& companion) override
    {
        if (bytes.empty())
            machine->GetCpu().PeekMemoryByte(0xFFFF, uint16_t(address), value);
        else
            value = bytes[address & 0xFFFF];
        companion = 0;
        reads.push_back({uint16_t(address), time});
        return true;
    }
    bool Notify(const Message& message, uint32_t time) override
    {
        if (message.kind == MSG_IRQ_LINE && message.asserted)
            raised.push_back(time);
        return false;
    }
    uint32_t Run(uint32_t, uint8_t) override { return FRAME_CYCLES; }

    std::vector<uint8_t> bytes;
    std::vector<Seen> reads;
    std::vector<uint32_t> raised;

private:
    std::vector<Trap> traps;
    Machine* machine = nullptr;
};

struct ConstantTable {
    uint32_t row[128];
    WaitTable table;
    explicit ConstantTable(uint32_t cycles)
    {
        for (uint32_t& c : row)
            c = cycles;
        for (const uint32_t*& r : table.rows)
            r = row;
    }
};

}  // namespace

// Code at 0x2000 on a 2-cycle page and the vectors are served by the probe;
// the stack page takes 3 cycles. Every cycle gathers the word of stack bytes
// 0x1FC-0x1FF, so the gathered words show each push from its own cycles on.
TEST(InterruptEntry, SevenAccessesWithTheirWaitsAndGatheredWords)
{
    using R = ReadProbe::Seen;
    const struct {
        const char* what;
        uint8_t opcode;
        bool reset;
        uint16_t pushedPC;
        std::vector<R> reads;
        uint32_t cycles;
    } cases[] = {
        // NOP: fetch and cycle 2 (2 + 2), the two reads at PC (2 + 2), three
        // pushes (3 each), the vector (1 + 1).
        {"after a NOP", 0xEA, false, 0x2001,
         {{0x2000, 0}, {0x2001, 2}, {0x2001, 4}, {0x2001, 6}, {0xFFFE, 17}, {0xFFFF, 18}}, 19},
        // A halt leaves PC at itself: the reads at PC and the pushed PC are its own.
        {"after a halt opcode", 0x02, false, 0x2000,
         {{0x2000, 0}, {0x2001, 2}, {0x2000, 4}, {0x2000, 6}, {0xFFFE, 17}, {0xFFFF, 18}}, 19},
        // Then the reset: four idle cycles on the vector page, the vector at 0xFFFC.
        {"pending with a reset", 0xEA, true, 0x2001,
         {{0x2000, 0}, {0x2001, 2}, {0x2001, 4}, {0x2001, 6}, {0xFFFE, 17}, {0xFFFF, 18},
          {0xFFFC, 23}, {0xFFFD, 24}},
         25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ReadProbe probe({{0x2000, 0xFF00}, {0xFFFC, 0xFFFC}});
        probe.bytes.assign(0x10000, 0xEA);
        probe.bytes[0x2000] = c.opcode;
        probe.bytes[0xFFFC] = 0x00, probe.bytes[0xFFFD] = 0x40;
        probe.bytes[0xFFFE] = 0x00, probe.bytes[0xFFFF] = 0x30;
        Machine machine{Settings()};
        machine.SubstituteComponent(3, &probe);
        ASSERT_TRUE(machine.Configure(Settings()));

        Cpu& cpu = machine.GetCpu();
        ConstantTable one(1), two(2), three(3);
        ASSERT_TRUE(cpu.AllocStore(0x10000));
        cpu.AllocMaps(1);
        cpu.EditMap(0);
        cpu.MapRead(0, 0, 0x10000);
        cpu.MapWrite(0, 0, 0x10000);
        cpu.SetWaitTable(0x0000, &one.table, 0x10000);
        cpu.SetWaitTable(0x0100, &three.table, 0x100);
        cpu.SetWaitTable(0x2000, &two.table, 0x100);
        for (int r = 0; r < 8; ++r)
            cpu.SetRegionMap(r, 0);
        const uint16_t stackWord = 320 + 0xFC / 4;
        std::vector<uint16_t> source(FRAME_CYCLES, stackWord);
        std::vector<uint32_t> target(FRAME_CYCLES, 0xDEADBEEF);
        cpu.SetGather(source.data(), target.data());
        CpuRegisters registers;
        registers.PC = 0x2000;
        registers.S = 0xFF;
        cpu.SetRegisters(registers);  // I clear; pushed P is 0x20 (B clear)
        cpu.Notify(Message::IrqLine(true), 0);
        if (c.reset)
            cpu.Notify(Message::Reset(), 0);

        cpu.Run(c.cycles, 0);
        EXPECT_EQ(probe.reads, c.reads);
        EXPECT_EQ(size_t(cpu.Bus().gatherTarget - target.data()), c.cycles);
        for (uint32_t k = 0; k < c.cycles; ++k) {
            uint32_t word = 0;
            if (k >= 8)
                word |= uint32_t(c.pushedPC >> 8) << 24;
            if (k >= 11)
                word |= uint32_t(c.pushedPC & 0xFF) << 16;
            if (k >= 14)
                word |= 0x20u << 8;
            EXPECT_EQ(target[k], word) << "cycle " << k;
        }
    }
}

// A whole machine, memory without waits: irq_timing idles in a JMP to
// itself in page 0xFC while the real-time clock interrupt comes at half
// frame. In every frame the interrupted JMP is the first whose last cycle
// begins at or after the raise; seven cycles after it ends, the handler's
// first fetch: two reads at PC, three pushes, the vector. (A five-cycle entry
// put the handler two cycles earlier and let the loop drift from frame to
// frame.)
TEST(InterruptEntry, HandlerStartsSevenCyclesAfterTheInterruptedInstruction)
{
    constexpr uint16_t IDLE = 0xFC00, HANDLER = 0xFC03;
    RomFolder roms;
    roms.AddFixture("os.rom", "irq_timing");
    roms.Add("basic.rom", RomFolder::Image("B"));
    Settings settings;
    settings.SloggerMRB = 3;
    MachineHarness h(settings, roms.path);
    ReadProbe probe({{0xFC00, 0xFF00}, {0xFFFE, 0xFFFE}});
    h.GetMachine().SubstituteComponent(3, &probe);
    ASSERT_TRUE(h.GetMachine().Configure(settings));
    h.Reset();
    h.RunFrames(8);
    ASSERT_GE(probe.raised.size(), 6u);

    std::vector<uint32_t> handlerAfterRaise;
    for (size_t f = 1; f < probe.raised.size(); ++f) {
        SCOPED_TRACE(testing::Message() << "interrupt " << f);
        uint32_t raised = probe.raised[f];
        // The idle loop's fetches: IDLE, IDLE + 1, IDLE + 2 on consecutive cycles.
        size_t i = 0;
        while (i + 2 < probe.reads.size() &&
               !(probe.reads[i].address == IDLE && probe.reads[i + 1].address == IDLE + 1 &&
                 probe.reads[i + 2].address == IDLE + 2 && probe.reads[i + 2].time >= raised))
            ++i;
        ASSERT_LT(i + 7, probe.reads.size());
        uint32_t t = probe.reads[i].time;
        ASSERT_EQ(probe.reads[i + 2].time, t + 2);
        using R = ReadProbe::Seen;
        std::vector<R> entry(probe.reads.begin() + long(i) + 3, probe.reads.begin() + long(i) + 8);
        EXPECT_EQ(entry, (std::vector<R>{{IDLE, t + 3}, {IDLE, t + 4}, {0xFFFE, t + 8}, {0xFFFF, t + 9},
                                         {HANDLER, t + 10}}));
        handlerAfterRaise.push_back(t + 10 - raised);
    }
    for (uint32_t d : handlerAfterRaise)
        EXPECT_EQ(d, handlerAfterRaise.front()) << "the handler starts at the same cycle in every frame";
    EXPECT_EQ(h.Peek(0x0000), probe.raised.size()) << "every interrupt was handled";
}

// The same machine idling in a BNE to itself (three cycles, taken within its
// page), entered at each of the three phases of the loop against the
// interrupt. A branch decides before its operand fetch: a line that rose
// during its opcode fetch is taken right after it, one that rose in its
// second or third cycle after the next branch.
TEST(InterruptEntry, ATakenBranchIsInterruptedWhenTheLineRoseBeforeItsOperandFetch)
{
    constexpr uint16_t BRANCH = 0xFC40, HANDLER = 0xFC03;
    constexpr size_t CHOICE = 0xFBF0 - 0xC000;  // in the image: the idle loop to use
    std::set<uint32_t> raisedInCycle;
    for (uint8_t choice = 1; choice <= 3; ++choice) {
        SCOPED_TRACE(testing::Message() << "idle choice " << int(choice));
        std::string image = TempDir::Read(std::string(OMBRIX_FIXTURE_DIR) + "/irq_timing.bin");
        ASSERT_EQ(image.size(), 0x4000u);
        image[CHOICE] = char(choice);
        RomFolder roms;
        roms.Add("os.rom", image);
        roms.Add("basic.rom", RomFolder::Image("B"));
        Settings settings;
        settings.SloggerMRB = 3;
        MachineHarness h(settings, roms.path);
        ReadProbe probe({{0xFC00, 0xFF00}, {0xFFFE, 0xFFFE}});
        h.GetMachine().SubstituteComponent(3, &probe);
        ASSERT_TRUE(h.GetMachine().Configure(settings));
        h.Reset();
        h.RunFrames(8);
        ASSERT_GE(probe.raised.size(), 6u);

        using R = ReadProbe::Seen;
        const std::vector<R>& reads = probe.reads;
        auto passAt = [&](size_t i) {
            return i + 2 < reads.size() && reads[i].address == BRANCH && reads[i + 1].address == BRANCH + 1 &&
                   reads[i + 2].address == BRANCH + 2 && reads[i + 2].time == reads[i].time + 2;
        };
        for (size_t f = 1; f < probe.raised.size(); ++f) {
            SCOPED_TRACE(testing::Message() << "interrupt " << f);
            const uint32_t raised = probe.raised[f];
            // The pass in whose cycle c (1-3) the line rose: its opcode
            // fetch at t, raised at t + c.
            size_t i = 0;
            while (i < reads.size() && !(passAt(i) && reads[i].time < raised && raised <= reads[i].time + 3))
                ++i;
            ASSERT_LT(i, reads.size());
            const uint32_t c = raised - reads[i].time;
            raisedInCycle.insert(c);
            const size_t interrupted = c == 1 ? i : i + 3;
            ASSERT_TRUE(passAt(interrupted));
            ASSERT_LT(interrupted + 7, reads.size());
            const uint32_t t = reads[interrupted].time;
            std::vector<R> entry(reads.begin() + long(interrupted) + 3, reads.begin() + long(interrupted) + 8);
            EXPECT_EQ(entry, (std::vector<R>{{BRANCH, t + 3}, {BRANCH, t + 4}, {0xFFFE, t + 8}, {0xFFFF, t + 9},
                                             {HANDLER, t + 10}}))
                << "the line rose in cycle " << c << " of the branch at " << reads[i].time;
        }
        EXPECT_EQ(h.Peek(0x0000), probe.raised.size()) << "every interrupt was handled";
    }
    EXPECT_EQ(raisedInCycle, (std::set<uint32_t>{1, 2, 3})) << "the phases do not reach every cycle of the branch";
}
