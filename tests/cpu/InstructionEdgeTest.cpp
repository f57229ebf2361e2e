// Behaviours of single instructions that the bus-sequence table does not pin
// down: arithmetic and flag results, companion words, interrupt latency, the
// halt, interrupt and reset sequences, routed device registers.
#include <gtest/gtest.h>

#include "cpu/InstructionTestBus.h"

namespace {

constexpr uint8_t C = 0x01, Z = 0x02, I = 0x04, D = 0x08, V = 0x40, N = 0x80;

struct Rig {
    CpuState s;
    RecordingBus bus{s};
    Rig() {
        s.PC = 0x0400;
        s.S = 0xFF;
        SetP(0x30);
    }
    void SetP(uint8_t p) { isa::UnpackP(s, p, s.carryCompanion); }
    uint8_t P() const { return isa::PackP(s); }
    bool Flag(uint8_t f) const { return P() & f; }
    // Places the bytes at PC and executes one instruction.
    void Run(std::initializer_list<uint8_t> code) {
        bus.Load(s.PC, code);
        bus.ClearLog();
        bus.cycles = 0;
        ExecuteInstruction(s, bus);
    }
    void Step() {
        bus.ClearLog();
        ExecuteInstruction(s, bus);
    }
};

// Immediate-mode arithmetic: one row per case.
struct ArithCase {
    const char* what;
    uint8_t opcode, a, x, m, pIn;
    uint8_t aOut, xOut, flagsMask, flagsOut;
};

TEST(InstructionEdge, ImmediateArithmeticAndFlags) {
    const ArithCase cases[] = {
        // Decimal ADC/SBC: Z and V from the binary sum, N from the high digit before correction.
        {"ADC dec 99+01", 0x69, 0x99, 0, 0x01, D, 0x00, 0, C | Z | N, C | N},
        {"ADC dec 09+01", 0x69, 0x09, 0, 0x01, D, 0x10, 0, C | Z | N, 0},
        {"ADC dec 58+46+1", 0x69, 0x58, 0, 0x46, D | C, 0x05, 0, C, C},
        {"ADC dec invalid 0F+01", 0x69, 0x0F, 0, 0x01, D, 0x16, 0, C | Z | N, 0},
        {"ADC dec 50+50 V", 0x69, 0x50, 0, 0x50, D, 0x00, 0, C | Z | V | N, C | V | N},
        {"ADC dec 00+00 Z", 0x69, 0x00, 0, 0x00, D, 0x00, 0, C | Z | N, Z},
        {"ADC dec 99+99+1 binary Z clear", 0x69, 0x99, 0, 0x99, D | C, 0x99, 0, C | Z, C},
        {"SBC dec 00-01", 0xE9, 0x00, 0, 0x01, D | C, 0x99, 0, C | Z | N, N},
        {"SBC dec 46-12", 0xE9, 0x46, 0, 0x12, D | C, 0x34, 0, C | Z | N, C},
        {"SBC dec 40-13 borrow in", 0xE9, 0x40, 0, 0x13, D, 0x26, 0, C, C},
        {"SBC dec invalid 1A-05", 0xE9, 0x1A, 0, 0x05, D | C, 0x15, 0, C, C},
        // Binary ADC/SBC, overflow both ways.
        {"ADC 7F+01", 0x69, 0x7F, 0, 0x01, 0, 0x80, 0, C | Z | V | N, V | N},
        {"ADC FF+01", 0x69, 0xFF, 0, 0x01, 0, 0x00, 0, C | Z | V | N, C | Z},
        {"SBC 80-01", 0xE9, 0x80, 0, 0x01, C, 0x7F, 0, C | Z | V | N, C | V},
        {"SBC 00-01", 0xE9, 0x00, 0, 0x01, C, 0xFF, 0, C | Z | V | N, N},
        {"SBC EB alias", 0xEB, 0x10, 0, 0x01, C, 0x0F, 0, C | Z | V | N, C},
        {"CMP equal", 0xC9, 0x40, 0, 0x40, 0, 0x40, 0, C | Z | N, C | Z},
        {"CMP less", 0xC9, 0x40, 0, 0x41, C, 0x40, 0, C | Z | N, N},
        // Undocumented immediates.
        {"LXA", 0xAB, 0x00, 0x55, 0xFF, 0, 0xEE, 0xEE, Z | N, N},
        {"ANE", 0x8B, 0x11, 0xFF, 0xFF, 0, 0xFF, 0xFF, Z | N, N},
        {"SBX borrow", 0xCB, 0xF0, 0x3C, 0x40, C | V, 0xF0, 0xF0, C | Z | N | V, N | V},
        {"SBX zero", 0xCB, 0xF0, 0x3C, 0x30, 0, 0xF0, 0x00, C | Z | N, C | Z},
        {"ARR bin C=1", 0x6B, 0xFF, 0, 0xFF, C, 0xFF, 0, C | V | N | Z, C | N},
        {"ARR bin C=0", 0x6B, 0xFF, 0, 0x80, 0, 0x40, 0, C | V | N | Z, C | V},
        {"ARR dec", 0x6B, 0xFF, 0, 0xFF, D, 0xD5, 0, C | N | Z, C},
        {"ANC", 0x0B, 0xF0, 0, 0x81, 0, 0x80, 0, C | N | Z, C | N},
        {"ALR", 0x4B, 0xFF, 0, 0x03, 0, 0x01, 0, C | N | Z, C},
    };
    for (const ArithCase& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        r.SetP(uint8_t(0x30 | c.pIn));
        r.s.A = c.a;
        r.s.X = c.x;
        r.Run({c.opcode, c.m});
        EXPECT_EQ(r.s.A, c.aOut);
        if (c.opcode == 0xAB || c.opcode == 0x8B || c.opcode == 0xCB) {
            EXPECT_EQ(r.s.X, c.xOut);
        }
        EXPECT_EQ(r.P() & c.flagsMask, c.flagsOut);
        EXPECT_EQ(r.s.PC, 0x0402);
    }
}

TEST(InstructionEdge, ReadModifyWriteCombinations) {
    {  // ISC decimal: 0x00 + 1 = 0x01 written back, 0x10 - 0x01 = 0x09.
        Rig r;
        r.SetP(0x30 | D | C);
        r.s.A = 0x10;
        r.bus.memory[0x80] = 0x00;
        r.Run({0xE7, 0x80});
        EXPECT_EQ(r.bus.memory[0x80], 0x01);
        EXPECT_EQ(r.s.A, 0x09);
    }
    {  // RLA: 0x80 rotated with C = 1 gives 0x01, C = 1, A = 0xFF AND 0x01.
        Rig r;
        r.SetP(0x30 | C);
        r.s.A = 0xFF;
        r.bus.memory[0x1234] = 0x80;
        r.Run({0x2F, 0x34, 0x12});
        EXPECT_EQ(r.bus.memory[0x1234], 0x01);
        EXPECT_EQ(r.s.A, 0x01);
        EXPECT_TRUE(r.Flag(C));
    }
    {  // DCP: 0x41 - 1 = 0x40 compared with A = 0x40.
        Rig r;
        r.s.A = 0x40;
        r.bus.memory[0x80] = 0x41;
        r.Run({0xC7, 0x80});
        EXPECT_EQ(r.bus.memory[0x80], 0x40);
        EXPECT_EQ(r.P() & (C | Z), C | Z);
    }
    {  // RRA: ROR 0x03 with C = 0 gives 0x01 and C = 1, then A = 0x10 + 0x01 + 1.
        Rig r;
        r.s.A = 0x10;
        r.bus.memory[0x80] = 0x03;
        r.Run({0x67, 0x80});
        EXPECT_EQ(r.bus.memory[0x80], 0x01);
        EXPECT_EQ(r.s.A, 0x12);
    }
}

TEST(InstructionEdge, UnstableStoresAndTas) {
    {  // SHX 0x12F0,Y with Y = 0x20, X = 0xFF writes 0xFF AND 0x14 at 0x1310.
        Rig r;
        r.s.X = 0xFF;
        r.s.Y = 0x20;
        r.Run({0x9E, 0xF0, 0x12});
        ASSERT_EQ(r.bus.log.back().kind, 'W');
        EXPECT_EQ(r.bus.log.back().address, 0x1310);
        EXPECT_EQ(r.bus.log.back().value, 0x14);
    }
    {  // TAS: S = A AND X, then stores S AND (H + 1) with companion 0.
        Rig r;
        r.s.A = 0xF3;
        r.s.X = 0x3F;
        r.s.Y = 0x01;
        r.bus.companions[0x2001] = 0xDEAD;
        r.Run({0x9B, 0x00, 0x20});
        EXPECT_EQ(r.s.S, 0x33);
        EXPECT_EQ(r.bus.memory[0x2001], 0x33 & 0x21);
        EXPECT_EQ(r.bus.companions[0x2001], 0u);
    }
    {  // SHA (zp),Y and SHY abs,X.
        Rig r;
        r.s.A = 0xFF, r.s.X = 0xFF, r.s.Y = 0x05;
        r.bus.Load(0x40, {0x00, 0x07});
        r.Run({0x93, 0x40});
        EXPECT_EQ(r.bus.memory[0x0705], 0x08);
        r.Run({0x9C, 0x00, 0x30});
        EXPECT_EQ(r.bus.memory[0x30FF], 0x05 & 0x31);
    }
}

TEST(InstructionEdge, CompanionWords) {
    {  // ROR A: the carry nibble enters at the top, the bottom nibble leaves.
        Rig r;
        r.s.carryCompanion = 0x5;
        r.s.aCompanion = 0x00000F3C;
        r.Run({0x6A});
        EXPECT_EQ(r.s.aCompanion, 0x500000F3u);
        EXPECT_EQ(r.s.carryCompanion, 0xCu);
    }
    {  // LDA and STA carry the word along; AND combines; ASL memory shifts it.
        Rig r;
        r.bus.memory[0x80] = 0xFF;
        r.bus.companions[0x80] = 0x12345678;
        r.Run({0xA5, 0x80});
        EXPECT_EQ(r.s.aCompanion, 0x12345678u);
        r.Run({0x29, 0x0F});  // immediate operand: companion of the operand byte
        r.bus.companions[0x0401] = 0;
        r.Run({0x8D, 0x00, 0x20});
        EXPECT_EQ(r.bus.companions[0x2000], r.s.aCompanion);
        r.bus.companions[0x81] = 0xA0000001;
        r.s.carryCompanion = 0;
        r.Run({0x06, 0x81});
        EXPECT_EQ(r.bus.companions[0x81], 0x00000010u);
        EXPECT_EQ(r.s.carryCompanion, 0xAu);
    }
    {  // PHA/PLA keep the word; PHP pushes the carry companion; PLP keeps its low nibble.
        Rig r;
        r.s.aCompanion = 0xCAFEF00D;
        r.Run({0x48});
        r.s.aCompanion = 0;
        r.Run({0x68});
        EXPECT_EQ(r.s.aCompanion, 0xCAFEF00Du);
        r.bus.companions[0x0100] = 0xFFFFFFF7;
        r.s.S = 0xFF;
        r.Run({0x28});
        EXPECT_EQ(r.s.carryCompanion, 0x7u);
    }
}

// Companion words of the undocumented instructions and of INC and TSX.
struct CompanionCase {
    const char* what;
    std::initializer_list<uint8_t> code;
    bool immediate;      // m is the companion of B1, else of memory at 0x80
    uint32_t a, x, k, m;  // A, X and carry companions in
    uint32_t aOut, xOut, kOut, mOut;
};

TEST(InstructionEdge, UndocumentedCompanions) {
    const CompanionCase cases[] = {
        {"ANC", {0x0B, 0xFF}, true, 0x12345678, 0, 0, 0xF0F0F0F0, 0x10305070, 0, 0x1, 0xF0F0F0F0},
        {"ALR", {0x4B, 0xFF}, true, 0xFFFFFFFF, 0, 0, 0x12345678, 0x01234567, 0, 0x8, 0x12345678},
        {"ARR", {0x6B, 0xFF}, true, 0xFFFFFFFF, 0, 0x5, 0x12345678, 0x51234567, 0, 0x1, 0x12345678},
        {"ANE", {0x8B, 0xFF}, true, 0x0000000F, 0xFFFFFFFF, 0, 0xFFFFFFFF, 0xFFF0FFFF, 0xFFFFFFFF, 0, 0xFFFFFFFF},
        {"LXA", {0xAB, 0xFF}, true, 0, 0, 0, 0x12345678, 0x12305670, 0x12305670, 0, 0x12345678},
        {"SBX", {0xCB, 0x01}, true, 0x000000FF, 0x00000010, 0, 0x00000001, 0x000000FF, 0x0000000F, 0, 0x00000001},
        {"SLO", {0x07, 0x80}, false, 0x00000001, 0, 0, 0x12345678, 0x23456781, 0, 0x1, 0x23456780},
        {"RLA", {0x27, 0x80}, false, 0xFFFFFFF0, 0, 0x3, 0x12345678, 0x23456780, 0, 0x1, 0x23456783},
        {"SRE", {0x47, 0x80}, false, 0x11111111, 0, 0, 0x12345678, 0x10325476, 0, 0x8, 0x01234567},
        {"RRA", {0x67, 0x80}, false, 0xAAAAAAAA, 0, 0x3, 0x12345678, 0xAAAAAAAA, 0, 0x8, 0x31234567},
        {"DCP", {0xC7, 0x80}, false, 0xAAAAAAAA, 0, 0x3, 0x12345678, 0xAAAAAAAA, 0, 0x3, 0x12345678},
        {"ISC", {0xE7, 0x80}, false, 0xAAAAAAAA, 0, 0x3, 0x12345678, 0xAAAAAAAA, 0, 0x3, 0x12345678},
        {"INC", {0xE6, 0x80}, false, 0xAAAAAAAA, 0, 0x3, 0x12345678, 0xAAAAAAAA, 0, 0x3, 0x12345678},
        {"LAX", {0xA7, 0x80}, false, 0, 0, 0, 0x12345678, 0x12345678, 0x12345678, 0, 0x12345678},
        {"SAX", {0x87, 0x80}, false, 0xFF00FF00, 0x0FF00FF0, 0, 0, 0xFF00FF00, 0x0FF00FF0, 0, 0x0F000F00},
        {"TSX", {0xBA}, false, 0, 0x12345678, 0, 0, 0, 0x12345678, 0, 0},
    };
    for (const CompanionCase& c : cases) {
        SCOPED_TRACE(c.what);
        Rig r;
        r.s.aCompanion = c.a;
        r.s.xCompanion = c.x;
        r.s.carryCompanion = c.k;
        uint16_t at = c.immediate ? 0x0401 : 0x0080;
        r.bus.companions[at] = c.m;
        r.Run(c.code);
        EXPECT_EQ(r.s.aCompanion, c.aOut);
        EXPECT_EQ(r.s.xCompanion, c.xOut);
        EXPECT_EQ(r.s.carryCompanion, c.kOut);
        EXPECT_EQ(r.bus.companions[at], c.mOut);
    }
}

TEST(InstructionEdge, PhpBeforeAnyPullPushesBAndBit5Clear) {
    CpuState s;
    RecordingBus bus(s);
    s.S = 0xFF;
    bus.Load(0, {0x08, 0x28, 0x08});
    ExecuteInstruction(s, bus);
    EXPECT_EQ(bus.memory[0x1FF] & 0x30, 0x00);
    ExecuteInstruction(s, bus);  // PLP of that byte
    ExecuteInstruction(s, bus);
    EXPECT_EQ(bus.memory[0x1FF] & 0x30, 0x30);
}

TEST(InstructionEdge, CliAndPlpInterruptLatency) {
    const uint16_t vector = 0x8000;
    auto rig = [&](Rig& r) {
        r.bus.Load(0xFFFE, {0x00, 0x80});
        r.s.irqLine = 1;
    };
    {  // CLI: its poll still sees I set; the interrupt follows the next instruction.
        Rig r;
        rig(r);
        r.SetP(0x30 | I);
        r.Run({0x58});
        EXPECT_EQ(r.s.PC, 0x0401);
        r.Run({0xEA});
        EXPECT_EQ(r.s.PC, vector);
        EXPECT_EQ(r.bus.memory[0x1FE], 0x02);  // pushed return address 0x0402
    }
    {  // PLP clearing I: taken after the following instruction.
        Rig r;
        rig(r);
        r.SetP(0x30 | I);
        r.bus.memory[0x100] = 0x30;
        r.s.S = 0xFF;
        r.Run({0x28});
        EXPECT_EQ(r.s.PC, 0x0401);
        r.Run({0xEA});
        EXPECT_EQ(r.s.PC, vector);
    }
    {  // PLP setting I with I clear: taken right after PLP, pushed P has I set.
        Rig r;
        rig(r);
        r.bus.memory[0x1FF] = 0x34;
        r.s.S = 0xFE;
        r.Run({0x28});
        EXPECT_EQ(r.s.PC, vector);
        EXPECT_EQ(r.bus.memory[0x1FD] & (I | 0x10), I);  // B clear in the pushed P of an interrupt
        EXPECT_TRUE(r.Flag(I));
        EXPECT_EQ(r.s.flagByte & 0x10, 0x10);
    }
}

TEST(InstructionEdge, InterruptAtHaltPushesTheHaltAddress) {
    Rig r;
    r.bus.Load(0xFFFE, {0x00, 0x90});
    r.Run({0x02});
    EXPECT_EQ(r.bus.halts, 1);
    EXPECT_EQ(r.s.PC, 0x0400);
    EXPECT_EQ(r.bus.cycles, 2u);
    r.s.irqLine = 1;
    r.Step();
    EXPECT_EQ(r.bus.halts, 2);
    EXPECT_EQ(r.s.PC, 0x9000);
    EXPECT_EQ(r.bus.memory[0x1FF], 0x04);
    EXPECT_EQ(r.bus.memory[0x1FE], 0x00);
}

// NOP, then the interrupt entry (two reads at PC, three pushes, the vector),
// then the reset (four idle cycles, the vector at 0xFFFC).
TEST(InstructionEdge, ResetWhileInterruptPendingRunsBothSequences) {
    Rig r;
    r.bus.Load(0xFFFC, {0x00, 0xD0, 0x00, 0x90});
    r.s.irqLine = 1;
    r.s.resetRequest = 1;
    r.Run({0xEA});
    const auto& log = r.bus.log;
    ASSERT_EQ(log.size(), 2u + 7u + 6u);
    const struct {
        char kind;
        uint16_t address;
    } want[] = {{'R', 0x0400}, {'C', 0x0401}, {'R', 0x0401}, {'R', 0x0401}, {'B', 0x01FF},
                {'B', 0x01FE}, {'W', 0x01FD}, {'R', 0xFFFE}, {'R', 0xFFFF}, {'I', 0xFF},
                {'I', 0xFF},   {'I', 0xFF},   {'I', 0xFF},   {'R', 0xFFFC}, {'R', 0xFFFD}};
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].kind, want[i].kind) << i;
        EXPECT_EQ(log[i].address, want[i].address) << i;
    }
    EXPECT_EQ(r.s.PC, 0xD000);
    EXPECT_EQ(r.s.resetRequest.load(), 0);
    EXPECT_EQ(r.s.S, 0xFC);
}

