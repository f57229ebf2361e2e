/*
 * Checks the disassembler against a 256-entry opcode map and against instruction texts written out
 * by hand, then the symbol table whose names stand in for addresses in those texts. The operand
 * test fills a symbol table label by label through Add; the loading test fills another from a
 * block of text through Load. Number parsing is tested last, on its own. No test leaves state
 * behind for another.
 */
#include <gtest/gtest.h>

#include <string>

#include "debug/Disassembler.h"
#include "debug/SymbolTable.h"
#include "fixtures/OpcodeMap.h"

namespace {

// Gives a mode the short name the opcode map uses, so that the two compare as strings.
const char* ModeName(disassembler::Mode mode)
{
    using disassembler::Mode;
    switch (mode) {
    case Mode::Implied: return "imp";
    case Mode::Accumulator: return "acc";
    case Mode::Immediate: return "imm";
    case Mode::ZeroPage: return "zp";
    case Mode::ZeroPageX: return "zpx";
    case Mode::ZeroPageY: return "zpy";
    case Mode::Absolute: return "abs";
    case Mode::AbsoluteX: return "abx";
    case Mode::AbsoluteY: return "aby";
    case Mode::Indirect: return "ind";
    case Mode::IndexedIndirect: return "izx";
    case Mode::IndirectIndexed: return "izy";
    case Mode::Relative: return "rel";
    }
    return "?";
}

}  // namespace

TEST(Disassembler, EveryOpcodeHasTheMapsMnemonicModeAndLength)
{
    int documented = 0;
    for (int op = 0; op < 256; ++op) {
        const std::string cell = kOpcodeMap[op];
        const std::string mnemonic = cell.substr(0, 3);
        // The map leaves out the mode of implied instructions, and JSR's.
        std::string mode = cell.size() > 4 ? cell.substr(4) : mnemonic == "JSR" ? "abs" : "imp";
        EXPECT_EQ(disassembler::Mnemonic(uint8_t(op)), mnemonic) << std::hex << op;
        EXPECT_EQ(ModeName(disassembler::ModeOf(uint8_t(op))), mode) << std::hex << op;
        // The length follows from the mode's name: one byte for imp and acc, three for ind and the
        // names that begin with "ab" (abs, abx, aby), two for the rest, relative branches
        // included.
        const int length = mode == "imp" || mode == "acc" ? 1 : mode.substr(0, 2) == "ab" || mode == "ind" ? 3 : 2;
        EXPECT_EQ(disassembler::Length(uint8_t(op)), length) << std::hex << op;
        documented += disassembler::Documented(uint8_t(op));
    }
    EXPECT_EQ(documented, 151);  // the data sheet's instructions in all their modes
    EXPECT_TRUE(disassembler::Documented(0xEA));
    EXPECT_FALSE(disassembler::Documented(0x1A));  // a NOP nobody documented
    EXPECT_FALSE(disassembler::Documented(0xEB));  // SBC's undocumented twin
}

