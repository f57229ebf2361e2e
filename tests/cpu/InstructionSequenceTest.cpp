// Every opcode in every addressing variant: the recorded bus sequence must
// match the one built here from the addressing-mode patterns, the cycle count
// the NMOS 6502 counts, and an interrupt line raised in each cycle must be
// taken or left for the next instruction as the NMOS 6502 decides it.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "cpu/InstructionTestBus.h"
#include "fixtures/OpcodeMap.h"

namespace {

// NMOS 6502 cycle counts without page-crossing or branch penalties. The halt
// opcodes are counted as the two accesses this processor gives them.
const int kCycles[256] = {
    7, 6, 2, 8, 3, 3, 5, 5, 3, 2, 2, 2, 4, 4, 6, 6,  //
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  //
    6, 6, 2, 8, 3, 3, 5, 5, 4, 2, 2, 2, 4, 4, 6, 6,  //
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  //
    6, 6, 2, 8, 3, 3, 5, 5, 3, 2, 2, 2, 3, 4, 6, 6,  //
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  //
    6, 6, 2, 8, 3, 3, 5, 5, 4, 2, 2, 2, 5, 4, 6, 6,  //
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  //
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,  //
    2, 6, 2, 6, 4, 4, 4, 4, 2, 5, 2, 5, 5, 5, 5, 5,  //
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,  //
    2, 5, 2, 5, 4, 4, 4, 4, 2, 4, 2, 4, 4, 4, 4, 4,  //
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,  //
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  //
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,  //
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  //
};

// Opcodes that take one more cycle when indexing crosses a page.
bool PageCrossPenalty(int op) {
    int row = op >> 4, col = op & 0x0F;
    if (row == 0xB) return col == 0x1 || col == 0x3 || (col >= 0x9 && col != 0xA);
    if (row == 0x9 || !(row & 1)) return false;
    return col == 0x1 || col == 0x9 || col == 0xC || col == 0xD;
}

struct Op {
    std::string name, mode;
};
Op Decode(int opcode) {
    std::string cell = kOpcodeMap[opcode];
    size_t space = cell.find(' ');
    if (space == std::string::npos) return {cell, "imp"};
    return {cell.substr(0, space), cell.substr(space + 1)};
}

enum class Class { Read, Write, Modify };
Class ClassOf(const std::string& name) {
    for (const char* w : {"STA", "STX", "STY", "SAX", "SHA", "SHX", "SHY", "TAS"})
        if (name == w) return Class::Write;
    for (const char* m : {"ASL", "LSR", "ROL", "ROR", "INC", "DEC", "SLO", "RLA", "SRE", "RRA", "DCP", "ISC"})
        if (name == m) return Class::Modify;
    return Class::Read;
}

// One scenario: where the opcode sits, its two operand bytes and the index
// registers.
struct Variant {
    const char* label;
    uint16_t pc;
    uint8_t b1, b2, x, y;
    bool taken;  // branches only
};

std::vector<Variant> VariantsFor(const std::string& mode) {
    if (mode == "zpx" || mode == "zpy")
        return {{"plain", 0x0400, 0x80, 0, 0x05, 0x05, false}, {"wrap", 0x0400, 0xFF, 0, 0x02, 0x02, false}};
    if (mode == "abx" || mode == "aby")
        return {{"same page", 0x0400, 0x34, 0x12, 0x10, 0x10, false},
                {"crossing", 0x0400, 0xF0, 0x12, 0x20, 0x20, false}};
    if (mode == "izx")
        return {{"plain", 0x0400, 0x40, 0, 0x05, 0, false}, {"wrap", 0x0400, 0xFE, 0, 0x01, 0, false}};
    if (mode == "izy")
        return {{"same page", 0x0400, 0x40, 0, 0, 0x10, false},
                {"crossing", 0x0400, 0x50, 0, 0, 0x20, false},
                {"pointer wrap", 0x0400, 0xFF, 0, 0, 0x10, false}};
    if (mode == "ind")
        return {{"plain", 0x0400, 0x34, 0x12, 0, 0, false}, {"page end", 0x0400, 0xFF, 0x10, 0, 0, false}};
    if (mode == "rel")
        return {{"not taken", 0x0400, 0x10, 0, 0, 0, false},
                {"taken", 0x0400, 0x10, 0, 0, 0, true},
                {"taken back across", 0x0400, 0x80, 0, 0, 0, true},
                {"taken across", 0x10FD, 0x05, 0, 0, 0, true}};
    return {{"plain", 0x0400, 0x80, 0x12, 0x05, 0x06, false}};
}

// Fills memory with a pattern and plants the pointers the variants use.
void Prepare(RecordingBus& bus, CpuState& s, int opcode, const Variant& v) {
    for (int a = 0; a < 0x10000; ++a) {
        bus.memory[a] = uint8_t(a * 31 + (a >> 8) * 17 + 0x5A);
        bus.companions[a] = uint32_t(a) * 0x9E3779B9u;
    }
    bus.memory[0x40] = 0x34, bus.memory[0x41] = 0x12;  // (0x40) -> 0x1234
    bus.memory[0x45] = 0x78, bus.memory[0x46] = 0x16;  // (0x40,X=5) -> 0x1678
    bus.memory[0x50] = 0xF0, bus.memory[0x51] = 0x12;  // (0x50) -> 0x12F0
    bus.memory[0x1F1] = 0x20;                          // pulled P: I clear
    bus.Load(v.pc, {uint8_t(opcode), v.b1, v.b2});
    s.PC = v.pc;
    s.X = v.x, s.Y = v.y, s.A = 0x5C, s.S = 0xF0;
    s.carry = 0, s.zeroResult = 1, s.negative = 0, s.overflow = 0, s.flagByte = 0x30;
    s.irqLine = 0, s.irqPending = false;
}

void SetBranchCondition(CpuState& s, const std::string& name, bool taken) {
    // The flag each branch tests, set so that the branch goes as asked.
    bool set = (name == "BMI" || name == "BVS" || name == "BCS" || name == "BEQ") == taken;
    if (name == "BPL" || name == "BMI") s.negative = set ? 0x80 : 0;
    if (name == "BVC" || name == "BVS") s.overflow = set ? 0x80 : 0;
    if (name == "BCC" || name == "BCS") s.carry = set;
    if (name == "BNE" || name == "BEQ") s.zeroResult = set ? 0 : 1;
}

constexpr int ANY = -1;
struct Expected {
    char kind;
    uint16_t address;
    int value;
};

struct Expectation {
    std::vector<Expected> accesses;
};

// Builds the expected accesses from the addressing-mode patterns.
Expectation Expect(const RecordingBus& bus, const CpuState& s, int opcode, const Variant& v) {
    Op op = Decode(opcode);
    Class cls = ClassOf(op.name);
    Expectation e;
    auto& a = e.accesses;
    auto mem = [&](uint16_t addr) { return int(bus.memory[addr]); };
    auto R = [&](uint16_t addr) { a.push_back({'R', addr, mem(addr)}); };
    auto C = [&](uint16_t addr) { a.push_back({'C', addr, mem(addr)}); };
    auto W = [&](uint16_t addr, int value) { a.push_back({'W', addr, value}); };
    auto B = [&](uint16_t addr, int value) { a.push_back({'B', addr, value}); };
    auto I = [&](uint16_t page) { a.push_back({'I', page, 0}); };
    uint16_t pc = v.pc;
    uint8_t p = 0x30;  // packed P of the prepared state

    int stored = ANY;  // value of a plain store
    if (op.name == "STA") stored = s.A;
    if (op.name == "STX") stored = s.X;
    if (op.name == "STY") stored = s.Y;
    if (op.name == "SAX") stored = s.A & s.X;

    // Data phase at ea for the three classes.
    auto data = [&](uint16_t ea) {
        if (cls == Class::Read) {
            C(ea);
        } else if (cls == Class::Write) {
            W(ea, stored);
        } else {
            C(ea);
            W(ea, mem(ea));
            W(ea, ANY);
        }
    };
    // Indexed forms whose reading pattern reads the partial address first.
    auto indexed = [&](uint16_t base, uint8_t index) {
        uint16_t ea = uint16_t(base + index);
        uint16_t partial = uint16_t((base & 0xFF00) | (ea & 0xFF));
        if (cls == Class::Read) {
            C(partial);
            if (partial != ea) C(ea);
        } else {
            R(partial);
            data(ea);
        }
    };

    R(pc);
    C(uint16_t(pc + 1));
    const std::string& m = op.mode;
    uint8_t index = (m == "zpy" || m == "aby" || m == "izy") ? s.Y : s.X;
    uint16_t abs = uint16_t(v.b2 << 8 | v.b1);
    if (m == "zp") {
        data(v.b1);
    } else if (m == "zpx" || m == "zpy") {
        R(v.b1);
        data(uint8_t(v.b1 + index));
    } else if (m == "abs" && op.name != "JMP") {
        R(uint16_t(pc + 2));
        data(abs);
    } else if (m == "abx" || m == "aby") {
        R(uint16_t(pc + 2));
        indexed(abs, index);
    } else if (m == "izx") {
        R(v.b1);
        uint8_t ptr = uint8_t(v.b1 + s.X);
        R(ptr);
        R(uint8_t(ptr + 1));
        data(uint16_t(mem(uint8_t(ptr + 1)) << 8 | mem(ptr)));
    } else if (m == "izy") {
        R(v.b1);
        R(uint8_t(v.b1 + 1));
        indexed(uint16_t(mem(uint8_t(v.b1 + 1)) << 8 | mem(v.b1)), s.Y);
    } else if (m == "rel") {
        if (v.taken) {
            uint16_t next = uint16_t(pc + 2);
            uint16_t target = uint16_t(next + int8_t(v.b1));
            R(next);
            if ((target ^ next) & 0xFF00) {
                R(uint16_t((next & 0xFF00) | (target & 0xFF)));
            }
        }
    } else if (op.name == "JMP" && m == "abs") {
        R(uint16_t(pc + 2));
    } else if (op.name == "JMP") {
        R(uint16_t(pc + 2));
        R(abs);
        R(uint16_t((abs & 0xFF00) | uint8_t(abs + 1)));
    } else if (op.name == "JSR") {
        I(0x01);
        B(0x1F0, (pc + 2) >> 8);
        B(0x1EF, (pc + 2) & 0xFF);
        R(uint16_t(pc + 2));
    } else if (op.name == "RTS") {
        I(0x01);
        R(0x1F1);
        R(0x1F2);
        I(uint16_t(mem(0x1F2)));
    } else if (op.name == "RTI") {
        I(0x01);
        C(0x1F1);
        R(0x1F2);
        R(0x1F3);
    } else if (op.name == "BRK") {
        B(0x1F0, (pc + 2) >> 8);
        B(0x1EF, (pc + 2) & 0xFF);
        W(0x1EE, p);
        R(0xFFFE);
        R(0xFFFF);
    } else if (op.name == "PHA") {
        W(0x1F0, s.A);
    } else if (op.name == "PHP") {
        W(0x1F0, p);
    } else if (op.name == "PLA" || op.name == "PLP") {
        I(0x01);
        C(0x1F1);
    }
    // imp, acc, imm and KIL: cycles 1 and 2 only.
    return e;
}

std::string Describe(const std::vector<Access>& log) {
    std::ostringstream out;
    for (const Access& x : log) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%c %04X %02X, ", x.kind, x.address, x.value);
        out << buf;
    }
    return out.str();
}
std::string Describe(const std::vector<Expected>& list) {
    std::ostringstream out;
    for (const Expected& x : list) {
        char buf[32];
        if (x.value == ANY)
            std::snprintf(buf, sizeof buf, "%c %04X ??, ", x.kind, x.address);
        else
            std::snprintf(buf, sizeof buf, "%c %04X %02X, ", x.kind, x.address, x.value);
        out << buf;
    }
    return out.str();
}

