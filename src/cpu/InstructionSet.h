#pragma once
// The NMOS 6502 instruction set, written once as templates over a Bus that
// performs the timed accesses, so the same code runs on the processor core and
// on the recording bus of the tests. A Bus provides (all inline):
//
//   template <Route R = Route::TrapBitmap> uint8_t Read(uint16_t address);        // BusReadByte
//   template <Route R = Route::TrapBitmap>
//       uint8_t ReadC(uint16_t address, uint32_t& companion);               // ReadWithCompanion
//   template <Route R = Route::TrapBitmap>
//       void Write(uint16_t address, uint8_t value, uint32_t companion);   // WriteWithCompanion
//   template <Route R = Route::TrapBitmap> void WriteB(uint16_t address, uint8_t value);  // BusWriteByte
//   void Idle(uint16_t page);                                              // IdleCycle (page number)
//   void Halt();                                                           // Machine::ReportHalt, at every pass
//
// Route::TrapBitmap tests the address's bit in the trap bitmap at every
// access; Route::ZeroPage and Route::StackPage let the bus skip that test
// while page 0 / page 1 holds no trap.
//
// Interrupt polling follows the NMOS 6502: whether an interrupt is taken
// after an instruction is decided by the line as it stands when the
// instruction's last cycle begins, so the last poll of every pattern sits
// just before its last access. A line raised during the last cycle waits for
// the end of the next instruction. The exception is a taken branch that
// stays on its page: its third cycle has no poll, so the poll before its
// operand fetch decides, and a line raised in its second or third cycle
// waits.
//
// Layout of this file: flag and arithmetic helpers, the operations (one small
// struct per instruction), the addressing-mode patterns (one template per mode
// and access class, shared by every instruction of that mode), the interrupt
// and reset sequences, and ExecuteInstruction with its opcode switch, which
// reads like the opcode map.
#include <cstdint>

#include "cpu/CpuState.h"

enum class Route : uint8_t { TrapBitmap, ZeroPage, StackPage };

