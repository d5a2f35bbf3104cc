// The formula language: precedence, integer against float arithmetic, literals, functions,
// lazy branches, and outside text that must be refused or evaluated without undefined behaviour.
#include "GenApi/Src/Formula.h"

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "GenApi/GCException.h"

namespace GenApi_3_0::Detail {
namespace {

// Variables by name; reading one counts it, and a name in "poisoned" throws when read.
class CVariables final : public IFormulaVariables
{
public:
    CVariables(std::map<std::string, SNumber> values)
        : m_values(std::move(values))
    {
        // The map is sorted, so an index is the name's rank in key order: in the common set A is
        // 0, B is 1, E is 2 and POISON is 6.
        for (const auto& entry : m_values)
            m_names.push_back(entry.first);
    }

    // The returned function holds a bare pointer to this object, so it must not be called after
    // the object is gone.
    CFormula::TVariableLookup lookup() const
    {
        return [this](std::string_view name) {
            for (size_t k = 0; k < m_names.size(); ++k) {
                if (m_names[k] == name)
                    return static_cast<int>(k);
            }
            // Not a variable, which is not yet an error: PI gets -1 and still compiles as the
            // constant, while UNKNOWN gets -1 and is refused.
            return -1;
        };
    }

    SNumber variable(int index) const override
    {
        // A bad index, -1 included since it casts to a huge one, throws std::out_of_range. No test
        // here expects that type, so it shows up as a failure.
        const std::string& name = m_names.at(static_cast<size_t>(index));
        // Counted before the throw below, so even a refused read of POISON leaves a trace.
        ++m_reads[name];
        if (name == "POISON")
            throw GENERIC_EXCEPTION("read of a variable that must not be read");
        return m_values.at(name);
    }

