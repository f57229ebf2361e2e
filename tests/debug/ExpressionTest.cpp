/*
 * Runs condition texts through Parse and Evaluate on a made-up machine, and checks that malformed
 * texts are refused with an exact message. Parse is given the symbol table and Evaluate the
 * machine, so a parsed expression reads registers, flags and memory when it is evaluated. Flags
 * such as C and Z are looked up by name in the same way as registers.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "debug/Expression.h"
#include "debug/SymbolTable.h"

namespace {

class FixedMachine final : public ExpressionContext {
public:
    // The transparent std::less<> lets find() take a string_view without building a string first.
    std::map<std::string, uint32_t, std::less<>> registers{{"A", 0x20}, {"X", 3},  {"Y", 0xFF}, {"S", 0xF0},
                                                           {"P", 0x31}, {"PC", 0x2005}, {"C", 1}, {"Z", 0}};
    uint8_t memory[0x10000] = {};
    uint32_t Register(std::string_view name) const override
    {
        const auto it = registers.find(name);
        return it == registers.end() ? 0 : it->second;
    }
    uint8_t Memory(uint16_t address) const override { return memory[address]; }
};

}  // namespace

TEST(Expression, ConditionsReadRegistersFlagsMemoryAndLabels)
{
    FixedMachine machine;
    machine.memory[0x70] = 0x34;
    machine.memory[0x71] = 0x12;
    machine.memory[0xFFFF] = 0xAA;
    machine.memory[0x0000] = 0xBB;
    SymbolTable symbols;
    symbols.Add("counter", 0x70);
    // The rows fix precedence and grouping: 10 - 2 - 3 is (10 - 2) - 3 = 5, and NOT binds tighter
    // than AND, which binds tighter than OR, so &20 AND &F0 OR 1 is &21. Logical operators give 0
    // or 1, so X || 0 is 1 although X is 3.
    const struct {
        const char* text;
        int64_t value;
    } cases[] = {
        {"A == 0x20", 1},
        {"A == &21", 0},
        {"A==$20 && X < 4", 1},
        {"C && !Z", 1},
        {"PC >= &2000 && PC < &3000", 1},
        {"[&70]", 0x34},
        {"[counter] == &34", 1},
        {"w[counter]", 0x1234},
        {"w[&FFFF]", 0xBBAA},  // the word wraps round the address space
        {"[counter + 1]", 0x12},
        {"1 + 2 * 3", 7},
        {"(1 + 2) * 3", 9},
        {"10 - 2 - 3", 5},
        {"A AND &F0 OR 1", 0x21},
        {"Y EOR &0F", 0xF0},
        {"NOT 0 AND &FF", 0xFF},
        {"-1 < 0", 1},
        {"7 / 0", 0},
        {"7 % 0", 0},
        {"X || 0", 1},
        {"&FFFFFFFF * &FFFFFFFF * &FFFFFFFF > 0 || 1", 1},  // wraps, never overflows
    };
    for (const auto& c : cases) {
        Expression e;
        ASSERT_TRUE(e.Parse(c.text, &symbols)) << c.text << ": " << e.Error();
        EXPECT_EQ(e.Evaluate(machine), c.value) << c.text;
    }
}

TEST(Expression, WhatIsNoExpressionIsRefusedWithAReason)
{
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "the expression ends too soon"},
        {"A ==", "the expression ends too soon"},
        {"(A == 1", "a ')' is missing"},
        {"[&70", "a ']' is missing"},
        {"w&70", "'w' reads a word: w[address]"},
        {"nowhere == 1", "unknown name 'nowhere'"},
        {"A = 1", "unexpected '='"},
        {"A == 1 2", "unexpected '2'"},
        {"&FFFFFFFFF", "unexpected '&FFFFFFFFF'"},
        {"1F", "unexpected '1F'"},
    };
    for (const auto& c : cases) {
        Expression e;
        EXPECT_FALSE(e.Parse(c.text)) << c.text;
        EXPECT_EQ(e.Error(), c.error) << c.text;
        // A refused text leaves the expression empty, with nothing half parsed to evaluate.
        EXPECT_TRUE(e.Empty());
    }
    // Brackets nested past any sensible depth are refused, not followed.
    Expression deep;
    EXPECT_FALSE(deep.Parse(std::string(100000, '(') + "1" + std::string(100000, ')')));
    EXPECT_EQ(deep.Error(), "too deeply nested");
}