namespace isa {

// ---------------------------------------------------------------- flags

inline void SetZN(CpuState& s, uint8_t r) {
    // Both fields take the unmasked result, so no flag is worked out until a branch or PackP asks.
    // They are separate because some operations take Z and N from different bytes.
    s.zeroResult = r;
    s.negative = r;
}

// The carry is ORed in unmasked, so every operation must leave it as exactly 0 or 1. Bit 7 of
// `overflow` is moved to bit 6 here, while bits 2 to 5 come straight from flagByte.
inline uint8_t PackP(const CpuState& s) {
    return uint8_t(s.carry | (s.zeroResult == 0 ? 0x02 : 0) | s.flagByte | ((s.overflow & 0x80) ? 0x40 : 0) |
                   (s.negative & 0x80));
}

// Inverse of PackP. Z is stored inverted: p = 0x02 gives zeroResult 0, meaning set, and p = 0x00
// gives 0x02, meaning clear. Bits 4 and 5 of the pulled byte are ignored and forced on, since only
// the pushed copy of an interrupt has bit 4 clear.
inline void UnpackP(CpuState& s, uint8_t p, uint32_t companion) {
    s.carry = p & 0x01;
    s.negative = p & 0x80;
    s.overflow = uint8_t((p & 0x40) << 1);
    s.zeroResult = uint8_t(~p & 0x02);
    s.flagByte = uint8_t((p & 0x0C) | 0x30);
    s.carryCompanion = companion & 0x0F;
}

// Only ADC, SBC, ARR and the combined operations built on Adc and Sbc look at this; compares, INC
// and SBX work in binary whatever D says.
inline bool Decimal(const CpuState& s) { return s.flagByte & 0x08; }

// ---------------------------------------------------------------- arithmetic

inline void AddBinary(CpuState& s, uint8_t m) {
    // The sum is at most 0x1FF, so the shift by 8 yields a carry of 0 or 1. Overflow appears in
    // bit 7 when both inputs share a sign that the result lacks: 0x50 + 0x50 = 0xA0 gives ~0x00 &
    // 0xF0, bit 7 set. It must be computed before A is replaced.
    unsigned sum = unsigned(s.A) + m + s.carry;
    s.carry = uint8_t(sum >> 8);
    s.overflow = uint8_t(~(s.A ^ m) & (s.A ^ sum));
    s.A = uint8_t(sum);
    SetZN(s, s.A);
}

inline void Adc(CpuState& s, uint8_t m) {
    if (!Decimal(s)) {
        AddBinary(s, m);
        return;
    }
    // Z comes from the plain binary sum and not from the decimal result. 0x99 + 0x01 with carry
    // clear gives b = 0x9A, so Z stays clear although A ends as 0x00 with carry set.
    uint8_t a = s.A;
    uint8_t b = uint8_t(a + m + s.carry);
    s.zeroResult = b;
    // Digit by digit: 0x58 + 0x46 with carry set gives lo = 15, adjusted to 0x15, whose excess
    // over 0x0F carries into hi = 5 + 4 + 1 = 10. That becomes 16, so carry is set and A is 0x05,
    // for a decimal total of 105.
    uint8_t lo = uint8_t((a & 0x0F) + (m & 0x0F) + s.carry);
    if (lo > 9) lo = uint8_t(lo + 6);
    uint8_t hi = uint8_t((a >> 4) + (m >> 4) + (lo > 0x0F ? 1 : 0));
    // N is taken here, after the low digit's carry but before the high digit is adjusted. In the
    // 0x58 + 0x46 case it sees 0xA0 and is set, though A ends as 0x05.
    s.negative = uint8_t(hi << 4);
    s.overflow = uint8_t(~(a ^ m) & (a ^ b));
    if (hi > 9) hi = uint8_t(hi + 6);
    s.carry = hi > 0x0F;
    s.A = uint8_t((lo & 0x0F) | (hi << 4));
}

inline void Sbc(CpuState& s, uint8_t m) {
    if (!Decimal(s)) {
        // Subtraction is addition of the complement, with carry meaning "no borrow": 5 - 3 with
        // carry set is 0x05 + 0xFC + 1 = 0x102, leaving A = 0x02 and carry set.
        AddBinary(s, uint8_t(~m));
        return;
    }
    uint8_t a = s.A;
    // A negative digit difference lies between -1 and -16, that is 0xFF to 0xF0, so bit 4 marks
    // the borrow. For 0x12 - 0x03 with carry set, lo = 0xFF borrows from hi, which becomes 0, and
    // lo - 6 = 0xF9 keeps the digit 9, giving 0x09.
    uint8_t lo = uint8_t((a & 0x0F) - (1 - s.carry) - (m & 0x0F));
    uint8_t hi = uint8_t((a >> 4) - ((lo >> 4) & 1) - (m >> 4));
    if (lo & 0x10) lo = uint8_t(lo - 6);
    if (hi & 0x10) hi = uint8_t(hi - 6);
    uint8_t result = uint8_t((lo & 0x0F) | (hi << 4));
    // This needs A and carry still as they were on entry, so the decimal digits are held in
    // `result` until the binary subtraction has set all four flags; its own A is then overwritten.
    AddBinary(s, uint8_t(~m));  // flags as in binary mode
    s.A = result;
}

// A subtraction that ignores the incoming carry and leaves V alone. Comparing 0x10 with 0x20
// stores 0xF0, so N is set, Z clear and carry clear.
inline void Compare(CpuState& s, uint8_t reg, uint8_t m) {
    SetZN(s, uint8_t(reg - m));
    s.carry = reg >= m;
}

// Shifts of a value with its companion word c and the carry companion.
inline uint8_t Asl(CpuState& s, uint8_t v, uint32_t& c) {
    // The companion has one 4-bit group per bit of the byte, so shifting the byte by one shifts
    // the word by four, and the group that falls out goes with the carry. For v = 0x81 and c =
    // 0x80000001 the results are v = 0x02, carry 1, c = 0x00000010 and carryCompanion 8. Both
    // outgoing parts are saved before the shifts destroy them.
    s.carry = v >> 7;
    v = uint8_t(v << 1);
    s.carryCompanion = c >> 28;
    c <<= 4;
    SetZN(s, v);
    return v;
}
inline uint8_t Lsr(CpuState& s, uint8_t v, uint32_t& c) {
    // Mirror image of Asl: bit 0 and the lowest group leave together, and zeros enter at the top,
    // so N always ends clear.
    s.carry = v & 1;
    v >>= 1;
    s.carryCompanion = c & 0x0F;
    c >>= 4;
    SetZN(s, v);
    return v;
}
inline uint8_t Rol(CpuState& s, uint8_t v, uint32_t& c) {
    // The old carry and its companion enter at the bottom as the top ones leave, so each is
    // consumed before it is overwritten. With v = 0x80, carry 1, c = 0xA0000000 and carryCompanion
    // 5, the result is 0x01, carry 1, c = 0x00000005 and carryCompanion 0xA.
    uint8_t r = uint8_t((v << 1) | s.carry);
    s.carry = v >> 7;
    uint32_t k = c >> 28;
    c = (c << 4) | s.carryCompanion;
    s.carryCompanion = k;
    SetZN(s, r);
    return r;
}
inline uint8_t Ror(CpuState& s, uint8_t v, uint32_t& c) {
    // The carry enters at bit 7 and its companion at bits 28 to 31. That placement relies on
    // carryCompanion never exceeding four bits, since anything higher would be lost in the shift.
    uint8_t r = uint8_t((s.carry << 7) | (v >> 1));
    s.carry = v & 1;
    uint32_t k = c & 0x0F;
    c = (s.carryCompanion << 28) | (c >> 4);
    s.carryCompanion = k;
    SetZN(s, r);
    return r;
}

// ---------------------------------------------------------------- operations
// Reading operations: static void Apply(state, operand, companion).
// Writing operations: static uint8_t Value(state, ea, companion&).
// Read-modify-write operations: static uint8_t Modify(state, old, companion&),
// which returns the new byte and turns the companion into the new one.
// Implied operations: static void Apply(state).

struct Lda { static void Apply(CpuState& s, uint8_t m, uint32_t c) { s.A = m; s.aCompanion = c; SetZN(s, m); } };
struct Ldx { static void Apply(CpuState& s, uint8_t m, uint32_t c) { s.X = m; s.xCompanion = c; SetZN(s, m); } };
struct Ldy { static void Apply(CpuState& s, uint8_t m, uint32_t c) { s.Y = m; s.yCompanion = c; SetZN(s, m); } };
// The logical operations apply the same operator to the companion words, so each group goes on
// following its bit. N and Z depend on the byte alone.
struct Ora { static void Apply(CpuState& s, uint8_t m, uint32_t c) { s.A |= m; s.aCompanion |= c; SetZN(s, s.A); } };
struct And { static void Apply(CpuState& s, uint8_t m, uint32_t c) { s.A &= m; s.aCompanion &= c; SetZN(s, s.A); } };
struct Eor { static void Apply(CpuState& s, uint8_t m, uint32_t c) { s.A ^= m; s.aCompanion ^= c; SetZN(s, s.A); } };
// Arithmetic and compares take the operand's companion but drop it, leaving aCompanion as it was.
struct AdcOp { static void Apply(CpuState& s, uint8_t m, uint32_t) { Adc(s, m); } };
struct SbcOp { static void Apply(CpuState& s, uint8_t m, uint32_t) { Sbc(s, m); } };
struct Cmp { static void Apply(CpuState& s, uint8_t m, uint32_t) { Compare(s, s.A, m); } };
struct Cpx { static void Apply(CpuState& s, uint8_t m, uint32_t) { Compare(s, s.X, m); } };
struct Cpy { static void Apply(CpuState& s, uint8_t m, uint32_t) { Compare(s, s.Y, m); } };
// Here N and Z come from different bytes: A = 0x01 with m = 0x80 sets both at once. The left shift
// brings bit 6 of the operand to bit 7, where `overflow` is tested.
struct Bit {
    static void Apply(CpuState& s, uint8_t m, uint32_t) {
        s.zeroResult = s.A & m;
        s.overflow = uint8_t(m << 1);
        s.negative = m;
    }
};
// The operand is discarded, but the surrounding pattern still polls and makes its reads, so a NOP
// with an address takes the same bus cycles as a load.
struct Nop { static void Apply(CpuState&, uint8_t, uint32_t) {} };
struct Lax {
    static void Apply(CpuState& s, uint8_t m, uint32_t c) {
        s.A = s.X = m;
        s.aCompanion = s.xCompanion = c;
        SetZN(s, m);
    }
};
// Loads the stack pointer as well as A and X, so later pushes and pulls start from the masked
// value.
struct Las {
    static void Apply(CpuState& s, uint8_t m, uint32_t) {
        s.A = s.X = s.S = s.S & m;
        SetZN(s, s.A);
    }
};
// AND, followed by a copy of bit 7 into the carry as if A had been shifted left, without shifting
// it. The carry's companion is taken from the matching top group.
struct Anc {
    static void Apply(CpuState& s, uint8_t m, uint32_t c) {
        s.A &= m;
        SetZN(s, s.A);
        s.carry = s.A >> 7;
        s.aCompanion &= c;
        s.carryCompanion = s.aCompanion >> 28;
    }
};
// AND followed by a right shift of A. The outgoing bit and the outgoing group are both taken after
// the AND and before the shift.
struct Alr {
    static void Apply(CpuState& s, uint8_t m, uint32_t c) {
        uint8_t t = s.A & m;
        s.carry = t & 1;
        s.A = t >> 1;
        SetZN(s, s.A);
        s.aCompanion &= c;
        s.carryCompanion = s.aCompanion & 0x0F;
        s.aCompanion >>= 4;
    }
};
struct Arr {
    static void Apply(CpuState& s, uint8_t m, uint32_t c) {
        uint8_t t = s.A & m;
        if (!Decimal(s)) {
            s.aCompanion &= c;
            // AND, then rotate right, but carry and overflow come from the rotated result instead
            // of the bit shifted out. A = m = 0xFF with carry clear gives A = 0x7F, carry 1 from
            // bit 6, and V clear because bits 6 and 5 agree.
            s.A = uint8_t((s.carry << 7) | (t >> 1));
            SetZN(s, s.A);
            s.carry = (s.A >> 6) & 1;
            s.overflow = uint8_t((s.A << 1) ^ (s.A << 2));  // bit 6 XOR bit 5
            s.aCompanion = (s.carryCompanion << 28) | (s.aCompanion >> 4);
            // The carry was taken from bit 6 of the result, so its companion is group 6 of the
            // rotated word, at bits 24 to 27. Reading it before the rotation on the line above
            // would pick the wrong group.
            s.carryCompanion = (s.aCompanion >> 24) & 0x0F;
            return;
        }
        s.A = uint8_t((s.carry << 7) | (t >> 1));
        // In decimal mode Z and N describe the rotated value before the digit corrections below,
        // so they can disagree with the final A.
        s.zeroResult = s.A;
        s.negative = uint8_t(s.carry << 7);
        s.overflow = uint8_t((t ^ s.A) << 1);
        // Each digit is corrected according to t, the value before rotation. For t = 0x55 and
        // carry clear, A starts as 0x2A; 5 + 1 > 5 turns the low digit to 0, giving 0x20, and 0x50
        // + 0x10 > 0x50 adds 0x60 and sets carry. A ends as 0x80 while N stays clear. The old
        // carry must be used up before this point.
        if ((t & 0x0F) + (t & 0x01) > 5) s.A = uint8_t((s.A & 0xF0) | ((s.A + 6) & 0x0F));
        if ((t & 0xF0) + (t & 0x10) > 0x50) {
            s.carry = 1;
            s.A = uint8_t(s.A + 0x60);
        } else {
            s.carry = 0;
        }
    }
};
struct Ane {
    static void Apply(CpuState& s, uint8_t m, uint32_t c) {
        // ORing 0xEE first means only bits 0 and 4 of the old A can affect the result; the others
        // are simply X AND m.
        s.A = (s.A | 0xEE) & s.X & m;
        SetZN(s, s.A);
        // The mask is 0xEE widened to one group per bit: groups 0 and 4 are zero, just as bits 0
        // and 4 of 0xEE are.
        s.aCompanion = (s.aCompanion | 0xFFF0FFF0u) & s.xCompanion & c;
    }
};
// Like Ane but without X as an input; X receives the result instead. With A = 0x00 and m = 0xFF,
// both registers become 0xEE.
struct Lxa {
    static void Apply(CpuState& s, uint8_t m, uint32_t c) {
        s.A = s.X = (s.A | 0xEE) & m;
        SetZN(s, s.A);
        s.aCompanion = s.xCompanion = (s.aCompanion | 0xFFF0FFF0u) & c;
    }
};
struct Sbx {
    static void Apply(CpuState& s, uint8_t m, uint32_t c) {
        // The subtraction starts from X AND A, takes no borrow from the carry and leaves A and V
        // unchanged. X = 0xF0, A = 0x3F and m = 0x40 give t = 0x30, so X becomes 0xF0 and carry is
        // clear.
        uint8_t t = s.X & s.A;
        s.X = uint8_t(t - m);
        SetZN(s, s.X);
        s.carry = t >= m;
        s.xCompanion = (s.xCompanion & s.aCompanion) - c;
    }
};

// A writing operation must assign c on each path, because WriteAt passes it uninitialised and then
// sends it to the bus. Stores touch no flags.
struct Sta { static uint8_t Value(CpuState& s, uint16_t, uint32_t& c) { c = s.aCompanion; return s.A; } };
struct Stx { static uint8_t Value(CpuState& s, uint16_t, uint32_t& c) { c = s.xCompanion; return s.X; } };
struct Sty { static uint8_t Value(CpuState& s, uint16_t, uint32_t& c) { c = s.yCompanion; return s.Y; } };
struct Sax {
    static uint8_t Value(CpuState& s, uint16_t, uint32_t& c) {
        c = s.aCompanion & s.xCompanion;
        return s.A & s.X;
    }
};
// The SH* group and TAS store a register AND (high byte of ea + 1).
inline uint8_t HighPlusOne(uint16_t ea) { return uint8_t((ea >> 8) + 1); }
// The mask uses the final indexed address: ea = 0x1234 ANDs with 0x13. For an address in page 0xFF
// the addition wraps and zero is stored.
struct Sha {
    static uint8_t Value(CpuState& s, uint16_t ea, uint32_t& c) {
        c = s.aCompanion & s.xCompanion;
        return s.A & s.X & HighPlusOne(ea);
    }
};
struct Shx { static uint8_t Value(CpuState& s, uint16_t ea, uint32_t& c) { c = s.xCompanion; return s.X & HighPlusOne(ea); } };
struct Shy { static uint8_t Value(CpuState& s, uint16_t ea, uint32_t& c) { c = s.yCompanion; return s.Y & HighPlusOne(ea); } };
// S is loaded with A AND X before the mask is applied, so the stack pointer gets the unmasked
// value while memory gets the masked one.
struct Tas {
    static uint8_t Value(CpuState& s, uint16_t ea, uint32_t& c) {
        s.S = s.A & s.X;
        c = 0;
        return s.S & HighPlusOne(ea);
    }
};

struct AslOp { static uint8_t Modify(CpuState& s, uint8_t v, uint32_t& c) { return Asl(s, v, c); } };
struct LsrOp { static uint8_t Modify(CpuState& s, uint8_t v, uint32_t& c) { return Lsr(s, v, c); } };
struct RolOp { static uint8_t Modify(CpuState& s, uint8_t v, uint32_t& c) { return Rol(s, v, c); } };
struct RorOp { static uint8_t Modify(CpuState& s, uint8_t v, uint32_t& c) { return Ror(s, v, c); } };
// The companion is left alone, so the new byte is written back with the word that was read
// alongside the old one. Carry and V do not change either.
struct Inc { static uint8_t Modify(CpuState& s, uint8_t v, uint32_t&) { v = uint8_t(v + 1); SetZN(s, v); return v; } };
struct Dec { static uint8_t Modify(CpuState& s, uint8_t v, uint32_t&) { v = uint8_t(v - 1); SetZN(s, v); return v; } };
struct Slo {
    static uint8_t Modify(CpuState& s, uint8_t v, uint32_t& c) {
        v = Asl(s, v, c);
        s.A |= v;
        s.aCompanion |= c;
        // Overrides the N and Z that Asl set from the shifted byte; they must describe A. The
        // carry from the shift stands. Rla and Sre follow the same order.
        SetZN(s, s.A);
        return v;
    }
};
struct Rla {
    static uint8_t Modify(CpuState& s, uint8_t v, uint32_t& c) {
        v = Rol(s, v, c);
        s.A &= v;
        s.aCompanion &= c;
        SetZN(s, s.A);
        return v;
    }
};
struct Sre {
    static uint8_t Modify(CpuState& s, uint8_t v, uint32_t& c) {
        v = Lsr(s, v, c);
        s.A ^= v;
        s.aCompanion ^= c;
        SetZN(s, s.A);
        return v;
    }
};
struct Rra {
    static uint8_t Modify(CpuState& s, uint8_t v, uint32_t& c) {
        // The rotate comes first because Adc adds the carry it leaves. With v = 0x03, carry clear
        // and A = 0x10 in binary mode, v becomes 0x01, carry becomes 1, and A ends as 0x12.
        v = Ror(s, v, c);
        Adc(s, v);
        return v;
    }
};
// Returns the decremented byte for the write while the flags come from comparing A with it, so Z
// means A equals the new memory value.
struct Dcp {
    static uint8_t Modify(CpuState& s, uint8_t v, uint32_t&) {
        v = uint8_t(v - 1);
        Compare(s, s.A, v);
        return v;
    }
};
// The subtraction uses the already incremented byte and obeys decimal mode, whereas the increment
// itself is binary and wraps from 0xFF to 0x00.
struct Isc {
    static uint8_t Modify(CpuState& s, uint8_t v, uint32_t&) {
        v = uint8_t(v + 1);
        Sbc(s, v);
        return v;
    }
};

struct Clc { static void Apply(CpuState& s) { s.carry = 0; } };
struct Sec { static void Apply(CpuState& s) { s.carry = 1; } };
struct Clv { static void Apply(CpuState& s) { s.overflow = 0; } };
struct Cli { static void Apply(CpuState& s) { s.flagByte &= uint8_t(~0x04); } };
struct Sei { static void Apply(CpuState& s) { s.flagByte |= 0x04; } };
struct Cld { static void Apply(CpuState& s) { s.flagByte &= uint8_t(~0x08); } };
struct Sed { static void Apply(CpuState& s) { s.flagByte |= 0x08; } };
struct Tax { static void Apply(CpuState& s) { s.X = s.A; s.xCompanion = s.aCompanion; SetZN(s, s.X); } };
struct Tay { static void Apply(CpuState& s) { s.Y = s.A; s.yCompanion = s.aCompanion; SetZN(s, s.Y); } };
struct Txa { static void Apply(CpuState& s) { s.A = s.X; s.aCompanion = s.xCompanion; SetZN(s, s.A); } };
struct Tya { static void Apply(CpuState& s) { s.A = s.Y; s.aCompanion = s.yCompanion; SetZN(s, s.A); } };
struct Tsx { static void Apply(CpuState& s) { s.X = s.S; SetZN(s, s.X); } };
// Unlike the other transfers this sets no flags.
struct Txs { static void Apply(CpuState& s) { s.S = s.X; } };
// The 8-bit register wraps, so 0xFF becomes 0x00 and sets Z. Carry, V and the register's companion
// are untouched.
struct Inx { static void Apply(CpuState& s) { SetZN(s, ++s.X); } };
struct Iny { static void Apply(CpuState& s) { SetZN(s, ++s.Y); } };
struct Dex { static void Apply(CpuState& s) { SetZN(s, --s.X); } };
struct Dey { static void Apply(CpuState& s) { SetZN(s, --s.Y); } };
struct NopImp { static void Apply(CpuState&) {} };

// Branch conditions.
struct IfPlus { static bool Taken(const CpuState& s) { return !(s.negative & 0x80); } };
// The mask is needed because `negative` usually holds a whole result byte: 0x01 is non-zero yet
// not minus.
struct IfMinus { static bool Taken(const CpuState& s) { return s.negative & 0x80; } };
struct IfOverflowClear { static bool Taken(const CpuState& s) { return !(s.overflow & 0x80); } };
struct IfOverflowSet { static bool Taken(const CpuState& s) { return s.overflow & 0x80; } };
struct IfCarryClear { static bool Taken(const CpuState& s) { return !s.carry; } };
struct IfCarrySet { static bool Taken(const CpuState& s) { return s.carry; } };
struct IfNotEqual { static bool Taken(const CpuState& s) { return s.zeroResult != 0; } };
struct IfEqual { static bool Taken(const CpuState& s) { return s.zeroResult == 0; } };

// ---------------------------------------------------------------- bus shorthands

constexpr Route ZP = Route::ZeroPage;
constexpr Route SP = Route::StackPage;
constexpr Route TS = Route::TrapBitmap;

// These wrappers exist to hide the `template` keyword, which C++ demands when a member template is
// called on a type that is itself a template parameter.
template <Route R = TS, class Bus>
inline uint8_t Rd(Bus& bus, uint16_t a) { return bus.template Read<R>(a); }
template <Route R = TS, class Bus>
inline uint8_t RdC(Bus& bus, uint16_t a, uint32_t& c) { return bus.template ReadC<R>(a, c); }
template <Route R = TS, class Bus>
inline void Wr(Bus& bus, uint16_t a, uint8_t v, uint32_t c) { bus.template Write<R>(a, v, c); }
template <Route R = TS, class Bus>
inline void WrB(Bus& bus, uint16_t a, uint8_t v) { bus.template WriteB<R>(a, v); }

// S is eight bits, so the address stays within 0x0100 to 0x01FF. A push at S = 0 writes 0x0100,
// and the decrement wraps S to 0xFF, so the next goes to 0x01FF.
inline uint16_t Stack(const CpuState& s) { return uint16_t(0x0100 + s.S); }

// Index register of an indexed mode.
enum class Index : uint8_t { X, Y };
template <Index I>
inline uint8_t IndexValue(const CpuState& s) { return I == Index::X ? s.X : s.Y; }

// ---------------------------------------------------------------- addressing modes
// Each takes B1 (the byte after the opcode, read in cycle 2) and starts with
// PC pointing at it.

// Effective-address phases shared by the three access classes. They leave PC
// past the operand and return ea; the indexed ones also give the partial
// address (base high byte, indexed low byte, no carry).
template <class Bus>
inline uint16_t AddressAbs(CpuState& s, Bus& bus, uint8_t b1) {
    // Costs one access, since the low byte is already in b1. PC is moved in two steps so that it
    // points at the high byte during its read.
    ++s.PC;
    uint8_t hi = Rd(bus, s.PC);
    ++s.PC;
    return uint16_t(hi << 8 | b1);
}
template <Index I, class Bus>
inline uint16_t AddressAbsIndexed(CpuState& s, Bus& bus, uint8_t b1, uint16_t& partial) {
    uint16_t base = AddressAbs(s, bus, b1);
    // With base 0x12F0 and index 0x20, ea is 0x1310 and partial is 0x1210; without a carry the two
    // are equal. The cast wraps the sum at 0xFFFF.
    uint16_t ea = uint16_t(base + IndexValue<I>(s));
    partial = uint16_t((base & 0xFF00) | (ea & 0x00FF));
    return ea;
}
template <class Bus>
inline uint16_t AddressIzx(CpuState& s, Bus& bus, uint8_t b1) {
    ++s.PC;
    // The value is thrown away; the cycle is a read at the unindexed address while X is being
    // added.
    Rd<ZP>(bus, b1);
    // Pointer arithmetic stays in page zero: b1 = 0xFE with X = 1 gives p = 0xFF, so the low byte
    // comes from 0x00FF and the high byte from 0x0000.
    uint8_t p = uint8_t(b1 + s.X);
    uint8_t lo = Rd<ZP>(bus, p);
    uint8_t hi = Rd<ZP>(bus, uint8_t(p + 1));
    return uint16_t(hi << 8 | lo);
}
template <class Bus>
inline uint16_t AddressIzy(CpuState& s, Bus& bus, uint8_t b1, uint16_t& partial) {
    ++s.PC;
    uint8_t lo = Rd<ZP>(bus, b1);
    // The cast makes a pointer at 0xFF take its high byte from 0x0000 and not from 0x0100. Y is
    // added only afterwards, to the full 16-bit base.
    uint8_t hi = Rd<ZP>(bus, uint8_t(b1 + 1));
    uint16_t base = uint16_t(hi << 8 | lo);
    uint16_t ea = uint16_t(base + s.Y);
    partial = uint16_t((base & 0xFF00) | (ea & 0x00FF));
    return ea;
}

// The data phase of each access class at ea: reading (poll; RC), writing
// (poll; W) and read-modify-write (RC; W old; operate; poll; W new).
template <class Op, Route R = TS, class Bus>
inline void ReadAt(CpuState& s, Bus& bus, uint16_t ea) {
    // The address accesses are already done by now, as this read is the instruction's last cycle.
    // Polling after it would accept a line raised one cycle too late.
    s.Poll();
    uint32_t c;
    uint8_t m = RdC<R>(bus, ea, c);
    Op::Apply(s, m, c);
}
template <class Op, class Bus>
inline void WriteAt(CpuState& s, Bus& bus, uint16_t ea) {
    s.Poll();
    uint32_t c;
    // Value makes no bus access, so running it between the poll and the write costs no cycle. It
    // can change registers, as Tas does with S.
    uint8_t v = Op::Value(s, ea, c);
    Wr(bus, ea, v, c);
}
template <class Op, class Bus>
inline void ModifyAt(CpuState& s, Bus& bus, uint16_t ea) {
    uint32_t c;
    uint8_t m = RdC(bus, ea, c);
    // The unchanged byte goes back first with its own companion, so the bus sees two writes to ea.
    // This must precede Modify, which may alter c in place.
    Wr(bus, ea, m, c);
    uint8_t v = Op::Modify(s, m, c);
    s.Poll();
    Wr(bus, ea, v, c);
}

// The data phase of the reading abs,X / abs,Y / (zp),Y forms: RC(partial)
// first when the index carried into the high byte, then the read of ea.
template <class Op, class Bus>
inline void ReadIndexed(CpuState& s, Bus& bus, uint16_t ea, uint16_t partial) {
    // The two differ exactly when adding the index carried, so the extra cycle is spent only then:
    // LDA abs,X takes four cycles within the page and five across it.
    if (ea != partial) {
        uint32_t c;
        RdC(bus, partial, c);
    }
    ReadAt<Op>(s, bus, ea);
}

template <class Op>
inline void Immediate(CpuState& s, uint8_t b1, uint32_t b1c) {
    // No bus access and no poll: the operand arrived with FetchInstruction, whose second poll
    // already decided the interrupt.
    ++s.PC;
    Op::Apply(s, b1, b1c);
}

// The address is b1 widened to 16 bits, so it stays within page zero; one access remains, making
// three cycles in all.
template <class Op, class Bus>
inline void ReadZp(CpuState& s, Bus& bus, uint8_t b1) {
    ++s.PC;
    ReadAt<Op>(s, bus, b1);
}
template <class Op, class Bus>
inline void WriteZp(CpuState& s, Bus& bus, uint8_t b1) {
    ++s.PC;
    WriteAt<Op>(s, bus, b1);
}
template <class Op, class Bus>
inline void ModifyZp(CpuState& s, Bus& bus, uint8_t b1) {
    ++s.PC;
    ModifyAt<Op>(s, bus, b1);
}

template <class Op, Index I, class Bus>
inline void ReadZpIndexed(CpuState& s, Bus& bus, uint8_t b1) {
    ++s.PC;
    Rd<ZP>(bus, b1);
    // The sum is cut to eight bits and so never leaves page zero: 0xF0 + 0x20 reads 0x0010.
    ReadAt<Op, ZP>(s, bus, uint8_t(b1 + IndexValue<I>(s)));
}
template <class Op, Index I, class Bus>
inline void WriteZpIndexed(CpuState& s, Bus& bus, uint8_t b1) {
    ++s.PC;
    // A discarded read at the unindexed address. The store forms need it too, because adding the
    // index takes a cycle of its own.
    Rd(bus, b1);
    WriteAt<Op>(s, bus, uint8_t(b1 + IndexValue<I>(s)));
}
template <class Op, class Bus>
inline void ModifyZpX(CpuState& s, Bus& bus, uint8_t b1) {
    ++s.PC;
    Rd(bus, b1);
    ModifyAt<Op>(s, bus, uint8_t(b1 + s.X));
}

// In this and the similar one-line patterns the address function is an argument, so its reads
// complete before the data phase begins and polls.
template <class Op, class Bus>
inline void ReadAbs(CpuState& s, Bus& bus, uint8_t b1) { ReadAt<Op>(s, bus, AddressAbs(s, bus, b1)); }
template <class Op, class Bus>
inline void WriteAbs(CpuState& s, Bus& bus, uint8_t b1) { WriteAt<Op>(s, bus, AddressAbs(s, bus, b1)); }
template <class Op, class Bus>
inline void ModifyAbs(CpuState& s, Bus& bus, uint8_t b1) { ModifyAt<Op>(s, bus, AddressAbs(s, bus, b1)); }

template <class Op, Index I, class Bus>
inline void ReadAbsIndexed(CpuState& s, Bus& bus, uint8_t b1) {
    uint16_t partial;
    uint16_t ea = AddressAbsIndexed<I>(s, bus, b1, partial);
    ReadIndexed<Op>(s, bus, ea, partial);
}
template <class Op, Index I, class Bus>
inline void WriteAbsIndexed(CpuState& s, Bus& bus, uint8_t b1) {
    uint16_t partial;
    uint16_t ea = AddressAbsIndexed<I>(s, bus, b1, partial);
    // Done whether or not the index carried, unlike in ReadIndexed, so indexed stores take five
    // cycles always. The bus therefore sees a read at partial even when that equals ea.
    Rd(bus, partial);
    WriteAt<Op>(s, bus, ea);
}
template <class Op, Index I, class Bus>
inline void ModifyAbsIndexed(CpuState& s, Bus& bus, uint8_t b1) {
    uint16_t partial;
    uint16_t ea = AddressAbsIndexed<I>(s, bus, b1, partial);
    // Also unconditional, which fixes this form at seven cycles: two fetched, the high byte, this
    // read, then the read and two writes of ModifyAt.
    Rd(bus, partial);
    ModifyAt<Op>(s, bus, ea);
}

template <class Op, class Bus>
inline void ReadIzx(CpuState& s, Bus& bus, uint8_t b1) { ReadAt<Op>(s, bus, AddressIzx(s, bus, b1)); }
template <class Op, class Bus>
inline void WriteIzx(CpuState& s, Bus& bus, uint8_t b1) { WriteAt<Op>(s, bus, AddressIzx(s, bus, b1)); }
template <class Op, class Bus>
inline void ModifyIzx(CpuState& s, Bus& bus, uint8_t b1) { ModifyAt<Op>(s, bus, AddressIzx(s, bus, b1)); }

template <class Op, class Bus>
inline void ReadIzy(CpuState& s, Bus& bus, uint8_t b1) {
    uint16_t partial;
    uint16_t ea = AddressIzy(s, bus, b1, partial);
    // Shares the conditional extra read with the absolute indexed form, giving five or six cycles.
    ReadIndexed<Op>(s, bus, ea, partial);
}
template <class Op, class Bus>
inline void WriteIzy(CpuState& s, Bus& bus, uint8_t b1) {
    uint16_t partial;
    uint16_t ea = AddressIzy(s, bus, b1, partial);
    // The unconditional read at partial precedes the store, as in WriteAbsIndexed.
    Rd(bus, partial);
    WriteAt<Op>(s, bus, ea);
}
template <class Op, class Bus>
inline void ModifyIzy(CpuState& s, Bus& bus, uint8_t b1) {
    uint16_t partial;
    uint16_t ea = AddressIzy(s, bus, b1, partial);
    Rd(bus, partial);
    ModifyAt<Op>(s, bus, ea);
}

// Accumulator shifts: cycle 2 was the dummy read.
template <class Op>
inline void ModifyA(CpuState& s) { s.A = Op::Modify(s, s.A, s.aCompanion); }

// ---------------------------------------------------------------- control flow

// Not taken, or taken within the page, the poll before the operand fetch
// (cycle 2) decides: the third cycle of a taken branch has no poll of its
// own. Crossing a page, the branch polls again before the fix-up cycle, and
// an interrupt seen by either poll is taken.
template <class Cond, class Bus>
inline void Branch(CpuState& s, Bus& bus, uint8_t b1) {
    ++s.PC;
    if (!Cond::Taken(s)) return;
    Rd(bus, s.PC);
    uint16_t target = uint16_t(s.PC + int8_t(b1));
    if ((target ^ s.PC) & 0xFF00) {
        const bool seenAtOperand = s.irqPending;
        s.Poll();
        s.irqPending = s.irqPending || seenAtOperand;
        Rd(bus, uint16_t((s.PC & 0xFF00) | (target & 0x00FF)));
    }
    s.PC = target;
}

template <class Bus>
inline void JmpAbs(CpuState& s, Bus& bus, uint8_t b1) {
    ++s.PC;
    // Reading the high byte is the third and last cycle. PC need not move past it, as it is
    // replaced straight away.
    s.Poll();
    uint8_t hi = Rd(bus, s.PC);
    s.PC = uint16_t(hi << 8 | b1);
}

template <class Bus>
inline void JmpInd(CpuState& s, Bus& bus, uint8_t b1) {
    ++s.PC;
    uint8_t hi = Rd(bus, s.PC);
    uint16_t pointer = uint16_t(hi << 8 | b1);
    uint8_t lo = Rd(bus, pointer);
    s.Poll();
    // A pointer at 0x12FF takes its low byte from there and its high byte from 0x1200.
    uint8_t newHi = Rd(bus, uint16_t((pointer & 0xFF00) | uint8_t(b1 + 1)));  // no carry into the high byte
    s.PC = uint16_t(newHi << 8 | lo);
}

template <class Bus>
inline void Jsr(CpuState& s, Bus& bus, uint8_t b1) {
    // PC stops on the high operand byte, and that address is what gets pushed: JSR at 0x1000
    // pushes 0x1002, and Rts adds the missing 1.
    ++s.PC;
    bus.Idle(0x01);
    WrB<SP>(bus, Stack(s), uint8_t(s.PC >> 8));
    --s.S;
    WrB<SP>(bus, Stack(s), uint8_t(s.PC));
    --s.S;
    s.Poll();
    // The high byte is read only after both pushes, so if the pushes overwrite the operand in
    // memory, the jump uses the new value. Moving this read up would change that and the cycle
    // order.
    uint8_t hi = Rd(bus, s.PC);
    s.PC = uint16_t(hi << 8 | b1);
}

template <class Bus>
inline void Rts(CpuState& s, Bus& bus) {
    // Pulls increment S before reading, since S always names the next free byte. Low byte first,
    // because Jsr pushed it last.
    ++s.S;
    bus.Idle(0x01);
    uint8_t lo = Rd<SP>(bus, Stack(s));
    ++s.S;
    uint8_t hi = Rd<SP>(bus, Stack(s));
    s.Poll();
    bus.Idle(hi);
    // The pulled address is the last byte of the JSR, hence the + 1. The sum wraps at 0xFFFF
    // through the cast.
    s.PC = uint16_t((hi << 8 | lo) + 1);
}

template <class Bus>
inline void Rti(CpuState& s, Bus& bus) {
    ++s.S;
    bus.Idle(0x01);
    uint32_t c;
    uint8_t p = RdC<SP>(bus, Stack(s), c);
    ++s.S;
    UnpackP(s, p, c);
    uint8_t lo = Rd<SP>(bus, Stack(s));
    ++s.S;
    s.Poll();
    uint8_t hi = Rd<SP>(bus, Stack(s));
    // No 1 is added here, because the interrupt and BRK sequences push the exact address to resume
    // at.
    s.PC = uint16_t(hi << 8 | lo);
}

template <class Bus>
inline void Pha(CpuState& s, Bus& bus) {
    s.Poll();
    Wr(bus, Stack(s), s.A, s.aCompanion);
    --s.S;
}
template <class Bus>
inline void Php(CpuState& s, Bus& bus) {
    s.Poll();
    // The pushed byte has bits 4 and 5 as flagByte holds them, and the carry's companion travels
    // with it so that Plp or Rti can restore both.
    Wr(bus, Stack(s), PackP(s), s.carryCompanion);
    --s.S;
}
template <class Bus>
inline void Pla(CpuState& s, Bus& bus) {
    ++s.S;
    bus.Idle(0x01);
    s.Poll();
    // The companion is read straight into aCompanion, so a push and pull brings back both halves
    // of A.
    s.A = RdC(bus, Stack(s), s.aCompanion);
    SetZN(s, s.A);
}
template <class Bus>
inline void Plp(CpuState& s, Bus& bus) {
    ++s.S;
    bus.Idle(0x01);
    s.Poll();  // before the pull: the pulled I counts from the next instruction
    uint32_t c;
    uint8_t p = RdC(bus, Stack(s), c);
    UnpackP(s, p, c);
}

template <class Bus>
inline void Brk(CpuState& s, Bus& bus) {
    // PC was already one past the opcode, so BRK at 0x1000 pushes 0x1002 and RTI resumes after the
    // signature byte.
    ++s.PC;  // the signature byte
    WrB<SP>(bus, Stack(s), uint8_t(s.PC >> 8));
    --s.S;
    WrB<SP>(bus, Stack(s), uint8_t(s.PC));
    --s.S;
    Wr<SP>(bus, Stack(s), PackP(s), s.carryCompanion);
    --s.S;
    s.flagByte |= 0x04;
    uint8_t lo = Rd(bus, 0xFFFE);
    s.Poll();
    uint8_t hi = Rd(bus, 0xFFFF);
    s.PC = uint16_t(hi << 8 | lo);
}

// Seven cycles, as BRK: the next instruction's opcode fetch and the read
// after it, both discarded with PC left as it is, then the pushes and the
// vector.
template <class Bus>
inline void InterruptSequence(CpuState& s, Bus& bus) {
    Rd(bus, s.PC);
    Rd(bus, s.PC);
    WrB<SP>(bus, Stack(s), uint8_t(s.PC >> 8));
    --s.S;
    WrB<SP>(bus, Stack(s), uint8_t(s.PC));
    --s.S;
    s.flagByte &= uint8_t(~0x10);
    Wr<SP>(bus, Stack(s), PackP(s), s.carryCompanion);
    --s.S;
    s.flagByte |= 0x14;
    uint8_t lo = Rd(bus, 0xFFFE);
    uint8_t hi = Rd(bus, 0xFFFF);
    s.PC = uint16_t(hi << 8 | lo);
    s.irqPending = false;  // with I set, as any poll would find it
}

template <class Bus>
inline void ResetSequence(CpuState& s, Bus& bus) {
    for (int i = 0; i < 4; ++i) bus.Idle(0xFF);
    uint8_t lo = Rd(bus, 0xFFFC);
    uint8_t hi = Rd(bus, 0xFFFD);
    s.PC = uint16_t(hi << 8 | lo);
    // Both inputs are cleared only at the end, once the vector has been loaded. Left set, they
    // would make FinishInstruction run this sequence again after the next instruction.
    s.resetLine.store(0, std::memory_order_relaxed);
    s.resetRequest.store(0, std::memory_order_relaxed);
}

template <class Bus>
inline void HaltOpcode(CpuState& s, Bus& bus, uint16_t opcodeAddress) {
    bus.Halt();
    // Putting PC back on the opcode means that if the loop goes on, the same opcode is fetched and
    // halts again.
    s.PC = opcodeAddress;
}

}  // namespace isa

