#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class SymbolTable;

// What an expression reads when it is evaluated: the processor's registers
// and flags, and memory as the processor sees it.
class ExpressionContext {
public:
    virtual ~ExpressionContext() = default;
    // A, X, Y, S, P, PC, and the flags C, Z, I, D, V, N (0 or 1).
    virtual uint32_t Register(std::string_view name) const = 0;
    virtual uint8_t Memory(uint16_t address) const = 0;
};

// A debugger expression, as breakpoint conditions and commands take them:
//   numbers &1F $1F 0x1F 31, labels, registers A X Y S P PC, flags C Z I D V N,
//   [addr] the byte at an address, w[addr] the little-endian word there,
//   + - * / % and bitwise AND OR EOR (words, as BASIC writes them), unary
//   - and NOT, comparisons == != < <= > >=, logical && || !, and brackets.
// Parsed once into a list of steps, evaluated as often as needed.
class Expression {
public:
    // False with Error() saying why when the text is not an expression.
    bool Parse(std::string_view text, const SymbolTable* symbols = nullptr);
    // The value (comparisons give 0 or 1). A division by zero gives 0.
    int64_t Evaluate(const ExpressionContext& context) const;
    bool Empty() const { return steps.empty(); }
    const std::string& Error() const { return error; }
    const std::string& Text() const { return text; }

    // Names an expression can read as registers and flags.
    static bool IsRegister(std::string_view name);

    enum class Op : uint8_t {
        Number,
        Register,
        Byte,
        Word,
        Negate,
        Not,
        LogicalNot,
        Multiply,
        Divide,
        Modulo,
        Add,
        Subtract,
        And,
        Or,
        Eor,
        Less,
        LessEqual,
        Greater,
        GreaterEqual,
        Equal,
        NotEqual,
        LogicalAnd,
        LogicalOr,
    };
    struct Step {
        Op op;
        int64_t value = 0;
        std::string name;  // a register's
    };

private:
    std::vector<Step> steps;  // in reverse Polish order
    std::string error;
    std::string text;
};
