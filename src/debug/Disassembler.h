#pragma once
#include <cstdint>
#include <string>

class SymbolTable;

// The NMOS 6502's instructions as text, the undocumented ones by their
// common names (SLO, LAX, DCP, KIL, ...). Numbers are written as the
// Electron's own software writes them: &12, &1234.
namespace disassembler {

enum class Mode : uint8_t {
    Implied,
    Accumulator,
    Immediate,
    ZeroPage,
    ZeroPageX,
    ZeroPageY,
    Absolute,
    AbsoluteX,
    AbsoluteY,
    Indirect,
    IndexedIndirect,  // (zp,X)
    IndirectIndexed,  // (zp),Y
    Relative,
};

const char* Mnemonic(uint8_t opcode);
Mode ModeOf(uint8_t opcode);
// The instruction's bytes, opcode included: 1 to 3.
int Length(uint8_t opcode);
// Whether the opcode is one the 6502's makers documented.
bool Documented(uint8_t opcode);

// The address an instruction's operand names (a branch's target, a store's
// address), or -1 when it names none (implied, immediate).
int32_t OperandAddress(uint16_t address, const uint8_t bytes[3]);

// The instruction at `address` whose bytes are `bytes` (as many as Length
// says are used), e.g. "LDA &70,X" or, with a symbol for &FFEE,
// "JSR oswrch".
std::string Text(uint16_t address, const uint8_t bytes[3], const SymbolTable* symbols = nullptr);

}  // namespace disassembler
