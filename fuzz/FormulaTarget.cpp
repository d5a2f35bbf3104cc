// Fuzz target: a formula compiled in the mode the first byte picks, then evaluated every way over
// variables whose values sit at the edges of both number kinds.
#include "fuzz/FuzzTargets.h"

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "GenApi/GCException.h"
#include "GenApi/Src/Formula.h"
#include "fuzz/FuzzInput.h"

namespace Dadad::Fuzz {
namespace {

using GenApi_3_0::Detail::CFormula;
using GenApi_3_0::Detail::SNumber;

// The variables a formula may name: VAR0 .. VAR7 take the edge values below in turn.
constexpr const char* kVariableNames[] = {"VAR0", "VAR1", "VAR2", "VAR3", "VAR4", "VAR5", "VAR6", "VAR7"};

class CEdgeVariables final : public GenApi_3_0::Detail::IFormulaVariables
{
public:
    SNumber variable(int index) const override
    {
        switch (index) {
        case 0:
            return SNumber::ofInt(0);
        case 1:
            return SNumber::ofInt(-1);
        case 2:
            return SNumber::ofInt(std::numeric_limits<int64_t>::min());
        case 3:
            return SNumber::ofInt(std::numeric_limits<int64_t>::max());
        case 4:
            return SNumber::ofFloat(std::numeric_limits<double>::quiet_NaN());
        case 5:
            return SNumber::ofFloat(std::numeric_limits<double>::infinity());
        case 6:
            return SNumber::ofFloat(-1e300);
        default:
            return SNumber::ofInt(64);
        }
    }
};

int lookup(std::string_view name)
{
    for (int i = 0; i < static_cast<int>(sizeof(kVariableNames) / sizeof(kVariableNames[0])); ++i)
        if (name == kVariableNames[i])
            return i;
    return -1;
}

}  // namespace

int formula(const uint8_t* data, size_t size)
{
    CFuzzInput input(data, size);
    const CFormula::EMode mode = (input.u8() & 1) != 0 ? CFormula::kFloatMode : CFormula::kIntegerMode;
    CFormula formula;
    std::string error;
    if (!formula.compile(input.restText(), mode, lookup, error))
        return 0;
    const CEdgeVariables variables;
    for (int way = 0; way < 3; ++way) {
        try {
            if (way == 0)
                formula.evaluate(variables);
            else if (way == 1)
                formula.evaluateInt(variables);
            else
                formula.evaluateFloat(variables);
        } catch (const GenICam::GenericException&) {
        }
    }
    return 0;
}

}  // namespace Dadad::Fuzz
