/*
 * Compiles formula text into a small stack program and runs it. CTokenizer turns the text into
 * tokens, and CParser checks them by recursive descent while emitting instructions, constants and
 * the list of variables used. evaluate then runs the instructions, with CEvaluator doing the
 * arithmetic in integers or doubles. The parser also computes the greatest stack depth, which
 * evaluate uses to size its stack, so a change to what an instruction pushes or pops must be made
 * in both places. compile must succeed before any evaluation.
 */
#include "GenApi/Src/Formula.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "GenApi/GCException.h"

namespace GenApi_3_0::Detail {

namespace FormulaMath {

// Converts by truncation towards zero, so 2.9 gives 2 and -2.9 gives -2. The flag is set for NaN
// but not cleared otherwise, so the caller must start it at false.
int64_t toInt64(double value, bool& notANumber)
{
    if (std::isnan(value)) {
        notANumber = true;
        return 0;
    }
    // 2^63 is exact as a double; anything at or beyond it saturates
    if (value >= 9223372036854775808.0)
        return std::numeric_limits<int64_t>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    // The cast is defined only for values that fit, which the two range checks above ensure;
    // infinities were caught there as well.
    return static_cast<int64_t>(value);
}

int64_t roundToInt64(double value, bool& notANumber)
{
    // std::round moves halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    return toInt64(std::isnan(value) ? value : std::round(value), notANumber);
}

}  // namespace FormulaMath

namespace {

// One byte wide because the value travels in the function field of an instruction.
enum EFunction : uint8_t
{
    kSgn,
    kNegFn,
    kAtan,
    kCos,
    kSin,
    kTan,
    kAbs,
    kExp,
    kLn,
    kLg,
    kSqrt,
    kTrunc,
    kFloor,
    kCeil,
    kRound,
    kAsin,
    kAcos
};

struct SFunctionName
{
    const char* name;
    EFunction function;
};

// Names match exactly, so "sin" in lower case is an unknown function.
constexpr SFunctionName kFunctions[] = {
    {"SGN", kSgn},     {"NEG", kNegFn}, {"ATAN", kAtan},   {"COS", kCos},   {"SIN", kSin},   {"TAN", kTan},
    {"ABS", kAbs},     {"EXP", kExp},   {"LN", kLn},       {"LG", kLg},     {"SQRT", kSqrt}, {"TRUNC", kTrunc},
    {"FLOOR", kFloor}, {"CEIL", kCeil}, {"ROUND", kRound}, {"ASIN", kAsin}, {"ACOS", kAcos},
};

enum class ETokenKind
{
    kEnd,
    kNumber,
    kIdentifier,
    kOperator,  // text holds the operator
    kOpenParen,
    kCloseParen,
    kComma,
    kQuestion,
    kColon
};

// Operators as codes, their characters packed: compared by value, never as text.
constexpr uint16_t opCode(const char* text)
{
    // The first character is the low byte and the second the high byte: "<" is 0x003C and "<<" is
    // 0x3C3C. A one-character operator therefore equals its plain character code, which
    // punctuation relies on. The test on text[0] avoids reading past the end of an empty string.
    return static_cast<uint16_t>(static_cast<uint8_t>(text[0]) |
                                 (text[0] != '\0' ? static_cast<uint8_t>(text[1]) << 8 : 0));
}

// A token of the formula text; identifiers view the text, which outlives the compile.
struct SToken
{
    // A default token is the end marker. position is a byte offset into the text, used in error
    // messages.
    ETokenKind kind = ETokenKind::kEnd;
    uint16_t op = 0;  // for kOperator
    std::string_view text;
    SNumber number;
    size_t position = 0;
};

bool isIdentifierStart(char c)
{
    // Plain ASCII ranges, so the result does not depend on the locale. A dot is not part of a
    // name.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool isIdentifierChar(char c)
{
    return isIdentifierStart(c) || (c >= '0' && c <= '9');
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

class CTokenizer
{
public:
    explicit CTokenizer(const std::string& text)
        : m_text(text)
    {}

    // Closes a successful list with a kEnd token. The parser needs it: it looks at the next token
    // without a bounds check and stops at this one.
    bool run(std::vector<SToken>& tokens, std::string& error)
    {
        tokens.reserve(m_text.size() / 2 + 1);
        while (true) {
            skipSpace();
            SToken token;
            token.position = m_pos;
            if (m_pos >= m_text.size()) {
                tokens.push_back(token);
                return true;
            }
            const char c = m_text[m_pos];
            // ".5" starts a number, while a dot without a digit after it falls through to
            // punctuation and is rejected.
            if (isDigit(c) || (c == '.' && m_pos + 1 < m_text.size() && isDigit(m_text[m_pos + 1]))) {
                if (!number(token, error))
                    return false;
            } else if (isIdentifierStart(c)) {
                const size_t start = m_pos;
                while (m_pos < m_text.size() && isIdentifierChar(m_text[m_pos]))
                    ++m_pos;
                token.kind = ETokenKind::kIdentifier;
                token.text = std::string_view(m_text).substr(start, m_pos - start);
            } else if (!punctuation(token)) {
                error = "unexpected character '" + std::string(1, c) + "' at " + std::to_string(m_pos);
                return false;
            }
            tokens.push_back(token);
        }
    }

private:
    void skipSpace()
    {
        while (m_pos < m_text.size() &&
               (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' || m_text[m_pos] == '\r' || m_text[m_pos] == '\n'))
            ++m_pos;
    }

    bool number(SToken& token, std::string& error)
    {
        token.kind = ETokenKind::kNumber;
        const size_t start = m_pos;
        const char* begin = m_text.data();
        if (m_text[m_pos] == '0' && m_pos + 1 < m_text.size() &&
            (m_text[m_pos + 1] == 'x' || m_text[m_pos + 1] == 'X')) {
            // from_chars does not accept the 0x prefix, so it is skipped first.
            m_pos += 2;
            const size_t digits = m_pos;
            while (m_pos < m_text.size() && isHexDigit(m_text[m_pos]))
                ++m_pos;
            uint64_t value = 0;
            const auto result = std::from_chars(begin + digits, begin + m_pos, value, 16);
            // Fails on "0x" without digits and on values that need more than 64 bits.
            if (m_pos == digits || result.ec != std::errc()) {
                error = "bad hexadecimal number at " + std::to_string(start);
                return false;
            }
            // hexadecimal literals are bit patterns: 0xFFFFFFFFFFFFFFFF is -1
            token.number = SNumber::ofInt(static_cast<int64_t>(value));
        } else {
            bool floating = false;
            while (m_pos < m_text.size() && isDigit(m_text[m_pos]))
                ++m_pos;
            if (m_pos < m_text.size() && m_text[m_pos] == '.') {
                floating = true;
                ++m_pos;
                while (m_pos < m_text.size() && isDigit(m_text[m_pos]))
                    ++m_pos;
            }
            if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
                // Looks ahead before taking the exponent. In "2e" no digit follows, so the e stays
                // unread and the check at the end of the method rejects the number.
                size_t p = m_pos + 1;
                if (p < m_text.size() && (m_text[p] == '+' || m_text[p] == '-'))
                    ++p;
                if (p < m_text.size() && isDigit(m_text[p])) {
                    floating = true;
                    m_pos = p;
                    while (m_pos < m_text.size() && isDigit(m_text[m_pos]))
                        ++m_pos;
                }
            }
            if (!floating) {
                uint64_t value = 0;
                const auto result = std::from_chars(begin + start, begin + m_pos, value, 10);
                // 9223372036854775807 stays an integer; 9223372036854775808 does not fit and is
                // parsed again as a double.
                if (result.ec == std::errc() && value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
                    token.number = SNumber::ofInt(static_cast<int64_t>(value));
                else
                    floating = true;  // too large for an integer: keep its magnitude as a double
            }
            if (floating) {
                double value = 0.0;
                const auto result = std::from_chars(begin + start, begin + m_pos, value);
                // Also catches magnitudes outside the range of a double, such as 1e999.
                if (result.ec != std::errc()) {
                    error = "bad number at " + std::to_string(start);
                    return false;
                }
                token.number = SNumber::ofFloat(value);
            }
        }
        // A number must not run into a name or further digits: "12ab" is an error, not 12 followed
        // by ab.
        if (m_pos < m_text.size() && isIdentifierChar(m_text[m_pos])) {
            error = "bad number at " + std::to_string(start);
            return false;
        }
        return true;
    }

    bool punctuation(SToken& token)
    {
        // Tried before the single characters, otherwise "<=" would be read as "<" and "=".
        // Equality is a single "=" and inequality is "<>"; "a == b" becomes two "=" tokens, and
        // the parser rejects the second one.
        static const char* const kTwoChar[] = {"**", "<<", ">>", "<=", ">=", "<>", "&&", "||"};
        if (m_pos + 1 < m_text.size()) {
            for (const char* op : kTwoChar) {
                if (m_text[m_pos] == op[0] && m_text[m_pos + 1] == op[1]) {
                    token.kind = ETokenKind::kOperator;
                    token.op = opCode(op);
                    m_pos += 2;
                    return true;
                }
            }
        }
        const char c = m_text[m_pos];
        switch (c) {
        case '(':
            token.kind = ETokenKind::kOpenParen;
            break;
        case ')':
            token.kind = ETokenKind::kCloseParen;
            break;
        case ',':
            token.kind = ETokenKind::kComma;
            break;
        case '?':
            token.kind = ETokenKind::kQuestion;
            break;
        case ':':
            token.kind = ETokenKind::kColon;
            break;
        case '+':
        case '-':
        case '*':
        case '/':
        case '%':
        case '&':
        case '|':
        case '^':
        case '~':
        case '!':
        case '=':
        case '<':
        case '>':
            token.kind = ETokenKind::kOperator;
            // The same value opCode gives for a one-character text, so the parser can compare both
            // kinds alike.
            token.op = static_cast<uint8_t>(c);
            break;
        default:
            return false;
        }
        ++m_pos;
        return true;
    }

    const std::string& m_text;
    size_t m_pos = 0;
};

// Recursive descent over the tokens, emitting the stack program as it goes.
class CParser
{
public:
    CParser(const std::vector<SToken>& tokens, CFormula::EMode mode, const CFormula::TVariableLookup& lookup,
            std::vector<CFormula::SInstruction>& program, std::vector<SNumber>& constants, std::vector<int>& used)
        : m_tokens(tokens)
        , m_mode(mode)
        , m_lookup(lookup)
        , m_program(program)
        , m_constants(constants)
        , m_used(used)
    {}

    bool run(std::string& error)
    {
        // Requiring the end token rejects leftovers: "1 2" parses the 1 and then fails at the 2.
        // The output vectors may be partly filled on failure, and compile empties them.
        if (!ternary() || !expect(ETokenKind::kEnd, "end of formula")) {
            error = m_error;
            return false;
        }
        return true;
    }

    size_t maxStack() const { return m_maxDepth; }

private:
    using EOp = CFormula::EOp;

    const SToken& peek() const { return m_tokens[m_next]; }
    bool peekOperator(uint16_t op) const { return peek().kind == ETokenKind::kOperator && peek().op == op; }
    bool fail(const std::string& what)
    {
        // Keeps the first message, so a later failure cannot hide the original one.
        if (m_error.empty())
            m_error = what + " at " + std::to_string(peek().position);
        return false;
    }
    bool expect(ETokenKind kind, const char* what)
    {
        if (peek().kind != kind)
            return fail(std::string("expected ") + what);
        ++m_next;
        return true;
    }

    void adjust(int delta)
    {
        // m_depth is unsigned, so a delta of -1 is converted and wraps, which subtracts 1. Calls
        // must mirror the pushes and pops that evaluate performs for the emitted instruction.
        m_depth += delta;
        if (m_depth > m_maxDepth)
            m_maxDepth = m_depth;
    }
    size_t emit(EOp op, int32_t argument = 0, uint8_t function = 0)
    {
        // The returned index lets a forward jump be patched once its target is known.
        m_program.push_back(CFormula::SInstruction{op, function, argument});
        return m_program.size() - 1;
    }
    // Points the jump at the next instruction to be emitted. If none follows, the target equals
    // the program size, which ends the evaluation.
    void patch(size_t at) { m_program[at].argument = static_cast<int32_t>(m_program.size()); }
    void pushConstant(const SNumber& value)
    {
        // In float mode literals become doubles at compile time, so 7/2 gives 3.5 there and 3 in
        // integer mode.
        m_constants.push_back(m_mode == CFormula::kFloatMode ? SNumber::ofFloat(value.asDouble()) : value);
        emit(EOp::kPushConst, static_cast<int32_t>(m_constants.size() - 1));
        adjust(+1);
    }

    // Counts recursion and undoes the count on every return path, including the failing ones.
    struct SNestingGuard
    {
        explicit SNestingGuard(int& depth)
            : m_depth(depth)
        {
            ++m_depth;
        }
        ~SNestingGuard() { --m_depth; }
        int& m_depth;
    };

    bool ternary()
    {
        // Parentheses, function arguments and both branches come back through here. Together with
        // the guards in unary and power this bounds the recursion, so a long run of "(" gives an
        // error instead of exhausting the call stack.
        SNestingGuard guard(m_nesting);
        if (m_nesting > CFormula::kMaxNesting)
            return fail("formula nested too deeply");
        if (!logicalOr())
            return false;
        if (peek().kind != ETokenKind::kQuestion)
            return true;
        ++m_next;
        // a ? b : c becomes: a; jz L; b; jmp E; L: c; E:. Just the chosen branch runs, so a
        // division by zero in the other one does not throw.
        const size_t toElse = emit(EOp::kJumpIfZero);
        adjust(-1);
        const size_t depth = m_depth;
        if (!ternary() || !expect(ETokenKind::kColon, "':'"))
            return false;
        const size_t toEnd = emit(EOp::kJump);
        patch(toElse);
        // Only one branch leaves its value on the stack, so the else branch starts from the depth
        // that held before the first. Without this reset both results would be counted.
        m_depth = depth;
        // Recursing here groups to the right: a ? b : c ? d : e means a ? b : (c ? d : e).
        if (!ternary())
            return false;
        patch(toEnd);
        return true;
    }

    // The operand parser is passed as a member pointer, so || and && share one routine and &&
    // binds tighter.
    bool logicalOr() { return logical(opCode("||"), &CParser::logicalAnd, EOp::kJumpIfNonZero, 1); }
    bool logicalAnd() { return logical(opCode("&&"), &CParser::bitOr, EOp::kJumpIfZero, 0); }

    // a && b: a; jz L; b; tobool; jmp E; L: push 0; E:   (|| likewise with jnz and 1)
    bool logical(uint16_t op, bool (CParser::*operand)(), EOp shortCut, int64_t shortValue)
    {
        if (!(this->*operand)())
            return false;
        while (peekOperator(op)) {
            ++m_next;
            // The jump consumes the left operand, hence the adjust(-1). When it is taken the right
            // operand is not evaluated at all: 0 && x does not read x.
            const size_t toShort = emit(shortCut);
            adjust(-1);
            const size_t depth = m_depth;
            if (!(this->*operand)())
                return false;
            // Reduces the right operand to 0 or 1, so 5 && 3 gives 1 and not 3.
            emit(EOp::kToBool);
            const size_t toEnd = emit(EOp::kJump);
            patch(toShort);
            // Both paths leave one value, so the short path is counted from the same depth as the
            // right operand.
            m_depth = depth;
            pushConstant(SNumber::ofInt(shortValue));
            patch(toEnd);
        }
        return true;
    }

    // The binary operators below && by precedence, | lowest; each level groups to the left.
    struct SBinary
    {
        int precedence;  // 0: not a binary operator of these levels
        EOp op;
    };

    static SBinary binaryOf(const SToken& token)
    {
        if (token.kind != ETokenKind::kOperator)
            return {0, EOp::kAdd};
        // The order follows C: comparisons bind tighter than &, so a & 3 = 3 means a & (3 = 3).
        // The power operator, the logical operators and pure unary operators end in the default
        // case, where precedence 0 makes binary stop.
        switch (token.op) {
        case opCode("|"):
            return {1, EOp::kBitOr};
        case opCode("^"):
            return {2, EOp::kBitXor};
        case opCode("&"):
            return {3, EOp::kBitAnd};
        case opCode("="):
            return {4, EOp::kEq};
        case opCode("<>"):
            return {4, EOp::kNe};
        case opCode("<"):
            return {5, EOp::kLt};
        case opCode(">"):
            return {5, EOp::kGt};
        case opCode("<="):
            return {5, EOp::kLe};
        case opCode(">="):
            return {5, EOp::kGe};
        case opCode("<<"):
            return {6, EOp::kShl};
        case opCode(">>"):
            return {6, EOp::kShr};
        case opCode("+"):
            return {7, EOp::kAdd};
        case opCode("-"):
            return {7, EOp::kSub};
        case opCode("*"):
            return {8, EOp::kMul};
        case opCode("/"):
            return {8, EOp::kDiv};
        case opCode("%"):
            return {8, EOp::kMod};
        default:
            return {0, EOp::kAdd};
        }
    }

    // Precedence climbing over the levels of binaryOf: the operands and then the operator, as the
    // stack program takes them.
    bool binary(int minimum)
    {
        if (!unary())
            return false;
        while (true) {
            const SBinary found = binaryOf(peek());
            if (found.precedence < minimum || found.precedence == 0)
                return true;
            ++m_next;
            // One level higher for the right operand makes equal operators group to the left. In
            // 10 - 4 - 3 the inner call reads 4 and stops at the second minus, giving (10 - 4) - 3
            // = 3.
            if (!binary(found.precedence + 1))
                return false;
            emit(found.op);
            // A binary instruction takes two values and leaves one.
            adjust(-1);
        }
    }
    bool bitOr() { return binary(1); }

    bool unary()
    {
        struct SUnary
        {
            uint16_t code;
            EOp op;
        };
        static constexpr SUnary ops[] = {{opCode("-"), EOp::kNeg},
                                         {opCode("+"), EOp::kPlus},
                                         {opCode("~"), EOp::kBitNot},
                                         {opCode("!"), EOp::kLogNot}};
        for (const SUnary& candidate : ops) {
            if (peekOperator(candidate.code)) {
                ++m_next;
                // Each sign recurses, so a long chain such as "----a" counts towards the nesting
                // limit.
                SNestingGuard guard(m_nesting);
                if (m_nesting > CFormula::kMaxNesting)
                    return fail("formula nested too deeply");
                // The operand includes any power, so -2 ** 2 is -(2 ** 2) = -4. The instruction
                // follows its operand and replaces it in place, so the depth is unchanged.
                if (!unary())
                    return false;
                emit(candidate.op);
                return true;
            }
        }
        return power();
    }

    bool power()
    {
        if (!primary())
            return false;
        if (!peekOperator(opCode("**")))
            return true;
        ++m_next;
        SNestingGuard guard(m_nesting);
        if (m_nesting > CFormula::kMaxNesting)
            return fail("formula nested too deeply");
        // The exponent is parsed as a unary expression, which allows 2 ** -1 and groups to the
        // right: 2 ** 3 ** 2 is 2 ** 9 = 512.
        if (!unary())
            return false;
        emit(EOp::kPow);
        adjust(-1);
        return true;
    }

    bool primary()
    {
        // The reference stays valid after m_next advances, because the token list does not change
        // while parsing.
        const SToken& token = peek();
        switch (token.kind) {
        case ETokenKind::kNumber:
            ++m_next;
            pushConstant(token.number);
            return true;
        case ETokenKind::kOpenParen:
            ++m_next;
            // Parentheses restart at the lowest precedence, so a whole conditional may stand
            // inside them.
            return ternary() && expect(ETokenKind::kCloseParen, "')'");
        case ETokenKind::kIdentifier:
            ++m_next;
            return identifier(token);
        default:
            return fail("expected a value");
        }
    }

    bool identifier(const SToken& token)
    {
        // An opening parenthesis decides: SIN( is the function, while SIN on its own is looked up
        // as a variable.
        if (peek().kind == ETokenKind::kOpenParen) {
            for (const SFunctionName& candidate : kFunctions) {
                if (token.text == candidate.name)
                    return call(candidate.function);
            }
            return fail("unknown function '" + std::string(token.text) + "'");
        }
        // Variables come before the constants below, so one named E or PI hides the constant. An
        // unset lookup knows no names.
        const int index = m_lookup ? m_lookup(token.text) : -1;
        if (index >= 0) {
            emit(EOp::kPushVariable, index);
            adjust(+1);
            // Each variable index is recorded once, in order of first use, however often the
            // formula names it.
            bool known = false;
            for (int used : m_used)
                known = known || used == index;
            if (!known)
                m_used.push_back(index);
            return true;
        }
        if (token.text == "PI") {
            pushConstant(SNumber::ofFloat(3.14159265358979323846));
            return true;
        }
        if (token.text == "E") {
            pushConstant(SNumber::ofFloat(2.71828182845904523536));
            return true;
        }
        return fail("unknown name '" + std::string(token.text) + "'");
    }

    bool call(EFunction function)
    {
        ++m_next;  // '('
        // At least one argument is required; "SIN()" fails here with "expected a value".
        if (!ternary())
            return false;
        int arguments = 1;
        if (peek().kind == ETokenKind::kComma) {
            if (function != kRound)
                return fail("too many arguments");
            ++m_next;
            if (!ternary())
                return false;
            arguments = 2;
        }
        if (!expect(ETokenKind::kCloseParen, "')'"))
            return false;
        if (arguments == 2) {
            // ROUND is the one function that gets this far with two arguments. evaluate sends
            // every kCall2 to round2 without looking at the function code, so a second such
            // function would need a dispatch there.
            emit(EOp::kCall2, 0, function);
            adjust(-1);
        } else {
            emit(EOp::kCall1, 0, function);
        }
        return true;
    }

    const std::vector<SToken>& m_tokens;
    CFormula::EMode m_mode;
    const CFormula::TVariableLookup& m_lookup;
    std::vector<CFormula::SInstruction>& m_program;
    std::vector<SNumber>& m_constants;
    std::vector<int>& m_used;
    size_t m_next = 0;
    int m_nesting = 0;
    size_t m_depth = 0;
    size_t m_maxDepth = 0;
    std::string m_error;
};

// --- evaluation

int64_t wrapAdd(int64_t a, int64_t b)
{
    // Computed as unsigned because signed overflow is undefined in C++. The result wraps modulo
    // 2^64, so the largest integer plus 1 is the smallest.
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t wrapSub(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
int64_t wrapMul(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

int64_t intPower(int64_t base, int64_t exponent)
{
    // The exact result is a fraction unless the base is 1 or -1, and it truncates to 0: 2 ** -1
    // gives 0. For -1 the parity of the exponent decides the sign.
    if (exponent < 0) {
        if (base == 0)
            throw GENERIC_EXCEPTION("formula: zero to a negative power");
        if (base == 1)
            return 1;
        if (base == -1)
            return (exponent % 2 == 0) ? 1 : -1;
        return 0;
    }
    uint64_t result = 1;
    uint64_t factor = static_cast<uint64_t>(base);
    uint64_t e = static_cast<uint64_t>(exponent);
    // Squares the factor and multiplies it in for each set bit of the exponent. For 3 ** 5, bits
    // 101, the result goes from 3 to 3 * 81 = 243. That takes at most 63 rounds; overflow wraps,
    // and an exponent of 0 gives 1, even for base 0.
    while (e != 0) {
        if ((e & 1U) != 0)
            result *= factor;
        factor *= factor;
        e >>= 1U;
    }
    return static_cast<int64_t>(result);
}

int64_t shiftLeft(int64_t value, int64_t count)
{
    // C++ leaves such shift counts undefined, so they get a fixed result: every bit is shifted
    // out.
    if (count < 0 || count >= 64)
        return 0;
    return static_cast<int64_t>(static_cast<uint64_t>(value) << count);
}

int64_t shiftRight(int64_t value, int64_t count)
{
    // Oversized and negative counts leave just the sign: -8 >> 70 is -1, while 8 >> 70 is 0. For
    // comparison, -8 >> 1 is -4.
    if (count < 0 || count >= 64)
        return value < 0 ? -1 : 0;
    return value >> count;  // arithmetic, as the integer values are signed
}

int64_t truncated(const SNumber& value)
{
    if (!value.isFloat)
        return value.i;
    bool nan = false;
    // The flag is deliberately not passed on: NaN counts as 0 in bit operations, shifts and
    // decimal counts, and large values saturate.
    return FormulaMath::toInt64(value.d, nan);
}

bool truthy(const SNumber& value)
{
    // NaN compares unequal to 0.0 and so counts as true.
    return value.isFloat ? value.d != 0.0 : value.i != 0;
}

// Applies single operations to values. Operands carry their own kind, integer or float, and the
// mode decides how truth values and bit results are represented.
class CEvaluator
{
public:
    explicit CEvaluator(CFormula::EMode mode)
        : m_floatMode(mode == CFormula::kFloatMode)
    {}

    SNumber boolean(bool value) const
    {
        return m_floatMode ? SNumber::ofFloat(value ? 1.0 : 0.0) : SNumber::ofInt(value ? 1 : 0);
    }
    SNumber integer(int64_t value) const
    {
        // In float mode the integer becomes a double, which holds integers exactly only up to
        // 2^53.
        return m_floatMode ? SNumber::ofFloat(static_cast<double>(value)) : SNumber::ofInt(value);
    }

    SNumber unaryOp(CFormula::EOp op, const SNumber& a) const
    {
        switch (op) {
        case CFormula::kNeg:
            return a.isFloat ? SNumber::ofFloat(-a.d) : SNumber::ofInt(wrapSub(0, a.i));
        case CFormula::kPlus:
            return a;
        case CFormula::kBitNot:
            // Works on the truncated operand: ~5.7 is ~5 = -6.
            return integer(~truncated(a));
        case CFormula::kLogNot:
            return boolean(!truthy(a));
        case CFormula::kToBool:
            return boolean(truthy(a));
        default:
            return a;
        }
    }

    SNumber binaryOp(CFormula::EOp op, const SNumber& a, const SNumber& b) const
    {
        // Bit operations and shifts come first because they take integers even from float
        // operands: 6.9 & 3 is 6 & 3 = 2.
        switch (op) {
        case CFormula::kBitAnd:
            return integer(truncated(a) & truncated(b));
        case CFormula::kBitOr:
            return integer(truncated(a) | truncated(b));
        case CFormula::kBitXor:
            return integer(truncated(a) ^ truncated(b));
        case CFormula::kShl:
            return integer(shiftLeft(truncated(a), truncated(b)));
        case CFormula::kShr:
            return integer(shiftRight(truncated(a), truncated(b)));
        default:
            break;
        }
        // One float operand is enough to make the whole operation float. Division by zero then
        // gives an infinity or NaN and does not throw, unlike the integer cases below.
        if (a.isFloat || b.isFloat) {
            const double x = a.asDouble();
            const double y = b.asDouble();
            switch (op) {
            case CFormula::kAdd:
                return SNumber::ofFloat(x + y);
            case CFormula::kSub:
                return SNumber::ofFloat(x - y);
            case CFormula::kMul:
                return SNumber::ofFloat(x * y);
            case CFormula::kDiv:
                return SNumber::ofFloat(x / y);
            case CFormula::kMod:
                return SNumber::ofFloat(std::fmod(x, y));
            case CFormula::kPow:
                return SNumber::ofFloat(std::pow(x, y));
            case CFormula::kEq:
                return boolean(x == y);
            case CFormula::kNe:
                return boolean(x != y);
            case CFormula::kLt:
                return boolean(x < y);
            case CFormula::kGt:
                return boolean(x > y);
            case CFormula::kLe:
                return boolean(x <= y);
            case CFormula::kGe:
                return boolean(x >= y);
            default:
                return SNumber::ofFloat(0.0);
            }
        }
        const int64_t x = a.i;
        const int64_t y = b.i;
        switch (op) {
        case CFormula::kAdd:
            return SNumber::ofInt(wrapAdd(x, y));
        case CFormula::kSub:
            return SNumber::ofInt(wrapSub(x, y));
        case CFormula::kMul:
            return SNumber::ofInt(wrapMul(x, y));
        case CFormula::kDiv:
            if (y == 0)
                throw GENERIC_EXCEPTION("formula: integer division by zero");
            // The smallest integer divided by -1 does not fit and is undefined in C++, so it
            // returns the wrapped value, the smallest integer itself. Other quotients truncate
            // towards zero: -7 / 2 is -3.
            return SNumber::ofInt((x == std::numeric_limits<int64_t>::min() && y == -1) ? x : x / y);
        case CFormula::kMod:
            if (y == 0)
                throw GENERIC_EXCEPTION("formula: integer modulo by zero");
            // The remainder for -1 is 0 for every x, and answering directly avoids the same
            // overflow. Otherwise the sign follows the left operand: -7 % 2 is -1.
            return SNumber::ofInt((y == -1) ? 0 : x % y);
        case CFormula::kPow:
            return SNumber::ofInt(intPower(x, y));
        case CFormula::kEq:
            return boolean(x == y);
        case CFormula::kNe:
            return boolean(x != y);
        case CFormula::kLt:
            return boolean(x < y);
        case CFormula::kGt:
            return boolean(x > y);
        case CFormula::kLe:
            return boolean(x <= y);
        case CFormula::kGe:
            return boolean(x >= y);
        default:
            return SNumber::ofInt(0);
        }
    }

    SNumber call(uint8_t function, const SNumber& a) const
    {
        // Sign and rounding functions keep an integer an integer, so large values lose no digits.
        // The other functions leave this switch and continue in double.
        if (!a.isFloat) {
            switch (function) {
            case kSgn:
                return SNumber::ofInt(a.i > 0 ? 1 : (a.i < 0 ? -1 : 0));
            case kNegFn:
                return SNumber::ofInt(wrapSub(0, a.i));
            case kAbs:
                // The smallest integer has no positive counterpart and comes back unchanged.
                return SNumber::ofInt(a.i < 0 ? wrapSub(0, a.i) : a.i);
            case kTrunc:
            case kFloor:
            case kCeil:
            case kRound:
                return a;
            default:
                break;
            }
        }
        // Arguments outside a function's domain do not throw: SQRT(-1) gives NaN and LN(0)
        // negative infinity. evaluateInt later turns a NaN result into an exception.
        const double x = a.asDouble();
        switch (function) {
        case kSgn:
            return SNumber::ofFloat(x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0));
        case kNegFn:
            return SNumber::ofFloat(-x);
        case kAbs:
            return SNumber::ofFloat(std::fabs(x));
        case kAtan:
            return SNumber::ofFloat(std::atan(x));
        case kCos:
            return SNumber::ofFloat(std::cos(x));
        case kSin:
            return SNumber::ofFloat(std::sin(x));
        case kTan:
            return SNumber::ofFloat(std::tan(x));
        case kExp:
            return SNumber::ofFloat(std::exp(x));
        case kLn:
            return SNumber::ofFloat(std::log(x));
        case kLg:
            return SNumber::ofFloat(std::log10(x));
        case kSqrt:
            return SNumber::ofFloat(std::sqrt(x));
        case kTrunc:
            return SNumber::ofFloat(std::trunc(x));
        case kFloor:
            return SNumber::ofFloat(std::floor(x));
        case kCeil:
            return SNumber::ofFloat(std::ceil(x));
        case kRound:
            return SNumber::ofFloat(std::round(x));
        case kAsin:
            return SNumber::ofFloat(std::asin(x));
        case kAcos:
            return SNumber::ofFloat(std::acos(x));
        default:
            return SNumber::ofFloat(x);
        }
    }

    // ROUND(value, decimals)
    SNumber round2(const SNumber& value, const SNumber& decimals) const
    {
        int64_t places = truncated(decimals);
        // Keeps the power of ten moderate; a request for 50 decimals is treated as 20.
        places = places < -20 ? -20 : (places > 20 ? 20 : places);
        if (!value.isFloat && places >= 0)
            return value;
        const double scale = std::pow(10.0, static_cast<double>(places));
        // ROUND(3.14159, 2) scales to 314.159, rounds to 314 and gives 3.14. Negative places round
        // to tens or hundreds: ROUND(1234, -2) gives 1200, as a float even for an integer
        // argument.
        return SNumber::ofFloat(std::round(value.asDouble() * scale) / scale);
    }

private:
    bool m_floatMode;
};

}  // namespace

bool CFormula::compile(const std::string& text, EMode mode, const TVariableLookup& lookup, std::string& error)
{
    // Everything from an earlier compile goes first, so a failure leaves an empty program, which
    // evaluate refuses to run.
    m_program.clear();
    m_constants.clear();
    m_usedVariables.clear();
    m_mode = mode;
    m_maxStack = 0;
    if (text.size() > kMaxTextBytes) {
        error = "formula longer than " + std::to_string(kMaxTextBytes) + " bytes";
        return false;
    }
    std::vector<SToken> tokens;
    if (!CTokenizer(text).run(tokens, error))
        return false;
    // The parser writes straight into the members. Tokens view the text, but the finished program
    // holds just codes, indexes and numbers, so text and lookup are not needed after the return.
    CParser parser(tokens, mode, lookup, m_program, m_constants, m_usedVariables);
    if (!parser.run(error)) {
        m_program.clear();
        m_constants.clear();
        m_usedVariables.clear();
        return false;
    }
    m_maxStack = parser.maxStack();
    return true;
}

// Runs the program from its first instruction, with top as the count of values held. The stack is
// local and no member changes, so one compiled formula can be evaluated repeatedly with different
// variables.
SNumber CFormula::evaluate(const IFormulaVariables& variables) const
{
    if (m_program.empty())
        throw LOGICAL_ERROR_EXCEPTION("formula: not compiled");
    constexpr size_t kInlineStack = 32;
    std::array<SNumber, kInlineStack> inlineStack;
    std::vector<SNumber> heapStack;
    SNumber* stack = inlineStack.data();
    size_t capacity = kInlineStack;
    // Formulas that need at most 32 values run without a heap allocation; the depth found by the
    // parser sizes the vector for deeper ones.
    if (m_maxStack > kInlineStack) {
        heapStack.resize(m_maxStack);
        stack = heapStack.data();
        capacity = m_maxStack;
    }
    const CEvaluator evaluator(m_mode);
    size_t top = 0;  // number of values on the stack
    const size_t count = m_program.size();
    for (size_t pc = 0; pc < count; ++pc) {
        const SInstruction& in = m_program[pc];
        switch (in.op) {
        case kPushConst:
            // Pushes are the one way the stack grows, so this check keeps writes inside it should
            // the parser's depth count and the program disagree.
            if (top == capacity)
                throw LOGICAL_ERROR_EXCEPTION("formula: stack exceeded");
            stack[top++] = m_constants[static_cast<size_t>(in.argument)];
            break;
        case kPushVariable: {
            if (top == capacity)
                throw LOGICAL_ERROR_EXCEPTION("formula: stack exceeded");
            const SNumber value = variables.variable(in.argument);
            // Converted like the literals, so in float mode every operand that enters the stack is
            // a double.
            stack[top++] = (m_mode == kFloatMode) ? SNumber::ofFloat(value.asDouble()) : value;
            break;
        }
        case kNeg:
        case kPlus:
        case kBitNot:
        case kLogNot:
        case kToBool:
            stack[top - 1] = evaluator.unaryOp(in.op, stack[top - 1]);
            break;
        case kJumpIfZero:
            --top;
            // The loop adds 1 after each instruction, so jumps set pc to one before the target. A
            // target of 0 does not occur, as a condition is emitted in front of each jump.
            if (!truthy(stack[top]))
                pc = static_cast<size_t>(in.argument) - 1;
            break;
        case kJumpIfNonZero:
            --top;
            if (truthy(stack[top]))
                pc = static_cast<size_t>(in.argument) - 1;
            break;
        case kJump:
            pc = static_cast<size_t>(in.argument) - 1;
            break;
        case kCall1:
            stack[top - 1] = evaluator.call(in.function, stack[top - 1]);
            break;
        case kCall2:
            --top;
            // The decimals were pushed last and lie on top; the result overwrites the value below
            // them.
            stack[top - 1] = evaluator.round2(stack[top - 1], stack[top]);
            break;
        default:
            // Everything else takes two operands, with the right one on top. An instruction with a
            // different stack effect needs a case of its own, or it would pop a value too many
            // here.
            --top;
            stack[top - 1] = evaluator.binaryOp(in.op, stack[top - 1], stack[top]);
            break;
        }
    }
    // Each complete formula leaves exactly one value, at the bottom of the stack.
    SNumber result = stack[0];
    if (m_mode == kFloatMode && !result.isFloat)
        result = SNumber::ofFloat(static_cast<double>(result.i));
    return result;
}

int64_t CFormula::evaluateInt(const IFormulaVariables& variables) const
{
    const SNumber result = evaluate(variables);
    if (!result.isFloat)
        return result.i;
    bool nan = false;
    // A float result is truncated, not rounded: 2.9 gives 2. Infinity becomes the largest or
    // smallest integer, whereas NaN has no usable integer and throws.
    const int64_t value = FormulaMath::toInt64(result.d, nan);
    if (nan)
        throw GENERIC_EXCEPTION("formula: result is not a number");
    return value;
}

double CFormula::evaluateFloat(const IFormulaVariables& variables) const
{
    // Infinities and NaN are returned as they are, so callers that cannot use them must check.
    return evaluate(variables).asDouble();
}

}  // namespace GenApi_3_0::Detail
