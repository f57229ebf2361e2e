/*
 * Compiles a debugger expression into a flat list of steps and runs that list on a small value
 * stack. Parse drives a Parser whose functions call each other from the loosest operator down to
 * single operands, each writing its step after those of its operands, so that 1+2*3 becomes 1 2 3
 * * +. Evaluate walks the steps in order, pushing numbers and registers and folding operators into
 * the top of the stack. Labels turn into numbers while parsing, whereas registers and memory are
 * read through the context at each evaluation.
 */
#include "debug/Expression.h"

#include <cctype>

#include "debug/SymbolTable.h"

namespace {

// Compared exactly, so pc in small letters is no register and is looked up as a label. These names
// win over labels: a label called X can't be reached from an expression.
constexpr std::string_view REGISTERS[] = {"A", "X", "Y", "S", "P", "PC", "C", "Z", "I", "D", "V", "N"};

// A recursive-descent parser writing the steps in reverse Polish order. The
// depth of brackets is bounded, so no text can exhaust the stack.
class Parser {
public:
    // Name also covers operators spelled as words, such as AND. Bad is a character or number that
    // can't be read; no grammar rule accepts it, so it ends as an error.
    enum class Token { End, Number, Name, Symbol, Bad };

    Parser(std::string_view text, const SymbolTable* symbols, std::vector<Expression::Step>& steps)
        : text(text), symbols(symbols), steps(steps)
    {
        // The grammar functions expect the current token to be loaded already, so the first one is
        // read here.
        Next();
    }

    bool Run(std::string& error)
    {
        if (!Or()) {
            error = why;
            return false;
        }
        // Or stops at the first token it can't use, so leftovers must be refused here: in "1 2" it
        // takes the 1, and the 2 is reported as unexpected.
        if (token != Token::End) {
            error = "unexpected '" + std::string(spelled) + "'";
            return false;
        }
        return true;
    }

private:
    using Op = Expression::Op;

    void Emit(Op op, int64_t value = 0, const std::string& name = {}) { steps.push_back({op, value, name}); }

    // Counted by Unary, so prefix operators in a row use up levels just as brackets do; level 65
    // is refused.
    static constexpr int MAX_DEPTH = 64;

    void Next()
    {
        while (position < text.size() && std::isspace(static_cast<unsigned char>(text[position])))
            ++position;
        const size_t start = position;
        if (position >= text.size()) {
            token = Token::End;
            spelled = {};
            return;
        }
        const auto c = static_cast<unsigned char>(text[position]);
        const auto isWord = [&](size_t i) {
            const auto d = static_cast<unsigned char>(text[i]);
            return std::isalnum(d) || d == '_' || d == '.' || d == '@';
        };
        // An & starts a number only before a hex digit, which leaves && to the operators below.
        // All letters and digits that follow are taken in one go, so 0x1F stays whole and 12ab is
        // one bad token instead of 12 and a name.
        if (std::isdigit(c) || ((c == '&' || c == '$') && position + 1 < text.size() &&
                                std::isxdigit(static_cast<unsigned char>(text[position + 1])))) {
            ++position;
            while (position < text.size() && std::isalnum(static_cast<unsigned char>(text[position])))
                ++position;
            spelled = text.substr(start, position - start);
            uint32_t v = 0;
            token = ParseNumber(spelled, v) ? Token::Number : Token::Bad;
            number = v;
            return;
        }
        if (std::isalpha(c) || c == '_' || c == '.' || c == '@') {
            while (position < text.size() && isWord(position))
                ++position;
            spelled = text.substr(start, position - start);
            token = Token::Name;
            return;
        }
        // The two-character operators must come before the single ones, or <= would split into <
        // and a stray =.
        static constexpr std::string_view TWO[] = {"==", "!=", "<=", ">=", "&&", "||"};
        for (std::string_view two : TWO)
            if (text.substr(position, 2) == two) {
                position += 2;
                spelled = two;
                token = Token::Symbol;
                return;
            }
        ++position;
        spelled = text.substr(start, 1);
        token = std::string_view("+-*/%<>!()[]").find(char(c)) != std::string_view::npos ? Token::Symbol : Token::Bad;
    }