// What the first two cycles of an instruction leave for its execution.
struct Fetched {
    uint32_t b1c;  // the byte after the opcode and its companion
    uint8_t b1;
    uint8_t opcode;
};

// Steps 3-5 of the instruction loop: the opcode fetch, the read of the next
// byte and the poll between them.
template <class Bus>
inline Fetched FetchInstruction(CpuState& s, Bus& bus) {
    using namespace isa;
    Fetched f;
    const uint16_t pc = s.PC;
    s.opcodeAddress = pc;
    f.opcode = Rd(bus, pc);
    // The opcode fetch may have set the registers (a trap), so the PC is
    // read again; the byte after is read at the PC kept in hand.
    const uint16_t next = uint16_t(s.PC + 1);
    s.PC = next;
    s.Poll();  // the deciding poll of the two-cycle instructions
    f.b1 = RdC(bus, next, f.b1c);
    return f;
}

// Step 6: the opcode's pattern and operation. The opcode comes apart from
// the rest, so that a caller with a constant opcode gets that one case
// alone: ExecuteOpcodeAs<N> (N = 0-255) is case N from the start, before
// any inlining (a constant argument to the general form would be folded
// only after the whole switch had been expanded into the caller);
// ExecuteOpcodeAs<-1> takes the opcode argument.
template <int Constant, class Bus>
inline void ExecuteOpcodeAs(CpuState& s, Bus& bus, uint8_t runtimeOpcode, const Fetched& f) {
    using namespace isa;
    const uint8_t opcode = Constant >= 0 ? uint8_t(Constant) : runtimeOpcode;
    const uint8_t b1 = f.b1;
    const uint32_t b1c = f.b1c;
    constexpr Index X = Index::X;
    constexpr Index Y = Index::Y;
    switch (opcode) {
        // 0x
        case 0x00: Brk(s, bus); break;
        case 0x01: ReadIzx<Ora>(s, bus, b1); break;
        case 0x03: ModifyIzx<Slo>(s, bus, b1); break;
        case 0x04: ReadZp<Nop>(s, bus, b1); break;
        case 0x05: ReadZp<Ora>(s, bus, b1); break;
        case 0x06: ModifyZp<AslOp>(s, bus, b1); break;
        case 0x07: ModifyZp<Slo>(s, bus, b1); break;
        case 0x08: Php(s, bus); break;
        case 0x09: Immediate<Ora>(s, b1, b1c); break;
        case 0x0A: ModifyA<AslOp>(s); break;
        case 0x0B: Immediate<Anc>(s, b1, b1c); break;
        case 0x0C: ReadAbs<Nop>(s, bus, b1); break;
        case 0x0D: ReadAbs<Ora>(s, bus, b1); break;
        case 0x0E: ModifyAbs<AslOp>(s, bus, b1); break;
        case 0x0F: ModifyAbs<Slo>(s, bus, b1); break;
        // 1x
        case 0x10: Branch<IfPlus>(s, bus, b1); break;
        case 0x11: ReadIzy<Ora>(s, bus, b1); break;
        case 0x13: ModifyIzy<Slo>(s, bus, b1); break;
        case 0x14: ReadZpIndexed<Nop, X>(s, bus, b1); break;
        case 0x15: ReadZpIndexed<Ora, X>(s, bus, b1); break;
        case 0x16: ModifyZpX<AslOp>(s, bus, b1); break;
        case 0x17: ModifyZpX<Slo>(s, bus, b1); break;
        case 0x18: Clc::Apply(s); break;
        case 0x19: ReadAbsIndexed<Ora, Y>(s, bus, b1); break;
        case 0x1A: NopImp::Apply(s); break;
        case 0x1B: ModifyAbsIndexed<Slo, Y>(s, bus, b1); break;
        case 0x1C: ReadAbsIndexed<Nop, X>(s, bus, b1); break;
        case 0x1D: ReadAbsIndexed<Ora, X>(s, bus, b1); break;
        case 0x1E: ModifyAbsIndexed<AslOp, X>(s, bus, b1); break;
        case 0x1F: ModifyAbsIndexed<Slo, X>(s, bus, b1); break;
        // 2x
        case 0x20: Jsr(s, bus, b1); break;
        case 0x21: ReadIzx<And>(s, bus, b1); break;
        case 0x23: ModifyIzx<Rla>(s, bus, b1); break;
        case 0x24: ReadZp<Bit>(s, bus, b1); break;
        case 0x25: ReadZp<And>(s, bus, b1); break;
        case 0x26: ModifyZp<RolOp>(s, bus, b1); break;
        case 0x27: ModifyZp<Rla>(s, bus, b1); break;
        case 0x28: Plp(s, bus); break;
        case 0x29: Immediate<And>(s, b1, b1c); break;
        case 0x2A: ModifyA<RolOp>(s); break;
        case 0x2B: Immediate<Anc>(s, b1, b1c); break;
        case 0x2C: ReadAbs<Bit>(s, bus, b1); break;
        case 0x2D: ReadAbs<And>(s, bus, b1); break;
        case 0x2E: ModifyAbs<RolOp>(s, bus, b1); break;
        case 0x2F: ModifyAbs<Rla>(s, bus, b1); break;
        // 3x
        case 0x30: Branch<IfMinus>(s, bus, b1); break;
        case 0x31: ReadIzy<And>(s, bus, b1); break;
        case 0x33: ModifyIzy<Rla>(s, bus, b1); break;
        case 0x34: ReadZpIndexed<Nop, X>(s, bus, b1); break;
        case 0x35: ReadZpIndexed<And, X>(s, bus, b1); break;
        case 0x36: ModifyZpX<RolOp>(s, bus, b1); break;
        case 0x37: ModifyZpX<Rla>(s, bus, b1); break;
        case 0x38: Sec::Apply(s); break;
        case 0x39: ReadAbsIndexed<And, Y>(s, bus, b1); break;
        case 0x3A: NopImp::Apply(s); break;
        case 0x3B: ModifyAbsIndexed<Rla, Y>(s, bus, b1); break;
        case 0x3C: ReadAbsIndexed<Nop, X>(s, bus, b1); break;
        case 0x3D: ReadAbsIndexed<And, X>(s, bus, b1); break;
        case 0x3E: ModifyAbsIndexed<RolOp, X>(s, bus, b1); break;
        case 0x3F: ModifyAbsIndexed<Rla, X>(s, bus, b1); break;
        // 4x
        case 0x40: Rti(s, bus); break;
        case 0x41: ReadIzx<Eor>(s, bus, b1); break;
        case 0x43: ModifyIzx<Sre>(s, bus, b1); break;
        case 0x44: ReadZp<Nop>(s, bus, b1); break;
        case 0x45: ReadZp<Eor>(s, bus, b1); break;
        case 0x46: ModifyZp<LsrOp>(s, bus, b1); break;
        case 0x47: ModifyZp<Sre>(s, bus, b1); break;
        case 0x48: Pha(s, bus); break;
        case 0x49: Immediate<Eor>(s, b1, b1c); break;
        case 0x4A: ModifyA<LsrOp>(s); break;
        case 0x4B: Immediate<Alr>(s, b1, b1c); break;
        case 0x4C: JmpAbs(s, bus, b1); break;
        case 0x4D: ReadAbs<Eor>(s, bus, b1); break;
        case 0x4E: ModifyAbs<LsrOp>(s, bus, b1); break;
        case 0x4F: ModifyAbs<Sre>(s, bus, b1); break;
        // 5x
        case 0x50: Branch<IfOverflowClear>(s, bus, b1); break;
        case 0x51: ReadIzy<Eor>(s, bus, b1); break;
        case 0x53: ModifyIzy<Sre>(s, bus, b1); break;
        case 0x54: ReadZpIndexed<Nop, X>(s, bus, b1); break;
        case 0x55: ReadZpIndexed<Eor, X>(s, bus, b1); break;
        case 0x56: ModifyZpX<LsrOp>(s, bus, b1); break;
        case 0x57: ModifyZpX<Sre>(s, bus, b1); break;
        case 0x58: Cli::Apply(s); break;
        case 0x59: ReadAbsIndexed<Eor, Y>(s, bus, b1); break;
        case 0x5A: NopImp::Apply(s); break;
        case 0x5B: ModifyAbsIndexed<Sre, Y>(s, bus, b1); break;
        case 0x5C: ReadAbsIndexed<Nop, X>(s, bus, b1); break;
        case 0x5D: ReadAbsIndexed<Eor, X>(s, bus, b1); break;
        case 0x5E: ModifyAbsIndexed<LsrOp, X>(s, bus, b1); break;
        case 0x5F: ModifyAbsIndexed<Sre, X>(s, bus, b1); break;
        // 6x
        case 0x60: Rts(s, bus); break;
        case 0x61: ReadIzx<AdcOp>(s, bus, b1); break;
        case 0x63: ModifyIzx<Rra>(s, bus, b1); break;
        case 0x64: ReadZp<Nop>(s, bus, b1); break;
        case 0x65: ReadZp<AdcOp>(s, bus, b1); break;
        case 0x66: ModifyZp<RorOp>(s, bus, b1); break;
        case 0x67: ModifyZp<Rra>(s, bus, b1); break;
        case 0x68: Pla(s, bus); break;
        case 0x69: Immediate<AdcOp>(s, b1, b1c); break;
        case 0x6A: ModifyA<RorOp>(s); break;
        case 0x6B: Immediate<Arr>(s, b1, b1c); break;
        case 0x6C: JmpInd(s, bus, b1); break;
        case 0x6D: ReadAbs<AdcOp>(s, bus, b1); break;
        case 0x6E: ModifyAbs<RorOp>(s, bus, b1); break;
        case 0x6F: ModifyAbs<Rra>(s, bus, b1); break;
        // 7x
        case 0x70: Branch<IfOverflowSet>(s, bus, b1); break;
        case 0x71: ReadIzy<AdcOp>(s, bus, b1); break;
        case 0x73: ModifyIzy<Rra>(s, bus, b1); break;
        case 0x74: ReadZpIndexed<Nop, X>(s, bus, b1); break;
        case 0x75: ReadZpIndexed<AdcOp, X>(s, bus, b1); break;
        case 0x76: ModifyZpX<RorOp>(s, bus, b1); break;
        case 0x77: ModifyZpX<Rra>(s, bus, b1); break;
        case 0x78: Sei::Apply(s); break;
        case 0x79: ReadAbsIndexed<AdcOp, Y>(s, bus, b1); break;
        case 0x7A: NopImp::Apply(s); break;
        case 0x7B: ModifyAbsIndexed<Rra, Y>(s, bus, b1); break;
        case 0x7C: ReadAbsIndexed<Nop, X>(s, bus, b1); break;
        case 0x7D: ReadAbsIndexed<AdcOp, X>(s, bus, b1); break;
        case 0x7E: ModifyAbsIndexed<RorOp, X>(s, bus, b1); break;
        case 0x7F: ModifyAbsIndexed<Rra, X>(s, bus, b1); break;
        // 8x
        case 0x80: Immediate<Nop>(s, b1, b1c); break;
        case 0x81: WriteIzx<Sta>(s, bus, b1); break;
        case 0x82: Immediate<Nop>(s, b1, b1c); break;
        case 0x83: WriteIzx<Sax>(s, bus, b1); break;
        case 0x84: WriteZp<Sty>(s, bus, b1); break;
        case 0x85: WriteZp<Sta>(s, bus, b1); break;
        case 0x86: WriteZp<Stx>(s, bus, b1); break;
        case 0x87: WriteZp<Sax>(s, bus, b1); break;
        case 0x88: Dey::Apply(s); break;
        case 0x89: Immediate<Nop>(s, b1, b1c); break;
        case 0x8A: Txa::Apply(s); break;
        case 0x8B: Immediate<Ane>(s, b1, b1c); break;
        case 0x8C: WriteAbs<Sty>(s, bus, b1); break;
        case 0x8D: WriteAbs<Sta>(s, bus, b1); break;
        case 0x8E: WriteAbs<Stx>(s, bus, b1); break;
        case 0x8F: WriteAbs<Sax>(s, bus, b1); break;
        // 9x
        case 0x90: Branch<IfCarryClear>(s, bus, b1); break;
        case 0x91: WriteIzy<Sta>(s, bus, b1); break;
        case 0x93: WriteIzy<Sha>(s, bus, b1); break;
        case 0x94: WriteZpIndexed<Sty, X>(s, bus, b1); break;
        case 0x95: WriteZpIndexed<Sta, X>(s, bus, b1); break;
        case 0x96: WriteZpIndexed<Stx, Y>(s, bus, b1); break;
        case 0x97: WriteZpIndexed<Sax, Y>(s, bus, b1); break;
        case 0x98: Tya::Apply(s); break;
        case 0x99: WriteAbsIndexed<Sta, Y>(s, bus, b1); break;
        case 0x9A: Txs::Apply(s); break;
        case 0x9B: WriteAbsIndexed<Tas, Y>(s, bus, b1); break;
        case 0x9C: WriteAbsIndexed<Shy, X>(s, bus, b1); break;
        case 0x9D: WriteAbsIndexed<Sta, X>(s, bus, b1); break;
        case 0x9E: WriteAbsIndexed<Shx, Y>(s, bus, b1); break;
        case 0x9F: WriteAbsIndexed<Sha, Y>(s, bus, b1); break;
        // Ax
        case 0xA0: Immediate<Ldy>(s, b1, b1c); break;
        case 0xA1: ReadIzx<Lda>(s, bus, b1); break;
        case 0xA2: Immediate<Ldx>(s, b1, b1c); break;
        case 0xA3: ReadIzx<Lax>(s, bus, b1); break;
        case 0xA4: ReadZp<Ldy>(s, bus, b1); break;
        case 0xA5: ReadZp<Lda>(s, bus, b1); break;
        case 0xA6: ReadZp<Ldx>(s, bus, b1); break;
        case 0xA7: ReadZp<Lax>(s, bus, b1); break;
        case 0xA8: Tay::Apply(s); break;
        case 0xA9: Immediate<Lda>(s, b1, b1c); break;
        case 0xAA: Tax::Apply(s); break;
        case 0xAB: Immediate<Lxa>(s, b1, b1c); break;
        case 0xAC: ReadAbs<Ldy>(s, bus, b1); break;
        case 0xAD: ReadAbs<Lda>(s, bus, b1); break;
        case 0xAE: ReadAbs<Ldx>(s, bus, b1); break;
        case 0xAF: ReadAbs<Lax>(s, bus, b1); break;
        // Bx
        case 0xB0: Branch<IfCarrySet>(s, bus, b1); break;
        case 0xB1: ReadIzy<Lda>(s, bus, b1); break;
        case 0xB3: ReadIzy<Lax>(s, bus, b1); break;
        case 0xB4: ReadZpIndexed<Ldy, X>(s, bus, b1); break;
        case 0xB5: ReadZpIndexed<Lda, X>(s, bus, b1); break;
        case 0xB6: ReadZpIndexed<Ldx, Y>(s, bus, b1); break;
        case 0xB7: ReadZpIndexed<Lax, Y>(s, bus, b1); break;
        case 0xB8: Clv::Apply(s); break;
        case 0xB9: ReadAbsIndexed<Lda, Y>(s, bus, b1); break;
        case 0xBA: Tsx::Apply(s); break;
        case 0xBB: ReadAbsIndexed<Las, Y>(s, bus, b1); break;
        case 0xBC: ReadAbsIndexed<Ldy, X>(s, bus, b1); break;
        case 0xBD: ReadAbsIndexed<Lda, X>(s, bus, b1); break;
        case 0xBE: ReadAbsIndexed<Ldx, Y>(s, bus, b1); break;
        case 0xBF: ReadAbsIndexed<Lax, Y>(s, bus, b1); break;
        // Cx
        case 0xC0: Immediate<Cpy>(s, b1, b1c); break;
        case 0xC1: ReadIzx<Cmp>(s, bus, b1); break;
        case 0xC2: Immediate<Nop>(s, b1, b1c); break;
        case 0xC3: ModifyIzx<Dcp>(s, bus, b1); break;
        case 0xC4: ReadZp<Cpy>(s, bus, b1); break;
        case 0xC5: ReadZp<Cmp>(s, bus, b1); break;
        case 0xC6: ModifyZp<Dec>(s, bus, b1); break;
        case 0xC7: ModifyZp<Dcp>(s, bus, b1); break;
        case 0xC8: Iny::Apply(s); break;
        case 0xC9: Immediate<Cmp>(s, b1, b1c); break;
        case 0xCA: Dex::Apply(s); break;
        case 0xCB: Immediate<Sbx>(s, b1, b1c); break;
        case 0xCC: ReadAbs<Cpy>(s, bus, b1); break;
        case 0xCD: ReadAbs<Cmp>(s, bus, b1); break;
        case 0xCE: ModifyAbs<Dec>(s, bus, b1); break;
        case 0xCF: ModifyAbs<Dcp>(s, bus, b1); break;
        // Dx
        case 0xD0: Branch<IfNotEqual>(s, bus, b1); break;
        case 0xD1: ReadIzy<Cmp>(s, bus, b1); break;
        case 0xD3: ModifyIzy<Dcp>(s, bus, b1); break;
        case 0xD4: ReadZpIndexed<Nop, X>(s, bus, b1); break;
        case 0xD5: ReadZpIndexed<Cmp, X>(s, bus, b1); break;
        case 0xD6: ModifyZpX<Dec>(s, bus, b1); break;
        case 0xD7: ModifyZpX<Dcp>(s, bus, b1); break;
        case 0xD8: Cld::Apply(s); break;
        case 0xD9: ReadAbsIndexed<Cmp, Y>(s, bus, b1); break;
        case 0xDA: NopImp::Apply(s); break;
        case 0xDB: ModifyAbsIndexed<Dcp, Y>(s, bus, b1); break;
        case 0xDC: ReadAbsIndexed<Nop, X>(s, bus, b1); break;
        case 0xDD: ReadAbsIndexed<Cmp, X>(s, bus, b1); break;
        case 0xDE: ModifyAbsIndexed<Dec, X>(s, bus, b1); break;
        case 0xDF: ModifyAbsIndexed<Dcp, X>(s, bus, b1); break;
        // Ex
        case 0xE0: Immediate<Cpx>(s, b1, b1c); break;
        case 0xE1: ReadIzx<SbcOp>(s, bus, b1); break;
        case 0xE2: Immediate<Nop>(s, b1, b1c); break;
        case 0xE3: ModifyIzx<Isc>(s, bus, b1); break;
        case 0xE4: ReadZp<Cpx>(s, bus, b1); break;
        case 0xE5: ReadZp<SbcOp>(s, bus, b1); break;
        case 0xE6: ModifyZp<Inc>(s, bus, b1); break;
        case 0xE7: ModifyZp<Isc>(s, bus, b1); break;
        case 0xE8: Inx::Apply(s); break;
        case 0xE9: Immediate<SbcOp>(s, b1, b1c); break;
        case 0xEA: NopImp::Apply(s); break;
        case 0xEB: Immediate<SbcOp>(s, b1, b1c); break;
        case 0xEC: ReadAbs<Cpx>(s, bus, b1); break;
        case 0xED: ReadAbs<SbcOp>(s, bus, b1); break;
        case 0xEE: ModifyAbs<Inc>(s, bus, b1); break;
        case 0xEF: ModifyAbs<Isc>(s, bus, b1); break;
        // Fx
        case 0xF0: Branch<IfEqual>(s, bus, b1); break;
        case 0xF1: ReadIzy<SbcOp>(s, bus, b1); break;
        case 0xF3: ModifyIzy<Isc>(s, bus, b1); break;
        case 0xF4: ReadZpIndexed<Nop, X>(s, bus, b1); break;
        case 0xF5: ReadZpIndexed<SbcOp, X>(s, bus, b1); break;
        case 0xF6: ModifyZpX<Inc>(s, bus, b1); break;
        case 0xF7: ModifyZpX<Isc>(s, bus, b1); break;
        case 0xF8: Sed::Apply(s); break;
        case 0xF9: ReadAbsIndexed<SbcOp, Y>(s, bus, b1); break;
        case 0xFA: NopImp::Apply(s); break;
        case 0xFB: ModifyAbsIndexed<Isc, Y>(s, bus, b1); break;
        case 0xFC: ReadAbsIndexed<Nop, X>(s, bus, b1); break;
        case 0xFD: ReadAbsIndexed<SbcOp, X>(s, bus, b1); break;
        case 0xFE: ModifyAbsIndexed<Inc, X>(s, bus, b1); break;
        case 0xFF: ModifyAbsIndexed<Isc, X>(s, bus, b1); break;
        // Halt opcodes.
        case 0x02: case 0x12: case 0x22: case 0x32: case 0x42: case 0x52:
        case 0x62: case 0x72: case 0x92: case 0xB2: case 0xD2: case 0xF2:
            HaltOpcode(s, bus, s.opcodeAddress);
            break;
    }
}