bool Matches(const std::vector<Access>& log, const std::vector<Expected>& want) {
    if (log.size() != want.size()) return false;
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].kind != want[i].kind || log[i].address != want[i].address) return false;
        if (want[i].value != ANY && log[i].value != want[i].value) return false;
    }
    return true;
}

// The last cycle in which a raised interrupt line is still taken at the end
// of the instruction; from the next cycle on it waits for the end of the
// next instruction. The NMOS 6502 decides from the line as it stands in the
// second-to-last cycle, except in a taken branch that stays on its page,
// whose third cycle has no poll: it decides in its first cycle, as a branch
// not taken does. BRK sets I before it decides, so it takes none (k = 0
// stands for a line raised before the instruction).
int LastCycleStillTaken(const Op& op, const Variant& v, int cycles) {
    if (op.name == "BRK") return -1;
    if (op.mode == "rel" && v.taken && cycles == 3) return 1;
    return cycles - 1;
}

// The interrupt entry after an instruction that ended in state `after`: the
// next instruction's opcode fetch and the read after it, both at PC, the
// pushes of PC and of P with B clear, the vector.
std::vector<Expected> InterruptEntry(const CpuState& after, const RecordingBus& bus) {
    uint16_t pc = after.PC;
    uint16_t stack = uint16_t(0x100 + after.S);
    int p = isa::PackP(after) & ~0x10;
    return {{'R', pc, bus.memory[pc]},
            {'R', pc, bus.memory[pc]},
            {'B', stack, pc >> 8},
            {'B', uint16_t(0x100 + uint8_t(after.S - 1)), pc & 0xFF},
            {'W', uint16_t(0x100 + uint8_t(after.S - 2)), p},
            {'R', 0xFFFE, bus.memory[0xFFFE]},
            {'R', 0xFFFF, bus.memory[0xFFFF]}};
}