    // Names count too, since AND, OR, EOR, NOT and w are read as words. A Bad token matches
    // nothing, whatever its spelling.
    bool Is(std::string_view symbol) const { return (token == Token::Symbol || token == Token::Name) && spelled == symbol; }

    // Keeps the first message and drops later ones, and returns false so that a rule can report
    // and give up in one statement.
    bool Fail(const std::string& message)
    {
        if (why.empty())
            why = message;
        return false;
    }

    // Handles one precedence level: an operand from the next tighter level, then operator and
    // operand for as long as one of ops follows. Emitting inside the loop groups from the left, so
    // 10-3-2 becomes 10 3 - 2 - and gives 5.
    bool Binary(bool (Parser::*sub)(), std::initializer_list<std::pair<std::string_view, Op>> ops)
    {
        if (!(this->*sub)())
            return false;
        for (;;) {
            const std::pair<std::string_view, Op>* found = nullptr;
            for (const auto& entry : ops)
                if (Is(entry.first))
                    found = &entry;
            if (!found)
                return true;
            const Op op = found->second;
            Next();
            if (!(this->*sub)())
                return false;
            Emit(op);
        }
    }

    bool Or() { return Binary(&Parser::And, {{"||", Op::LogicalOr}}); }
    bool And() { return Binary(&Parser::Compare, {{"&&", Op::LogicalAnd}}); }
    // The comparisons share one level and yield 0 or 1, so 3>2>1 is (3>2)>1, that is 1>1, and
    // gives 0.
    bool Compare()
    {
        return Binary(&Parser::Bitwise, {{"==", Op::Equal}, {"!=", Op::NotEqual}, {"<", Op::Less}, {"<=", Op::LessEqual},
                                         {">", Op::Greater}, {">=", Op::GreaterEqual}});
    }
    // Binds tighter than comparisons, unlike & and | in C: P AND 1 == 1 tests (P AND 1) == 1. The
    // three share one level, so 1 OR 2 AND 4 is (1 OR 2) AND 4, which is 0.
    bool Bitwise() { return Binary(&Parser::Sum, {{"AND", Op::And}, {"OR", Op::Or}, {"EOR", Op::Eor}}); }
    bool Sum() { return Binary(&Parser::Product, {{"+", Op::Add}, {"-", Op::Subtract}}); }
    bool Product() { return Binary(&Parser::Unary, {{"*", Op::Multiply}, {"/", Op::Divide}, {"%", Op::Modulo}}); }

    bool Unary()
    {
        // Each bracket and each prefix operator passes through here again, so this one count
        // bounds the whole recursion. Returning early leaves it raised, which has no effect
        // because the failure ends the parse.
        if (++depth > MAX_DEPTH)
            return Fail("too deeply nested");
        bool ok;
        if (Is("-") || Is("!") || Is("NOT")) {
            const Op op = Is("-") ? Op::Negate : Is("!") ? Op::LogicalNot : Op::Not;
            Next();
            ok = Unary();
            if (ok)
                Emit(op);
        } else {
            ok = Primary();
        }
        --depth;
        return ok;
    }

    bool Primary()
    {
        if (token == Token::Number) {
            Emit(Op::Number, number);
            Next();
            return true;
        }
        if (Is("(")) {
            Next();
            if (!Or())
                return false;
            if (!Is(")"))
                return Fail("a ')' is missing");
            Next();
            return true;
        }
        // The w is tested before names are looked up, so a label called w can't be used. The step
        // is written after the address expression, whose value it replaces on the stack.
        if (Is("[") || Is("w")) {
            const bool word = Is("w");
            Next();
            if (word) {
                if (!Is("["))
                    return Fail("'w' reads a word: w[address]");
                Next();
            }
            if (!Or())
                return false;
            if (!Is("]"))
                return Fail("a ']' is missing");
            Next();
            Emit(word ? Op::Word : Op::Byte);
            return true;
        }
        // A label is stored as its number, so a later change to the symbol table doesn't reach an
        // expression already parsed.
        if (token == Token::Name) {
            const std::string name(spelled);
            uint16_t address = 0;
            if (Expression::IsRegister(name))
                Emit(Op::Register, 0, name);
            else if (symbols && symbols->AddressOf(name, address))
                Emit(Op::Number, address);
            else
                return Fail("unknown name '" + name + "'");
            Next();
            return true;
        }
        if (token == Token::End)
            return Fail("the expression ends too soon");
        return Fail("unexpected '" + std::string(spelled) + "'");
    }