template <class Bus>
inline void ExecuteOpcode(CpuState& s, Bus& bus, uint8_t opcode, const Fetched& f) {
    ExecuteOpcodeAs<-1>(s, bus, opcode, f);
}

// Steps 7 and 8: the interrupt and reset sequences, when due.
// Tested at every instruction's end, so the three are taken together
// without a branch for each.
inline bool InstructionEndDue(const CpuState& s) {
    return (s.irqPending | s.resetLine.load(std::memory_order_relaxed) |
            s.resetRequest.load(std::memory_order_relaxed)) != 0;
}
template <class Bus>
inline void FinishInstruction(CpuState& s, Bus& bus) {
    using namespace isa;
    if (s.irqPending) InterruptSequence(s, bus);
    if (s.resetLine.load(std::memory_order_relaxed) || s.resetRequest.load(std::memory_order_relaxed))
        ResetSequence(s, bus);
}

// Steps 3-8 of the instruction loop: fetch, execute, interrupt, reset.
template <class Bus>
void ExecuteInstruction(CpuState& state, Bus& bus) {
    const Fetched f = FetchInstruction(state, bus);
    // The opcode is passed beside f, which also contains it, because ExecuteOpcodeAs takes its
    // choice of case from that argument alone.
    ExecuteOpcode(state, bus, f.opcode, f);
    FinishInstruction(state, bus);
}