TEST(InstructionSequence, EveryOpcodeFollowsItsPattern) {
    for (int opcode = 0; opcode < 256; ++opcode) {
        Op op = Decode(opcode);
        for (const Variant& v : VariantsFor(op.mode)) {
            SCOPED_TRACE(testing::Message() << "opcode 0x" << std::hex << opcode << " " << kOpcodeMap[opcode] << ", "
                                            << v.label);
            CpuState s;
            RecordingBus bus(s);
            Prepare(bus, s, opcode, v);
            if (op.mode == "rel") SetBranchCondition(s, op.name, v.taken);
            Expectation want = Expect(bus, s, opcode, v);

            ExecuteInstruction(s, bus);
            EXPECT_TRUE(Matches(bus.log, want.accesses)) << "got  " << Describe(bus.log) << "\nwant "
                                                         << Describe(want.accesses);
            EXPECT_EQ(bus.routeViolations, 0);

            int cycles = kCycles[opcode];
            if (op.mode == "rel" && v.taken) {
                uint16_t next = uint16_t(v.pc + 2);
                cycles += ((next + int8_t(v.b1)) ^ next) & 0xFF00 ? 2 : 1;
            }
            std::string label = v.label;
            if (label == "crossing" && PageCrossPenalty(opcode)) cycles += 1;
            EXPECT_EQ(int(bus.cycles), cycles);
            EXPECT_EQ(bus.halts, op.name == "KIL" ? 1 : 0);

            // The interrupt column: raise the line before the instruction
            // (k = 0) or during its cycle k, and see whether the interrupt
            // sequence follows it.
            const int lastTaken = LastCycleStillTaken(op, v, cycles);
            const int firstWaiting = lastTaken + 1;
            const std::vector<Expected> entry = InterruptEntry(s, bus);
            for (int k = 0; k <= cycles; ++k) {
                SCOPED_TRACE(testing::Message() << "line raised " << (k ? "in cycle " : "before the instruction")
                                                << (k ? std::to_string(k) : "") << "; taken up to cycle " << lastTaken
                                                << ", waits from cycle " << firstWaiting);
                CpuState t;
                RecordingBus probe(t);
                Prepare(probe, t, opcode, v);
                if (op.mode == "rel") SetBranchCondition(t, op.name, v.taken);
                if (k == 0)
                    t.irqLine = 1;
                else
                    probe.raiseIrqAt = k - 1;
                ExecuteInstruction(t, probe);
                bool taken = probe.log.size() > size_t(cycles);
                EXPECT_EQ(taken, k <= lastTaken);
                if (taken) {
                    std::vector<Access> tail(probe.log.begin() + cycles, probe.log.end());
                    EXPECT_TRUE(Matches(tail, entry)) << "got  " << Describe(tail) << "\nwant " << Describe(entry);
                }
            }
        }
    }
}

