// The GenICam formula language: compiled once into a small stack program, evaluated per read.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace GenApi_3_0::Detail {

// A number of a formula: integer or floating point.
struct SNumber
{
    bool isFloat = false;
    int64_t i = 0;
    double d = 0.0;

    static SNumber ofInt(int64_t value) { return SNumber{false, value, 0.0}; }
    static SNumber ofFloat(double value) { return SNumber{true, 0, value}; }
    double asDouble() const { return isFloat ? d : static_cast<double>(i); }
};

// Supplies the values of a formula's variables by the index compile() gave them. May throw.
class IFormulaVariables
{
public:
    virtual ~IFormulaVariables() = default;
    virtual SNumber variable(int index) const = 0;
};

// Operators ( ) + - * / % ** & | ^ ~ << >> = <> < > <= >= && || ! ?: with C's precedence (** binds
// tighter than the unary operators on its left and groups to the right), decimal, floating and
// hexadecimal literals, the constants E and PI and the functions SGN NEG ATAN COS SIN TAN ABS EXP
// LN LG SQRT TRUNC FLOOR CEIL ROUND (one argument, or two: value and decimals) ASIN ACOS.
//
// Integer mode (IntSwissKnife, IntConverter, addresses): integers stay 64-bit integers with
// wrapping arithmetic, "/" and "%" truncate and refuse a zero divisor; a floating literal, variable or
// function makes the operation floating. Float mode (SwissKnife, Converter): everything is a
// double; the bitwise operators and shifts work on the values truncated to 64-bit integers.
// Comparisons and logical operators give 1 or 0; && || and ?: evaluate only the side they need,
// so a variable in a branch not taken is never read.
//
// The text is outside input: its length and nesting are bounded, and no input makes evaluation
// undefined (shift counts, overflowing conversions and INT64_MIN / -1 all have defined results).
class CFormula
{
public:
    enum EMode
    {
        kIntegerMode,
        kFloatMode
    };

    static constexpr size_t kMaxTextBytes = 64 * 1024;
    static constexpr int kMaxNesting = 128;

    // Returns the variable index of a name, or -1 when the name is not a variable.
    using TVariableLookup = std::function<int(std::string_view name)>;

    // False with a reason when the text is not a formula; identifiers that are neither variables
    // nor E and PI are refused.
    bool compile(const std::string& text, EMode mode, const TVariableLookup& lookup, std::string& error);
    bool compiled() const { return !m_program.empty(); }

    // Throw GenICam::GenericException for a zero integer divisor, or (evaluateInt) a result that is
    // not a number; variables' exceptions pass through.
    SNumber evaluate(const IFormulaVariables& variables) const;
    int64_t evaluateInt(const IFormulaVariables& variables) const;
    double evaluateFloat(const IFormulaVariables& variables) const;

    // The variable indexes the formula uses, each once.
    const std::vector<int>& usedVariables() const { return m_usedVariables; }

    enum EOp : uint8_t
    {
        kPushConst,
        kPushVariable,
        kNeg,
        kPlus,
        kBitNot,
        kLogNot,
        kAdd,
        kSub,
        kMul,
        kDiv,
        kMod,
        kPow,
        kShl,
        kShr,
        kBitAnd,
        kBitOr,
        kBitXor,
        kEq,
        kNe,
        kLt,
        kGt,
        kLe,
        kGe,
        kToBool,
        kJumpIfZero,     // pops the condition
        kJumpIfNonZero,  // pops the condition
        kJump,
        kCall1,
        kCall2
    };

    struct SInstruction
    {
        EOp op;
        uint8_t function;  // for kCall1 and kCall2
        int32_t argument;  // constant index, variable index or jump target
    };

private:
    EMode m_mode = kIntegerMode;
    std::vector<SInstruction> m_program;
    std::vector<SNumber> m_constants;
    std::vector<int> m_usedVariables;
    size_t m_maxStack = 0;
};

namespace FormulaMath {
// Saturating truncation toward zero; NaN gives 0 and sets notANumber.
int64_t toInt64(double value, bool& notANumber);
// Nearest integer, saturating; NaN gives 0 and sets notANumber.
int64_t roundToInt64(double value, bool& notANumber);
}  // namespace FormulaMath

}  // namespace GenApi_3_0::Detail