TEST(Disassembler, OperandsReadAsTheElectronsSoftwareWritesThem)
{
    SymbolTable symbols;
    symbols.Add("oswrch", 0xFFEE);
    symbols.Add("counter", 0x70);
    // Branch targets count from the end of the two-byte instruction: at &2000 the offset &FE is -2
    // and gives &2002 - 2 = &2000, while &7F gives &2081. The sum keeps 16 bits, so &FFF2 + &7F
    // becomes &0071 and &0002 - 128 becomes &FF82.
    const struct {
        uint16_t address;
        // Shorter initialisers are filled up with zeros, so Text is handed three readable bytes
        // even for a one-byte instruction.
        uint8_t bytes[3];
        const char* text;
        const char* withSymbols;
    } cases[] = {
        {0x2000, {0xEA}, "NOP", "NOP"},
        {0x2000, {0x0A}, "ASL A", "ASL A"},
        {0x2000, {0xA9, 0x70}, "LDA #&70", "LDA #&70"},  // an immediate is never a name
        {0x2000, {0xA5, 0x70}, "LDA &70", "LDA counter"},
        {0x2000, {0xB5, 0x70}, "LDA &70,X", "LDA counter,X"},
        {0x2000, {0xB6, 0x07}, "LDX &07,Y", "LDX &07,Y"},
        {0x2000, {0x20, 0xEE, 0xFF}, "JSR &FFEE", "JSR oswrch"},
        {0x2000, {0x9D, 0x00, 0x30}, "STA &3000,X", "STA &3000,X"},
        {0x2000, {0x6C, 0x0E, 0x02}, "JMP (&020E)", "JMP (&020E)"},
        {0x2000, {0xA1, 0x70}, "LDA (&70,X)", "LDA (counter,X)"},
        {0x2000, {0xB1, 0x70}, "LDA (&70),Y", "LDA (counter),Y"},
        {0x2000, {0xD0, 0xFE}, "BNE &2000", "BNE &2000"},
        {0x2000, {0x10, 0x7F}, "BPL &2081", "BPL &2081"},
        {0xFFF0, {0xF0, 0x7F}, "BEQ &0071", "BEQ &0071"},  // the target wraps round
        {0x0000, {0x90, 0x80}, "BCC &FF82", "BCC &FF82"},
        {0x2000, {0x02}, "KIL", "KIL"},
        {0x2000, {0xA7, 0x70}, "LAX &70", "LAX counter"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(disassembler::Text(c.address, c.bytes), c.text);
        // A name replaces the number inside indexed and indirect operands too; an address without
        // a label, such as &07, stays a number.
        EXPECT_EQ(disassembler::Text(c.address, c.bytes, &symbols), c.withSymbols);
    }
}

TEST(SymbolTable, LoadsLabelFilesAndSkipsWhatIsNoLabel)
{
    SymbolTable symbols;
    const size_t added = symbols.Load(
        "; labels of the test program\n"
        "start = &2000\n"
        "loop=$2005 ; the inner loop\n"
        "screen = 0x5800\n"
        "count = 42\n"
        "al 00FFEE .oswrch\n"
        "again = &2000\n"       // a second name of an address
        "bad name = &10\n"      // a space in a name
        "huge = &10000\n"       // past the 64 KB the processor addresses
        "nothing = \n"
        "just some words\n");
    // The six are five labels with addresses of their own and "again", which counts although &2000
    // already has a name. The line that is a comment is neither added nor skipped.
    EXPECT_EQ(added, 6u);
    EXPECT_EQ(symbols.SkippedLines(), 4u);
    uint16_t address = 0;
    ASSERT_TRUE(symbols.AddressOf("loop", address));
    EXPECT_EQ(address, 0x2005);
    ASSERT_TRUE(symbols.AddressOf("oswrch", address));
    EXPECT_EQ(address, 0xFFEE);
    ASSERT_TRUE(symbols.AddressOf("count", address));
    EXPECT_EQ(address, 42);
    EXPECT_FALSE(symbols.AddressOf("Loop", address));
    ASSERT_NE(symbols.NameOf(0x2000), nullptr);
    // The first name loaded for an address is the one shown; "again" does not displace it.
    EXPECT_EQ(*symbols.NameOf(0x2000), "start");
    EXPECT_EQ(symbols.NameOf(0x2001), nullptr);
    // Names come back sorted, not in loading order, where "start" was ahead of "screen".
    EXPECT_EQ(symbols.NamesStartingWith("s"), (std::vector<std::string>{"screen", "start"}));
    EXPECT_TRUE(symbols.NamesStartingWith("x").empty());
}

TEST(SymbolTable, NumbersInEveryNotationAndNothingElse)
{
    // The whole text must be the number, so a bare prefix, a sign or a trailing space refuses it.
    // &FFFFFFFF is the largest value taken; &100000000 is refused, not cut down to 0.
    const struct {
        const char* text;
        bool ok;
        uint32_t value;
    } cases[] = {
        {"&1F", true, 0x1F}, {"$1f", true, 0x1F}, {"0x1F", true, 0x1F}, {"31", true, 31},
        {"&", false, 0},     {"0x", false, 0},    {"1F", false, 0},     {"&FFFFFFFF", true, 0xFFFFFFFF},
        {"&100000000", false, 0}, {"-1", false, 0}, {"", false, 0},     {"&12 ", false, 0},
    };
    for (const auto& c : cases) {
        uint32_t value = 0;
        EXPECT_EQ(ParseNumber(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}