// The interrupt column for a branch, case by case: a BNE followed by a NOP,
// the line raised during cycle k of the branch (0: before it) and perhaps
// dropped again during a later cycle; the interrupt is taken after the
// branch (1), after the NOP (2) or not at all (0). A branch polls before its
// operand fetch (cycle 2), as every two-cycle instruction does; taken within
// its page it has no other poll, so a line raised in its cycle 2 or 3
// waits. Crossing a page it polls again before its fix-up cycle (4), and an
// interrupt seen by either poll is taken.
TEST(InstructionSequence, ABranchDecidesOnTheLineBeforeItsOperandFetchUnlessItCrossesAPage) {
    struct Case {
        const char* branch;
        int raised, dropped;
        int takenAfter;
    };
    const Case cases[] = {
        {"not taken", 0, -1, 1},
        {"not taken", 1, -1, 1},
        {"not taken", 2, -1, 2},
        {"taken", 0, -1, 1},
        {"taken", 1, -1, 1},
        {"taken", 2, -1, 2},
        {"taken", 3, -1, 2},
        {"taken", 1, 3, 1},    // the poll before cycle 2 saw it
        {"taken", 2, 3, 0},    // gone before the NOP's poll
        {"taken across", 0, -1, 1},
        {"taken across", 1, -1, 1},
        {"taken across", 2, -1, 1},
        {"taken across", 3, -1, 1},
        {"taken across", 4, -1, 2},
        {"taken across", 1, 3, 1},  // seen by the first poll only
        {"taken across", 2, 4, 1},  // seen by the second poll only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "BNE " << c.branch << ", line raised "
                                        << (c.raised ? "in cycle " + std::to_string(c.raised) : "before it")
                                        << (c.dropped > 0 ? ", dropped in cycle " + std::to_string(c.dropped) : ""));
        const std::string branch = c.branch;
        const uint16_t pc = branch == "taken across" ? 0x04F0 : 0x0400;
        const int cycles = branch == "not taken" ? 2 : branch == "taken" ? 3 : 4;
        CpuState s;
        RecordingBus bus(s);
        Prepare(bus, s, 0xD0, {"", pc, 0x20, 0, 0, 0, branch != "not taken"});
        SetBranchCondition(s, "BNE", branch != "not taken");
        const uint16_t next = uint16_t(pc + 2);
        const uint16_t target = branch == "not taken" ? next : uint16_t(next + 0x20);
        bus.Load(target, {0xEA, 0xEA});  // the NOP
        if (c.raised == 0)
            s.irqLine = 1;
        else
            bus.raiseIrqAt = c.raised - 1;
        bus.dropIrqAt = c.dropped - 1;

        ExecuteInstruction(s, bus);
        ASSERT_GE(bus.log.size(), size_t(cycles));
        // The branch's last access: the operand, the dummy read at the next
        // instruction, or the one before the fix-up of the high byte.
        const uint16_t last = branch == "not taken" ? uint16_t(pc + 1)
                              : branch == "taken"   ? next
                                                    : uint16_t((next & 0xFF00) | (target & 0xFF));
        ASSERT_EQ(bus.log[cycles - 1].address, last) << Describe(bus.log);
        int takenAfter = 0;
        if (bus.log.size() > size_t(cycles)) {
            takenAfter = 1;
        } else {
            ExecuteInstruction(s, bus);
            if (bus.log.size() > size_t(cycles + 2))
                takenAfter = 2;
        }
        EXPECT_EQ(takenAfter, c.takenAfter) << Describe(bus.log);
        if (takenAfter) {
            EXPECT_EQ(bus.log.back().address, 0xFFFF) << "the interrupt sequence ends with the vector";
        }
    }
}

}  // namespace
