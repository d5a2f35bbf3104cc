// The computed nodes: SwissKnife and IntSwissKnife (read-only formulas) and Converter and
// IntConverter (a formula each way between their value and the node named by pValue).
#pragma once

#include <string_view>

#include "GenApi/Src/FormulaScope.h"
#include "GenApi/Src/Node.h"
#include "GenApi/Src/ValueText.h"

namespace GenApi_3_0::Detail {

// Shared by the float and the integer kinds: formula, scope and the display properties.
class CSwissKnifeBase : public CNodeImpl, protected virtual CNumberDisplay
{
public:
    CSwissKnifeBase(CNodeMap& map, std::string name, ENameSpace nameSpace, CFormula::EMode mode)
        : CNodeImpl(map, std::move(name), nameSpace)
        , m_mode(mode)
    {}

    bool parseProperty(std::string_view tag, const pugi::xml_node& property) override;
    void resolve() override;
    void collectValueLinks(std::vector<CNodeImpl*>& reading, std::vector<CNodeImpl*>& writing) const override;

protected:
    SNumber evaluate(bool ignoreCache) const;

private:
    EAccessMode ownAccessMode() const override;

    CFormula::EMode m_mode;
    CFormulaScope m_scope;
    std::string m_text;
    CFormula m_formula;
};

class CSwissKnifeNode final : public CSwissKnifeBase, public CFloatDisplay
{
public:
    CSwissKnifeNode(CNodeMap& map, std::string name, ENameSpace nameSpace)
        : CSwissKnifeBase(map, std::move(name), nameSpace, CFormula::kFloatMode)
    {}

    EInterfaceType GetPrincipalInterfaceType() const override { return intfIFloat; }
    void SetValue(double Value, bool Verify = true) override;
    double GetValue(bool Verify = false, bool IgnoreCache = false) override;
    double GetMin() override;
    double GetMax() override;
    gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
};

class CIntSwissKnifeNode final : public CSwissKnifeBase, public CIntegerDisplay
{
public:
    CIntSwissKnifeNode(CNodeMap& map, std::string name, ENameSpace nameSpace)
        : CSwissKnifeBase(map, std::move(name), nameSpace, CFormula::kIntegerMode)
    {}

    EInterfaceType GetPrincipalInterfaceType() const override { return intfIInteger; }
    void SetValue(int64_t Value, bool Verify = true) override;
    int64_t GetValue(bool Verify = false, bool IgnoreCache = false) override;
    int64_t GetMin() override;
    int64_t GetMax() override;
    gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
};

// FormulaTo computes the pValue node's value from FROM, the value written; FormulaFrom computes the
// converter's value from TO, the pValue node's value. A write with Verify leaves the range check to
// the pValue node. The range is FormulaFrom's images of the pValue node's range when they rise or
// fall steadily (as a declared Slope says, or either way without one) and FormulaTo gives both ends
// back; otherwise, and always for Slope Varying, the type's whole range.
class CConverterBase : public CNodeImpl, protected virtual CNumberDisplay
{
public:
    CConverterBase(CNodeMap& map, std::string name, ENameSpace nameSpace, CFormula::EMode mode)
        : CNodeImpl(map, std::move(name), nameSpace)
        , m_mode(mode)
    {}

    bool parseProperty(std::string_view tag, const pugi::xml_node& property) override;
    void resolve() override;
    void collectValueLinks(std::vector<CNodeImpl*>& reading, std::vector<CNodeImpl*>& writing) const override;

protected:
    SNumber from(bool verify, bool ignoreCache) const;
    // Writes the pValue node's value computed from value.
    void to(const SNumber& value, bool verify);
    // The converter's range as doubles; an end where FormulaFrom gives no number is open.
    void range(double& minimum, double& maximum) const;
    // Whether FormulaTo takes image back to point, as the pValue node would hold it.
    bool undoes(const SNumber& point, double image) const;
    // The integer converter's range: the integers inside range(), so that both ends can be written
    // and read back.
    void integerRange(int64_t& minimum, int64_t& maximum) const;

private:
    // the read needs FormulaFrom's variables and the write FormulaTo's, its range check both
    EAccessMode ownAccessMode() const override;

    CFormula::EMode m_mode;
    CFormulaScope m_scope;
    std::string m_toText;
    std::string m_fromText;
    CFormula m_to;
    CFormula m_from;
    SLink m_value;
    ESlope m_slope = Automatic;
};

class CConverterNode final : public CConverterBase, public CFloatDisplay
{
public:
    CConverterNode(CNodeMap& map, std::string name, ENameSpace nameSpace)
        : CConverterBase(map, std::move(name), nameSpace, CFormula::kFloatMode)
    {}

    EInterfaceType GetPrincipalInterfaceType() const override { return intfIFloat; }
    void SetValue(double Value, bool Verify = true) override;
    double GetValue(bool Verify = false, bool IgnoreCache = false) override;
    double GetMin() override;
    double GetMax() override;
    gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
    void FromString(const gcstring& ValueStr, bool Verify = true) override;
};

class CIntConverterNode final : public CConverterBase, public CIntegerDisplay
{
public:
    CIntConverterNode(CNodeMap& map, std::string name, ENameSpace nameSpace)
        : CConverterBase(map, std::move(name), nameSpace, CFormula::kIntegerMode)
    {}

    EInterfaceType GetPrincipalInterfaceType() const override { return intfIInteger; }
    void SetValue(int64_t Value, bool Verify = true) override;
    int64_t GetValue(bool Verify = false, bool IgnoreCache = false) override;
    int64_t GetMin() override;
    int64_t GetMax() override;
    gcstring ToString(bool Verify = false, bool IgnoreCache = false) override;
    void FromString(const gcstring& ValueStr, bool Verify = true) override;
};

}  // namespace GenApi_3_0::Detail