TEST(InstructionEdge, ResetLineAloneLoadsTheResetVector) {
    Rig r;
    r.bus.Load(0xFFFC, {0x34, 0x12});
    r.s.resetLine = 1;
    r.Run({0xA9, 0x01});
    EXPECT_EQ(r.s.PC, 0x1234);
    EXPECT_EQ(r.s.A, 0x01);
    EXPECT_EQ(r.s.resetLine.load(), 0);
    EXPECT_EQ(r.bus.cycles, 2u + 6u);
}

TEST(InstructionEdge, RoutedDeviceAccesses) {
    {  // INC on a device register writes the old value, then the new one.
        Rig r;
        r.bus.device = 0xFE00;
        r.bus.deviceValue = 0x41;
        r.Run({0xEE, 0x00, 0xFE});
        EXPECT_EQ(r.bus.deviceWrites, (std::vector<uint8_t>{0x41, 0x42}));
    }
    {  // NOP abs,X reads the register like a load does.
        Rig r;
        r.bus.device = 0xFE00;
        r.s.X = 0;
        r.Run({0x1C, 0x00, 0xFE});
        EXPECT_EQ(r.bus.deviceReads, 1);
        r.Run({0xBD, 0x00, 0xFE});
        EXPECT_EQ(r.bus.deviceReads, 2);
    }
    // A read that drops the interrupt line comes too late to stop it: the
    // decision is made before the instruction's last access, indexed or not.
    for (bool indexed : {true, false}) {
        Rig r;
        r.bus.Load(0xFFFE, {0x00, 0x90});
        r.bus.device = 0xFE00;
        r.bus.deviceReadDropsIrq = true;
        r.s.irqLine = 1;
        r.s.X = 0;
        if (indexed)
            r.Run({0xBD, 0x00, 0xFE});
        else
            r.Run({0xAD, 0x00, 0xFE});
        EXPECT_EQ(r.s.PC, 0x9000) << (indexed ? "LDA abs,X" : "LDA abs");
        EXPECT_EQ(r.bus.deviceReads, 1);
    }
}

TEST(InstructionEdge, BrkAndRti) {
    Rig r;
    r.bus.Load(0xFFFE, {0x00, 0x90});
    r.SetP(0x30 | C | D);
    r.s.carryCompanion = 0x9;
    r.Run({0x00, 0xAA});
    EXPECT_EQ(r.s.PC, 0x9000);
    EXPECT_EQ(r.bus.memory[0x1FF], 0x04);
    EXPECT_EQ(r.bus.memory[0x1FE], 0x02);
    EXPECT_EQ(r.bus.memory[0x1FD], 0x30 | C | D);  // B as the flag byte holds it
    EXPECT_EQ(r.bus.companions[0x1FD], 0x9u);
    EXPECT_TRUE(r.Flag(I));
    EXPECT_TRUE(r.Flag(D));
    r.s.carryCompanion = 0;
    r.Run({0x40});
    EXPECT_EQ(r.s.PC, 0x0402);
    EXPECT_EQ(r.P(), 0x30 | C | D);
    EXPECT_EQ(r.s.carryCompanion, 0x9u);
}

}  // namespace
