#include "GenApi/Src/FormulaNodes.h"

#include <cmath>
#include <limits>
#include <utility>

#include "GenApi/GCException.h"
#include "GenApi/Src/PropertyText.h"
#include "GenApi/Src/ValueText.h"

namespace GenApi_3_0::Detail {

namespace {

const SWord<ESlope> kSlopes[] = {
    {"Increasing", Increasing}, {"Decreasing", Decreasing}, {"Varying", Varying}, {"Automatic", Automatic}};

// A computed result as an integer node gives it: truncated toward zero.
int64_t truncatedResult(const SNumber& value, const CNodeImpl& node)
{
    if (!value.isFloat)
        return value.i;
    bool nan = false;
    const int64_t result = FormulaMath::toInt64(value.d, nan);
    if (nan)
        throw GENERIC_EXCEPTION("Node '%s': the formula gives a value that is not a number", nameOf(node));
    return result;
}

// A converted value as an integer: the nearest one.
int64_t roundedResult(const SNumber& value, const CNodeImpl& node)
{
    if (!value.isFloat)
        return value.i;
    bool nan = false;
    const int64_t result = FormulaMath::roundToInt64(value.d, nan);
    if (nan)
        throw GENERIC_EXCEPTION("Node '%s': the conversion gives a value that is not a number", nameOf(node));
    return result;
}

}  // namespace

// --- SwissKnife, IntSwissKnife

bool CSwissKnifeBase::parseProperty(const std::string& tag, const pugi::xml_node& property)
{
    if (m_scope.parseProperty(*this, tag, property))
        return true;
    const std::string text = propertyText(property);
    if (tag == "Formula") {
        m_text = text;
        return true;
    }
    if (parseDisplay(*this, tag, text, m_representation, m_unit, m_notation, m_precision))
        return true;
    return CNodeImpl::parseProperty(tag, property);
}

void CSwissKnifeBase::resolve()
{
    CNodeImpl::resolve();
    m_scope.resolve(*this, m_mode);
    if (m_text.empty())
        markDefective("has no Formula");
    else
        m_scope.compile(*this, m_text, m_mode, {}, m_formula);
}

void CSwissKnifeBase::collectValueLinks(std::vector<CNodeImpl*>& reading, std::vector<CNodeImpl*>&) const
{
    m_scope.collect(reading);
}

EAccessMode CSwissKnifeBase::ownAccessMode() const
{
    if (m_scope.readable(m_formula))
        return RO;
    // a variable cannot be read now: the node still can when the branches taken skip that one,
    // which only an evaluation tells
    try {
        evaluate(false);
        return RO;
    } catch (const GenICam::AccessException&) {
        return NA;
    } catch (const GenICam::GenericException&) {
        return RO;  // a value it cannot give (a zero divisor): the read reports that
    }
}

SNumber CSwissKnifeBase::evaluate(bool ignoreCache) const
{
    return m_scope.evaluate(m_map, m_formula, ignoreCache);
}

void CSwissKnifeNode::SetValue(double, bool)
{
    CNodeMap::CLock lock(m_map);
    requireWritable();
}

double CSwissKnifeNode::GetValue(bool, bool IgnoreCache)
{
    CNodeMap::CLock lock(m_map);
    requireReadable();
    return evaluate(IgnoreCache).asDouble();
}

double CSwissKnifeNode::GetMin()
{
    CNodeMap::CLock lock(m_map);
    return std::numeric_limits<double>::lowest();
}
double CSwissKnifeNode::GetMax()
{
    CNodeMap::CLock lock(m_map);
    return std::numeric_limits<double>::max();
}

gcstring CSwissKnifeNode::ToString(bool Verify, bool IgnoreCache)
{
    return floatToString(*this, m_notation, m_precision, Verify, IgnoreCache);
}

void CIntSwissKnifeNode::SetValue(int64_t, bool)
{
    CNodeMap::CLock lock(m_map);
    requireWritable();
}

int64_t CIntSwissKnifeNode::GetValue(bool, bool IgnoreCache)
{
    CNodeMap::CLock lock(m_map);
    requireReadable();
    return truncatedResult(evaluate(IgnoreCache), *this);
}

int64_t CIntSwissKnifeNode::GetMin()
{
    CNodeMap::CLock lock(m_map);
    return std::numeric_limits<int64_t>::min();
}
int64_t CIntSwissKnifeNode::GetMax()
{
    CNodeMap::CLock lock(m_map);
    return std::numeric_limits<int64_t>::max();
}

gcstring CIntSwissKnifeNode::ToString(bool Verify, bool IgnoreCache)
{
    return integerToString(*this, m_representation, Verify, IgnoreCache);
}

// --- Converter, IntConverter

bool CConverterBase::parseProperty(const std::string& tag, const pugi::xml_node& property)
{
    if (m_scope.parseProperty(*this, tag, property))
        return true;
    const std::string text = propertyText(property);
    if (tag == "FormulaTo") {
        m_toText = text;
    } else if (tag == "FormulaFrom") {
        m_fromText = text;
    } else if (tag == "pValue") {
        m_value = SLink{text};
    } else if (tag == "Slope") {
        if (!parseWord(text, kSlopes, m_slope))
            badProperty(tag, text);
    } else if (tag == "IsLinear") {
        // a hint for increments, which converters do not report
    } else if (!parseDisplay(*this, tag, text, m_representation, m_unit, m_notation, m_precision)) {
        return CNodeImpl::parseProperty(tag, property);
    }
    return true;
}

void CConverterBase::resolve()
{
    CNodeImpl::resolve();
    m_scope.resolve(*this, m_mode);
    if (!m_value.isSet()) {
        markDefective("has no pValue");
        return;
    }
    resolveLink(m_value, ELinkNeed::kNumber);
    if (m_toText.empty() || m_fromText.empty()) {
        markDefective("needs both FormulaTo and FormulaFrom");
        return;
    }
    m_scope.compile(*this, m_toText, m_mode, {"FROM"}, m_to);
    m_scope.compile(*this, m_fromText, m_mode, {"TO"}, m_from);
}

void CConverterBase::collectValueLinks(std::vector<CNodeImpl*>& reading, std::vector<CNodeImpl*>& writing) const
{
    m_scope.collect(reading);
    if (m_value.node != nullptr) {
        reading.push_back(m_value.node);
        writing.push_back(m_value.node);
    }
}

SNumber CConverterBase::from(bool verify, bool ignoreCache) const
{
    const SNumber raw = m_value.asFloat != nullptr ? SNumber::ofFloat(readFloat(m_value, verify, ignoreCache))
                                                   : SNumber::ofInt(readInt(m_value, verify, ignoreCache));
    return m_scope.evaluate(m_map, m_from, ignoreCache, &raw);
}

void CConverterBase::to(const SNumber& value, bool verify)
{
    const SNumber raw = m_scope.evaluate(m_map, m_to, false, &value);
    if (m_value.asFloat != nullptr)
        writeFloat(m_value, raw.asDouble(), verify);
    else
        writeInt(m_value, roundedResult(raw, *this), verify);
}

EAccessMode CConverterBase::ownAccessMode() const
{
    if (!m_scope.readable(m_from) || !m_scope.readable(m_to))
        return NA;
    return linkAccess(m_value);
}

void CConverterBase::range(double& minimum, double& maximum) const
{
    SNumber low;
    SNumber high;
    {
        CNodeMap::CDepthGuard guard(m_map);
        if (m_value.asFloat != nullptr) {
            low = SNumber::ofFloat(m_value.asFloat->GetMin());
            high = SNumber::ofFloat(m_value.asFloat->GetMax());
        } else if (m_value.asInteger != nullptr) {
            low = SNumber::ofInt(m_value.asInteger->GetMin());
            high = SNumber::ofInt(m_value.asInteger->GetMax());
        } else {
            minimum = std::numeric_limits<double>::lowest();
            maximum = std::numeric_limits<double>::max();
            return;
        }
    }
    double a = m_scope.evaluate(m_map, m_from, false, &low).asDouble();
    double b = m_scope.evaluate(m_map, m_from, false, &high).asDouble();
    if (std::isnan(a))
        a = std::numeric_limits<double>::lowest();
    if (std::isnan(b))
        b = std::numeric_limits<double>::max();
    if (m_slope == Decreasing || (m_slope != Increasing && a > b))
        std::swap(a, b);
    minimum = a;
    maximum = b;
}

void CConverterBase::integerRange(int64_t& minimum, int64_t& maximum) const
{
    double low = 0.0;
    double high = 0.0;
    range(low, high);
    // the nearest integer of a fractional end lies outside the range half the time, where the
    // register cannot take its conversion; the range has no NaN ends
    bool nan = false;
    minimum = FormulaMath::toInt64(std::ceil(low), nan);
    maximum = FormulaMath::toInt64(std::floor(high), nan);
}

void CConverterNode::SetValue(double Value, bool Verify)
{
    CNodeMap::CLock lock(m_map);
    requireWritable();
    if (Verify) {
        if (std::isnan(Value))
            throw INVALID_ARGUMENT_EXCEPTION("Node '%s': the value is not a number", nameOf(*this));
        double minimum = 0.0;
        double maximum = 0.0;
        range(minimum, maximum);
        if (Value < minimum || Value > maximum)
            throw OUT_OF_RANGE_EXCEPTION("Node '%s': value %g is outside %g .. %g", nameOf(*this), Value, minimum,
                                         maximum);
    }
    to(SNumber::ofFloat(Value), Verify);
    written();
}

double CConverterNode::GetValue(bool Verify, bool IgnoreCache)
{
    CNodeMap::CLock lock(m_map);
    requireReadable();
    return from(Verify, IgnoreCache).asDouble();
}

double CConverterNode::GetMin()
{
    CNodeMap::CLock lock(m_map);
    double minimum = 0.0;
    double maximum = 0.0;
    range(minimum, maximum);
    return minimum;
}

double CConverterNode::GetMax()
{
    CNodeMap::CLock lock(m_map);
    double minimum = 0.0;
    double maximum = 0.0;
    range(minimum, maximum);
    return maximum;
}

gcstring CConverterNode::ToString(bool Verify, bool IgnoreCache)
{
    return floatToString(*this, m_notation, m_precision, Verify, IgnoreCache);
}

void CConverterNode::FromString(const gcstring& ValueStr, bool Verify)
{
    floatFromString(*this, ValueStr, Verify);
}

void CIntConverterNode::SetValue(int64_t Value, bool Verify)
{
    CNodeMap::CLock lock(m_map);
    requireWritable();
    if (Verify) {
        int64_t minimum = 0;
        int64_t maximum = 0;
        integerRange(minimum, maximum);
        if (Value < minimum || Value > maximum)
            throw OUT_OF_RANGE_EXCEPTION("Node '%s': value %lld is outside %lld .. %lld", nameOf(*this),
                                         static_cast<long long>(Value), static_cast<long long>(minimum),
                                         static_cast<long long>(maximum));
    }
    to(SNumber::ofInt(Value), Verify);
    written();
}

int64_t CIntConverterNode::GetValue(bool Verify, bool IgnoreCache)
{
    CNodeMap::CLock lock(m_map);
    requireReadable();
    return roundedResult(from(Verify, IgnoreCache), *this);
}

int64_t CIntConverterNode::GetMin()
{
    CNodeMap::CLock lock(m_map);
    int64_t minimum = 0;
    int64_t maximum = 0;
    integerRange(minimum, maximum);
    return minimum;
}

int64_t CIntConverterNode::GetMax()
{
    CNodeMap::CLock lock(m_map);
    int64_t minimum = 0;
    int64_t maximum = 0;
    integerRange(minimum, maximum);
    return maximum;
}

gcstring CIntConverterNode::ToString(bool Verify, bool IgnoreCache)
{
    return integerToString(*this, m_representation, Verify, IgnoreCache);
}

void CIntConverterNode::FromString(const gcstring& ValueStr, bool Verify)
{
    integerFromString(*this, ValueStr, Verify);
}

}  // namespace GenApi_3_0::Detail