    std::string_view text;
    const SymbolTable* symbols;
    size_t position = 0;
    Token token = Token::End;
    std::string_view spelled;
    int64_t number = 0;
    int depth = 0;
    std::vector<Expression::Step>& steps;
    std::string why;
};

}  // namespace

bool Expression::IsRegister(std::string_view name)
{
    for (std::string_view r : REGISTERS)
        if (name == r)
            return true;
    return false;
}

bool Expression::Parse(std::string_view source, const SymbolTable* symbols)
{
    // The parser appends to steps, so those of an earlier expression must go first.
    steps.clear();
    error.clear();
    text = std::string(source);
    Parser parser(source, symbols, steps);
    const bool ok = parser.Run(error);
    // Steps are written during parsing, so a failure leaves part of an expression behind. Without
    // them Empty is true and Evaluate gives 0, while Text still returns the refused source.
    if (!ok)
        steps.clear();
    return ok;
}

namespace {

// Arithmetic wraps round as the processor's does, never overflowing.
int64_t Wrapped(uint64_t value) { return static_cast<int64_t>(value); }

}  // namespace

int64_t Expression::Evaluate(const ExpressionContext& context) const
{
    int64_t stack[256];
    int top = 0;
    for (const Step& s : steps) {
        if (top >= 256)
            return 0;
        switch (s.op) {
        case Op::Number: stack[top++] = s.value; continue;
        case Op::Register: stack[top++] = context.Register(s.name); continue;
        default: break;
        }
        if (s.op == Op::Byte || s.op == Op::Word || s.op == Op::Negate || s.op == Op::Not ||
            s.op == Op::LogicalNot) {
            if (top < 1)
                return 0;
            int64_t& v = stack[top - 1];
            // Addresses are cut to 16 bits, so [-1] reads &FFFF.
            const uint16_t address = uint16_t(v);
            switch (s.op) {
            case Op::Byte: v = context.Memory(address); break;
            // The address of the high byte wraps too: w[&FFFF] takes its low byte from &FFFF and
            // its high byte from &0000.
            case Op::Word: v = context.Memory(address) | context.Memory(uint16_t(address + 1)) << 8; break;
            case Op::Negate: v = Wrapped(0 - uint64_t(v)); break;
            // Flips all 64 bits, so NOT 0 is -1 and not &FF; NOT &0F AND &FF gives &F0.
            case Op::Not: v = ~v; break;
            default: v = !v; break;
            }
            continue;
        }
        if (top < 2)
            return 0;
        // The right operand was pushed last, so it comes off first; the result then overwrites the
        // left one in place.
        const int64_t b = stack[--top];
        int64_t& a = stack[top - 1];
        switch (s.op) {
        case Op::Multiply: a = Wrapped(uint64_t(a) * uint64_t(b)); break;
        // Dividing the lowest 64-bit value by -1 would overflow, so -1 becomes a negation that
        // wraps. The modulo below singles out -1 for the same reason.
        case Op::Divide: a = b == 0 ? 0 : b == -1 ? Wrapped(0 - uint64_t(a)) : a / b; break;
        case Op::Modulo: a = b == 0 || b == -1 ? 0 : a % b; break;
        case Op::Add: a = Wrapped(uint64_t(a) + uint64_t(b)); break;
        case Op::Subtract: a = Wrapped(uint64_t(a) - uint64_t(b)); break;
        case Op::And: a = a & b; break;
        case Op::Or: a = a | b; break;
        case Op::Eor: a = a ^ b; break;
        case Op::Less: a = a < b; break;
        case Op::LessEqual: a = a <= b; break;
        case Op::Greater: a = a > b; break;
        case Op::GreaterEqual: a = a >= b; break;
        case Op::Equal: a = a == b; break;
        case Op::NotEqual: a = a != b; break;
        // Both sides have been worked out by now, so nothing is skipped: in X != 0 && 10/X == 2
        // the division runs even when X is 0, and gives 0.
        case Op::LogicalAnd: a = a && b; break;
        case Op::LogicalOr: a = a || b; break;
        default: break;
        }
    }
    return top == 1 ? stack[0] : 0;
}
