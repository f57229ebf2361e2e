/*
 * Turns 6502 machine code into assembler text by way of one table of 256 entries, indexed by the
 * opcode byte, that pairs a mnemonic with an addressing mode. The mode then decides the rest: how
 * long the instruction is, how its operand bytes become an address and which punctuation goes
 * round it. Text joins these steps, taking the address from OperandAddress and letting a symbol
 * table replace the number by a label. Nothing is kept between calls, so they can come in any
 * order.
 */
#include "debug/Disassembler.h"

#include <cstdio>
#include <string_view>

#include "debug/SymbolTable.h"

namespace disassembler {
namespace {

// One entry of the opcode map. The mnemonics are string literals, so the pointers Mnemonic hands
// out stay valid for the whole run and must not be freed.
struct Opcode {
    const char* mnemonic;
    Mode mode;
};

// Short forms of the modes for the map below. IZX is the (zp,X) form and IZY the (zp),Y form,
// which are easy to swap by mistake.
constexpr Mode IMP = Mode::Implied, ACC = Mode::Accumulator, IMM = Mode::Immediate, ZP = Mode::ZeroPage,
               ZPX = Mode::ZeroPageX, ZPY = Mode::ZeroPageY, ABS = Mode::Absolute, ABX = Mode::AbsoluteX,
               ABY = Mode::AbsoluteY, IND = Mode::Indirect, IZX = Mode::IndexedIndirect,
               IZY = Mode::IndirectIndexed, REL = Mode::Relative;

// The opcode map, a row of sixteen per line.
constexpr Opcode OPCODES[256] = {
    {"BRK", IMP}, {"ORA", IZX}, {"KIL", IMP}, {"SLO", IZX}, {"NOP", ZP},  {"ORA", ZP},  {"ASL", ZP},  {"SLO", ZP},
    {"PHP", IMP}, {"ORA", IMM}, {"ASL", ACC}, {"ANC", IMM}, {"NOP", ABS}, {"ORA", ABS}, {"ASL", ABS}, {"SLO", ABS},
    {"BPL", REL}, {"ORA", IZY}, {"KIL", IMP}, {"SLO", IZY}, {"NOP", ZPX}, {"ORA", ZPX}, {"ASL", ZPX}, {"SLO", ZPX},
    {"CLC", IMP}, {"ORA", ABY}, {"NOP", IMP}, {"SLO", ABY}, {"NOP", ABX}, {"ORA", ABX}, {"ASL", ABX}, {"SLO", ABX},
    {"JSR", ABS}, {"AND", IZX}, {"KIL", IMP}, {"RLA", IZX}, {"BIT", ZP},  {"AND", ZP},  {"ROL", ZP},  {"RLA", ZP},
    {"PLP", IMP}, {"AND", IMM}, {"ROL", ACC}, {"ANC", IMM}, {"BIT", ABS}, {"AND", ABS}, {"ROL", ABS}, {"RLA", ABS},
    {"BMI", REL}, {"AND", IZY}, {"KIL", IMP}, {"RLA", IZY}, {"NOP", ZPX}, {"AND", ZPX}, {"ROL", ZPX}, {"RLA", ZPX},
    {"SEC", IMP}, {"AND", ABY}, {"NOP", IMP}, {"RLA", ABY}, {"NOP", ABX}, {"AND", ABX}, {"ROL", ABX}, {"RLA", ABX},
    {"RTI", IMP}, {"EOR", IZX}, {"KIL", IMP}, {"SRE", IZX}, {"NOP", ZP},  {"EOR", ZP},  {"LSR", ZP},  {"SRE", ZP},
    {"PHA", IMP}, {"EOR", IMM}, {"LSR", ACC}, {"ALR", IMM}, {"JMP", ABS}, {"EOR", ABS}, {"LSR", ABS}, {"SRE", ABS},
    {"BVC", REL}, {"EOR", IZY}, {"KIL", IMP}, {"SRE", IZY}, {"NOP", ZPX}, {"EOR", ZPX}, {"LSR", ZPX}, {"SRE", ZPX},
    {"CLI", IMP}, {"EOR", ABY}, {"NOP", IMP}, {"SRE", ABY}, {"NOP", ABX}, {"EOR", ABX}, {"LSR", ABX}, {"SRE", ABX},
    {"RTS", IMP}, {"ADC", IZX}, {"KIL", IMP}, {"RRA", IZX}, {"NOP", ZP},  {"ADC", ZP},  {"ROR", ZP},  {"RRA", ZP},
    {"PLA", IMP}, {"ADC", IMM}, {"ROR", ACC}, {"ARR", IMM}, {"JMP", IND}, {"ADC", ABS}, {"ROR", ABS}, {"RRA", ABS},
    {"BVS", REL}, {"ADC", IZY}, {"KIL", IMP}, {"RRA", IZY}, {"NOP", ZPX}, {"ADC", ZPX}, {"ROR", ZPX}, {"RRA", ZPX},
    {"SEI", IMP}, {"ADC", ABY}, {"NOP", IMP}, {"RRA", ABY}, {"NOP", ABX}, {"ADC", ABX}, {"ROR", ABX}, {"RRA", ABX},
    {"NOP", IMM}, {"STA", IZX}, {"NOP", IMM}, {"SAX", IZX}, {"STY", ZP},  {"STA", ZP},  {"STX", ZP},  {"SAX", ZP},
    {"DEY", IMP}, {"NOP", IMM}, {"TXA", IMP}, {"ANE", IMM}, {"STY", ABS}, {"STA", ABS}, {"STX", ABS}, {"SAX", ABS},
    {"BCC", REL}, {"STA", IZY}, {"KIL", IMP}, {"SHA", IZY}, {"STY", ZPX}, {"STA", ZPX}, {"STX", ZPY}, {"SAX", ZPY},
    {"TYA", IMP}, {"STA", ABY}, {"TXS", IMP}, {"TAS", ABY}, {"SHY", ABX}, {"STA", ABX}, {"SHX", ABY}, {"SHA", ABY},
    {"LDY", IMM}, {"LDA", IZX}, {"LDX", IMM}, {"LAX", IZX}, {"LDY", ZP},  {"LDA", ZP},  {"LDX", ZP},  {"LAX", ZP},
    {"TAY", IMP}, {"LDA", IMM}, {"TAX", IMP}, {"LXA", IMM}, {"LDY", ABS}, {"LDA", ABS}, {"LDX", ABS}, {"LAX", ABS},
    {"BCS", REL}, {"LDA", IZY}, {"KIL", IMP}, {"LAX", IZY}, {"LDY", ZPX}, {"LDA", ZPX}, {"LDX", ZPY}, {"LAX", ZPY},
    {"CLV", IMP}, {"LDA", ABY}, {"TSX", IMP}, {"LAS", ABY}, {"LDY", ABX}, {"LDA", ABX}, {"LDX", ABY}, {"LAX", ABY},
    {"CPY", IMM}, {"CMP", IZX}, {"NOP", IMM}, {"DCP", IZX}, {"CPY", ZP},  {"CMP", ZP},  {"DEC", ZP},  {"DCP", ZP},
    {"INY", IMP}, {"CMP", IMM}, {"DEX", IMP}, {"SBX", IMM}, {"CPY", ABS}, {"CMP", ABS}, {"DEC", ABS}, {"DCP", ABS},
    {"BNE", REL}, {"CMP", IZY}, {"KIL", IMP}, {"DCP", IZY}, {"NOP", ZPX}, {"CMP", ZPX}, {"DEC", ZPX}, {"DCP", ZPX},
    {"CLD", IMP}, {"CMP", ABY}, {"NOP", IMP}, {"DCP", ABY}, {"NOP", ABX}, {"CMP", ABX}, {"DEC", ABX}, {"DCP", ABX},
    {"CPX", IMM}, {"SBC", IZX}, {"NOP", IMM}, {"ISC", IZX}, {"CPX", ZP},  {"SBC", ZP},  {"INC", ZP},  {"ISC", ZP},
    {"INX", IMP}, {"SBC", IMM}, {"NOP", IMP}, {"SBC", IMM}, {"CPX", ABS}, {"SBC", ABS}, {"INC", ABS}, {"ISC", ABS},
    {"BEQ", REL}, {"SBC", IZY}, {"KIL", IMP}, {"ISC", IZY}, {"NOP", ZPX}, {"SBC", ZPX}, {"INC", ZPX}, {"ISC", ZPX},
    {"SED", IMP}, {"SBC", ABY}, {"NOP", IMP}, {"ISC", ABY}, {"NOP", ABX}, {"SBC", ABX}, {"INC", ABX}, {"ISC", ABX},
};

// The width is a minimum, padded with zeros: 5 gives &05 with two digits and &0005 with four. The
// buffer has room for seven characters and the terminator, enough for the 8-bit and 16-bit values
// passed here.
std::string Hex(uint32_t value, int digits)
{
    char text[8];
    std::snprintf(text, sizeof text, "&%0*X", digits, unsigned(value));
    return text;
}

// An address as the listing shows it: its label when it has one.
std::string AddressText(uint32_t value, int digits, const SymbolTable* symbols)
{
    // The lookup ignores the digit count, so zero-page operands find their labels as well: one at
    // &0070 also replaces the &70 of LDA &70.
    if (symbols)
        if (const std::string* name = symbols->NameOf(uint16_t(value)))
            return *name;
    return Hex(value, digits);
}

}  // namespace

// The index is a uint8_t and the map has 256 entries, so no opcode can reach outside it; the same
// holds for the lookups below.
const char* Mnemonic(uint8_t opcode) { return OPCODES[opcode].mnemonic; }

Mode ModeOf(uint8_t opcode) { return OPCODES[opcode].mode; }

int Length(uint8_t opcode)
{
    // The mode alone fixes the length: one opcode byte, plus two for a 16-bit address, or plus one
    // for what falls under default, that is immediate values, zero-page forms and branch offsets.
    // A new mode of another length needs its own case here, or it would count as 2.
    switch (OPCODES[opcode].mode) {
    case Mode::Implied:
    case Mode::Accumulator: return 1;
    case Mode::Absolute:
    case Mode::AbsoluteX:
    case Mode::AbsoluteY:
    case Mode::Indirect: return 3;
    default: return 2;
    }
}

bool Documented(uint8_t opcode)
{
    // Searching one string works because the words here and the mnemonics looked for are all three
    // letters long, with single spaces between the words, so a match can't straddle two of them.
    // The space that ends a line of the literal is needed for that too.
    static constexpr std::string_view OFFICIAL =
        "ADC AND ASL BCC BCS BEQ BIT BMI BNE BPL BRK BVC BVS CLC CLD CLI CLV CMP CPX CPY DEC DEX DEY EOR INC INX "
        "INY JMP JSR LDA LDX LDY LSR NOP ORA PHA PHP PLA PLP ROL ROR RTI RTS SBC SEC SED SEI STA STX STY TAX TAY "
        "TSX TXA TXS TYA";
    const std::string_view mnemonic = OPCODES[opcode].mnemonic;
    // Of the NOPs only &EA is documented, and of the SBCs all but &EB.
    if ((mnemonic == "NOP" && opcode != 0xEA) || opcode == 0xEB)
        return false;
    return OFFICIAL.find(mnemonic) != std::string_view::npos;
}

// Gives the address as encoded, before an index register or pointer is applied: for LDA &70,X it
// is &70 whatever X holds.
int32_t OperandAddress(uint16_t address, const uint8_t bytes[3])
{
    // Low byte first, as the 6502 stores addresses: bytes 20 EE FF give &FFEE. Both operand bytes
    // are read before the mode is looked at, so the array needs three readable bytes even for a
    // one-byte instruction.
    const uint16_t word = uint16_t(bytes[1] | bytes[2] << 8);
    switch (OPCODES[bytes[0]].mode) {
    case Mode::ZeroPage:
    case Mode::ZeroPageX:
    case Mode::ZeroPageY:
    case Mode::IndexedIndirect:
    case Mode::IndirectIndexed: return bytes[1];
    case Mode::Absolute:
    case Mode::AbsoluteX:
    case Mode::AbsoluteY:
    case Mode::Indirect: return word;
    // The offset is signed and counts from the next instruction, two bytes on: at &1000 an offset
    // byte of &FB is -5 and gives &0FFD. The cast wraps the sum at 64K and keeps it from going
    // negative, so it can't be mistaken for -1.
    case Mode::Relative: return uint16_t(address + 2 + int8_t(bytes[1]));
    default: return -1;
    }
}

std::string Text(uint16_t address, const uint8_t bytes[3], const SymbolTable* symbols)
{
    const Opcode& op = OPCODES[bytes[0]];
    const std::string mnemonic = op.mnemonic;
    // This is -1 for implied, accumulator and immediate instructions, so their cases must not use
    // it: as an address it would look up a label for &FFFF.
    const int32_t target = OperandAddress(address, bytes);
    switch (op.mode) {
    case Mode::Implied: return mnemonic;
    case Mode::Accumulator: return mnemonic + " A";
    // An immediate is a value and not an address, so it goes straight to Hex and takes no label:
    // A9 70 is LDA #&70 even when &70 has a name.
    case Mode::Immediate: return mnemonic + " #" + Hex(bytes[1], 2);
    case Mode::ZeroPage: return mnemonic + " " + AddressText(target, 2, symbols);
    case Mode::ZeroPageX: return mnemonic + " " + AddressText(target, 2, symbols) + ",X";
    case Mode::ZeroPageY: return mnemonic + " " + AddressText(target, 2, symbols) + ",Y";
    case Mode::Absolute: return mnemonic + " " + AddressText(target, 4, symbols);
    case Mode::AbsoluteX: return mnemonic + " " + AddressText(target, 4, symbols) + ",X";
    case Mode::AbsoluteY: return mnemonic + " " + AddressText(target, 4, symbols) + ",Y";
    case Mode::Indirect: return mnemonic + " (" + AddressText(target, 4, symbols) + ")";
    case Mode::IndexedIndirect: return mnemonic + " (" + AddressText(target, 2, symbols) + ",X)";
    case Mode::IndirectIndexed: return mnemonic + " (" + AddressText(target, 2, symbols) + "),Y";
    // A branch has one operand byte but shows its worked-out target, hence four digits: D0 FB at
    // &1000 is BNE &0FFD when there is no label.
    case Mode::Relative: return mnemonic + " " + AddressText(target, 4, symbols);
    }
    // Each mode has a case that returns, so this is reached only with a value outside the
    // enumeration.
    return mnemonic;
}

}  // namespace disassembler