    // A name that was never read has no entry, and at() would throw for it.
    int reads(const std::string& name) const { return m_reads.count(name) != 0 ? m_reads.at(name) : 0; }

private:
    std::map<std::string, SNumber> m_values;
    std::vector<std::string> m_names;
    mutable std::map<std::string, int> m_reads;
};

const CVariables& commonVariables()
{
    // One instance serves the whole process, so read counts add up across tests. A check that a
    // name was not read must run before anything reads it.
    static const CVariables variables({{"A", SNumber::ofInt(7)},
                                       {"B", SNumber::ofInt(2)},
                                       {"F", SNumber::ofFloat(2.5)},
                                       {"N", SNumber::ofInt(-8)},
                                       {"PIXELFORMAT", SNumber::ofInt(0x01100005)},
                                       {"POISON", SNumber::ofInt(0)},
                                       {"E", SNumber::ofInt(11)}});
    return variables;
}

// Compiles and evaluates in one go. A text that does not compile is recorded as a non-fatal
// failure and yields a default number, so the remaining rows of a table still run.
SNumber run(const std::string& text, CFormula::EMode mode, const CVariables& variables = commonVariables())
{
    CFormula formula;
    std::string error;
    if (!formula.compile(text, mode, variables.lookup(), error)) {
        ADD_FAILURE() << "'" << text << "' did not compile: " << error;
        return SNumber{};
    }
    return formula.evaluate(variables);
}

struct SIntCase
{
    const char* text;
    int64_t expected;
};

TEST(CFormulaTest, IntegerModeFollowsPrecedenceAndIntegerArithmetic)
{
    // Operands are chosen so that a wrong rule gives another number: 10 - 3 - 2 grouped to the
    // right would be 9, and 2 ** 3 ** 2 grouped to the left 64. PIXELFORMAT >> 16 is 0x0110, and
    // masking with 0xFF leaves 0x10, which is 16. N % 3 is -2 because the remainder takes the sign
    // of the dividend.
    const SIntCase cases[] = {
        {"1 + 2 * 3", 7},
        {"10 - 3 - 2", 5},  // a level groups to the left
        {"64 / 4 / 2 * 3", 24},
        {"(1 + 2) * 3", 9},
        {"A / B", 3},    // integer division truncates
        {"-A / B", -3},  // toward zero
        {"A % B", 1},
        {"N % 3", -2},
        {"2 ** 3 ** 2", 512},  // ** groups to the right
        {"-2 ** 2", -4},       // and binds tighter than unary minus
        {"2 ** -1", 0},
        {"1 << 4 | 1", 17},  // shift before bitwise or
        {"A & 3 = 3", 1},    // equality before &: A & (3 = 3)
        {"(A & 3) = 3", 1},
        {"A ^ B", 5},
        {"~0", -1},
        {"!A", 0},
        {"!0", 1},
        {"A > B && B > 1", 1},
        {"A < B || B = 2", 1},
        {"A <> 7", 0},
        {"A >= 7", 1},
        {"A <= 6", 0},
        {"A = 7 ? 10 : 20", 10},
        {"A = 8 ? 10 : B = 2 ? 30 : 40", 30},  // ?: groups to the right
        {"0xFF + 0x10", 271},
        {"0xFFFFFFFFFFFFFFFF", -1},  // hexadecimal literals are bit patterns
        {"((PIXELFORMAT >> 16) & 0xFF)", 16},
        {"PIXELFORMAT>>16&0xFF", 16},
        {"N >> 1", -4},  // arithmetic shift of signed values
        {"E", 11},       // a variable hides the constant E
        {"ABS(N)", 8},
        {"SGN(N)", -1},
        {"NEG(A)", -7},
        {"TRUNC(A)", 7},
    };
    for (const SIntCase& c : cases) {
        SCOPED_TRACE(c.text);
        const SNumber result = run(c.text, CFormula::kIntegerMode);
        // The kind matters as well as the value: a floating 7.0 would fail here.
        EXPECT_FALSE(result.isFloat);
        EXPECT_EQ(result.i, c.expected);
    }
}

struct SFloatCase
{
    const char* text;
    // Set per row, because some rows must turn floating in integer mode through an operand or a
    // function such as SQRT.
    CFormula::EMode mode;
    double expected;
};

TEST(CFormulaTest, FloatingValuesAndFloatModeComputeInDoubles)
{
    // A % 2.5 is 7 - 2 * 2.5 = 2. ROUND(2.5) gives 3, where rounding half to even would give 2. In
    // 7.9 & 3 truncation gives 7 & 3 = 3, while rounding to 8 would give 0.
    const SFloatCase cases[] = {
        {"A / B", CFormula::kFloatMode, 3.5},      // float mode divides exactly
        {"A / 2.0", CFormula::kIntegerMode, 3.5},  // a floating literal makes it floating
        {"F * 2", CFormula::kIntegerMode, 5.0},    // so does a floating variable
        {"1e3 / 8", CFormula::kFloatMode, 125.0},
        {".5 + 1.", CFormula::kFloatMode, 1.5},
        {"A % 2.5", CFormula::kFloatMode, 2.0},
        {"2 ** 0.5", CFormula::kFloatMode, std::sqrt(2.0)},
        {"SQRT(16)", CFormula::kIntegerMode, 4.0},
        {"ROUND(2.5)", CFormula::kFloatMode, 3.0},
        {"ROUND(1.23456, 2)", CFormula::kFloatMode, 1.23},
        {"FLOOR(-1.5)", CFormula::kFloatMode, -2.0},
        {"CEIL(1.2)", CFormula::kFloatMode, 2.0},
        {"TRUNC(-1.7)", CFormula::kFloatMode, -1.0},
        {"LN(EXP(2))", CFormula::kFloatMode, 2.0},
        {"LG(1000)", CFormula::kFloatMode, 3.0},
        {"SIN(0) + COS(0) + TAN(0)", CFormula::kFloatMode, 1.0},
        {"ASIN(1) * 2", CFormula::kFloatMode, 3.14159265358979323846},
        {"ACOS(1) + ATAN(0)", CFormula::kFloatMode, 0.0},
        {"PI", CFormula::kFloatMode, 3.14159265358979323846},
        {"7.9 & 3", CFormula::kFloatMode, 3.0},  // bitwise work on truncated values
        {"A > 6.5", CFormula::kFloatMode, 1.0},
        {"(FROM = 0) ? 0 : 1000000 / A", CFormula::kFloatMode, 1000000.0 / 7},
    };
    // FROM is 3, so the last row takes its dividing branch; the common set has no such name.
    const CVariables withFrom({{"A", SNumber::ofInt(7)},
                               {"B", SNumber::ofInt(2)},
                               {"F", SNumber::ofFloat(2.5)},
                               {"FROM", SNumber::ofInt(3)}});
    for (const SFloatCase& c : cases) {
        SCOPED_TRACE(c.text);
        const SNumber result = run(c.text, c.mode, withFrom);
        // Even a comparison yields a floating 1.0 in float mode.
        EXPECT_TRUE(result.isFloat);
        EXPECT_NEAR(result.asDouble(), c.expected, 1e-9);
    }
}

TEST(CFormulaTest, BranchesNotTakenReadNothing)
{
    const CVariables& variables = commonVariables();
    EXPECT_EQ(run("A = 7 ? 1 : POISON", CFormula::kIntegerMode, variables).i, 1);
    EXPECT_EQ(run("0 && POISON", CFormula::kIntegerMode, variables).i, 0);
    EXPECT_EQ(run("1 || POISON", CFormula::kIntegerMode, variables).i, 1);
    EXPECT_EQ(variables.reads("POISON"), 0);
    // The counterpart: a branch that is taken does read POISON. It has to follow the count check,
    // since it raises that count.
    EXPECT_THROW(run("A = 7 ? POISON : 1", CFormula::kIntegerMode, variables), GenICam::GenericException);
}

TEST(CFormulaTest, IntegerEdgesAreDefined)
{
    const CVariables variables(
        {{"MIN", SNumber::ofInt(std::numeric_limits<int64_t>::min())}, {"ZERO", SNumber::ofInt(0)}});
    // The plain C++ operations would be undefined for several of these rows. MIN / -1 is really
    // 2^63, one above the largest int64_t, and wraps back to MIN. Shift counts outside 0 to 63
    // push every bit out: a left shift leaves 0, a right shift of -1 leaves copies of the sign.
    const SIntCase cases[] = {
        {"MIN / -1", std::numeric_limits<int64_t>::min()},
        {"MIN % -1", 0},
        {"-MIN", std::numeric_limits<int64_t>::min()},
        {"0x7FFFFFFFFFFFFFFF + 1", std::numeric_limits<int64_t>::min()},  // wraps
        {"1 << 64", 0},
        {"1 << -1", 0},
        {"-1 >> 70", -1},
        {"3 ** 64", 0x7932278C797EBD01},  // 3^64 modulo 2^64
    };
    for (const SIntCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(run(c.text, CFormula::kIntegerMode, variables).i, c.expected);
    }
    EXPECT_THROW(run("1 / ZERO", CFormula::kIntegerMode, variables), GenICam::GenericException);
    EXPECT_THROW(run("1 % ZERO", CFormula::kIntegerMode, variables), GenICam::GenericException);
    // Float mode divides as doubles, so the same text gives infinity instead of an exception.
    EXPECT_TRUE(std::isinf(run("1 / ZERO", CFormula::kFloatMode, variables).d));

    CFormula nan;
    std::string error;
    // Compiling succeeds; the refusal comes only when the result, a NaN, has to become an integer.
    ASSERT_TRUE(nan.compile("SQRT(-1)", CFormula::kIntegerMode, variables.lookup(), error));
    EXPECT_THROW(nan.evaluateInt(variables), GenICam::GenericException);
    CFormula huge;
    // The product overflows a double to infinity, which still has a nearest integer limit, unlike
    // a NaN.
    ASSERT_TRUE(huge.compile("1e300 * 1e300", CFormula::kIntegerMode, variables.lookup(), error));
    EXPECT_EQ(huge.evaluateInt(variables), std::numeric_limits<int64_t>::max());  // saturates
}

TEST(CFormulaTest, BadTextIsRefusedWithAReason)
{
    const char* const cases[] = {
        "",   "1 +",  "(1 + 2", "1 + 2)", "UNKNOWN + 1", "FOO(1)", "ABS(1, 2)", "1 ? 2", "1 2",
        "0x", "0xG1", "12abc",  "1e999",  "A $ B",       "A == B", "ROUND(1,)", "?",     "()",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        CFormula formula;
        // Fresh for each row, so a message left by an earlier one cannot satisfy the check below.
        std::string error;
        EXPECT_FALSE(formula.compile(text, CFormula::kIntegerMode, commonVariables().lookup(), error));
        EXPECT_FALSE(error.empty());
        EXPECT_FALSE(formula.compiled());
    }
}

TEST(CFormulaTest, NestingAndLengthAreBounded)
{
    CFormula formula;
    std::string error;
    const std::string deep = std::string(200, '(') + "1" + std::string(200, ')');
    // The texts in this test hold no names, so they need no lookup.
    EXPECT_FALSE(formula.compile(deep, CFormula::kIntegerMode, nullptr, error));
    // Unary operators count as nesting too. Length is not the cause: the sum compiled below is far
    // longer than these 301 bytes.
    EXPECT_FALSE(formula.compile(std::string(300, '-') + "1", CFormula::kIntegerMode, nullptr, error));
    const std::string fine = std::string(100, '(') + "1" + std::string(100, ')');
    EXPECT_TRUE(formula.compile(fine, CFormula::kIntegerMode, nullptr, error)) << error;
    std::string longText = "1";
    // Stops at the first size above the limit, so the text is barely too long and has no nesting
    // at all.
    while (longText.size() <= CFormula::kMaxTextBytes)
        longText += "+1";
    EXPECT_FALSE(formula.compile(longText, CFormula::kIntegerMode, nullptr, error));

    // a long flat chain needs a deep value stack, which must not be overrun
    std::string wide;
    // Each level keeps its left 1 waiting while the inner part is computed, so 60 levels pile up
    // 60 operands. The depth stays under the 100 accepted above.
    for (int k = 0; k < 60; ++k)
        wide += "(1+";
    wide += "1";
    for (int k = 0; k < 60; ++k)
        wide += ")";
    std::string sum;
    for (int k = 0; k < 100; ++k)
        sum += (k == 0 ? "" : "+") + wide;
    ASSERT_TRUE(formula.compile(sum, CFormula::kIntegerMode, nullptr, error)) << error;
    // Each group is 60 ones plus the innermost 1, so 61, and 100 groups make 6100.
    EXPECT_EQ(formula.evaluateInt(commonVariables()), 6100);
}

TEST(CFormulaTest, RandomTextNeverCrashes)
{
    const std::string alphabet = "0123456789xXeE.+-*/%&|^~!=<>?:(), ABFNPI";
    // The fixed seed repeats the same texts on every run, so a failure can be reproduced.
    std::mt19937 random(1234);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // From 0 to 23 characters, so empty text is tried as well.
        const size_t length = random() % 24;
        for (size_t k = 0; k < length; ++k)
            text += alphabet[random() % alphabet.size()];
        for (CFormula::EMode mode : {CFormula::kIntegerMode, CFormula::kFloatMode}) {
            CFormula formula;
            std::string error;
            // Refusal is a normal outcome here; only texts that compile go on to be evaluated.
            if (!formula.compile(text, mode, commonVariables().lookup(), error))
                continue;
            try {
                // The value is not checked, only that evaluation returns or throws a
                // GenericException; another exception type would fail the test.
                formula.evaluate(commonVariables());
            } catch (const GenICam::GenericException&) {
                // division by zero, or POISON: both are reported, not undefined
            }
        }
    }
}

}  // namespace
}  // namespace GenApi_3_0::Detail
