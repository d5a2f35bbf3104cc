/*
 * Gives nodes whose value is computed: SwissKnives evaluate one formula over their variables and
 * store nothing, while converters pass the pValue node's value through FormulaFrom on a read and
 * the caller's value through FormulaTo on a write. Properties are first parsed into texts and
 * links, then resolve() links the nodes and compiles the formulas, which has to happen before a
 * value, access mode or range is asked for. The public accessors take the node map's lock, and
 * value reads and writes check access before evaluating. Integer SwissKnives truncate a fractional
 * result, whereas integer conversions round it. A converter's limits are not declared but derived
 * by sampling FormulaFrom over the pValue node's range.
 */
#include "GenApi/Src/FormulaNodes.h"

#include <cmath>
#include <limits>
#include <utility>

#include "GenApi/GCException.h"
#include "GenApi/Src/PropertyText.h"
#include "GenApi/Src/ValueText.h"

namespace GenApi_3_0::Detail {

namespace {

// Varying makes range() give up at once, Automatic accepts either direction, and Increasing or
// Decreasing must agree with the sampled direction.
const SWord<ESlope> kSlopes[] = {
    {"Increasing", Increasing}, {"Decreasing", Decreasing}, {"Varying", Varying}, {"Automatic", Automatic}};

// A computed result as an integer node gives it: truncated toward zero.
int64_t truncatedResult(const SNumber& value, const CNodeImpl& node)
{
    // An integer result bypasses double, so values above 2^53 keep all their bits. Only a floating
    // result is cut: 2.9 gives 2 and -2.9 gives -2.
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
    // Scaling by a fraction often lands just beside the integer meant: 0.29 * 100 is
    // 28.999999999999996 in double, which must become 29, where truncation would give 28.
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

bool CSwissKnifeBase::parseProperty(std::string_view tag, const pugi::xml_node& property)
{
    // The first taker wins: the scope is offered the tag before the node's own properties, and the
    // base class sees only what nobody else accepted.
    if (m_scope.parseProperty(*this, tag, property))
        return true;
    const CPropertyText text(property);
    if (tag == "Formula") {
        m_text = text.take();
        return true;
    }
    if (parseDisplay(*this, tag, property, m_representation, m_unit, m_notation, m_precision))
        return true;
    return CNodeImpl::parseProperty(tag, property);
}

// The scope resolves its variables before the formula is compiled against them. The empty list
// means that no extra name is allowed, unlike the converters' FROM and TO. Without a text the
// formula stays uncompiled and the node is marked defective.
void CSwissKnifeBase::resolve()
{
    CNodeImpl::resolve();
    m_scope.resolve(*this, m_mode);
    if (m_text.empty())
        markDefective("has no Formula");
    else
        m_scope.compile(*this, m_text, m_mode, {}, m_formula);
}

// The second list stays untouched because a SwissKnife writes to no other node.
void CSwissKnifeBase::collectValueLinks(std::vector<CNodeImpl*>& reading, std::vector<CNodeImpl*>&) const
{
    m_scope.collect(reading);
}

EAccessMode CSwissKnifeBase::ownAccessMode() const
{
    // The cheap test comes first; a trial evaluation is needed only when some variable is
    // unreadable. With "A ? B : 0" and B unreadable, A = 0 gives RO, while A = 1 reads B, throws
    // and gives NA.
    if (m_scope.readable(m_formula))
        return RO;
    // a variable cannot be read now: the node still can when the branches taken skip that one,
    // which only an evaluation tells
    try {
        evaluate(false);
        return RO;
    } catch (const GenICam::AccessException&) {
        // AccessException derives from GenericException, so this handler has to stay first;
        // otherwise an unreadable variable would be reported as RO.
        return NA;
    } catch (const GenICam::GenericException&) {
        // a value it cannot give (a zero divisor, a device that failed): the read reports that
        m_map.noteUncertain();
        return RO;
    }
}

SNumber CSwissKnifeBase::evaluate(bool ignoreCache) const
{
    return m_scope.evaluate(m_map, m_formula, ignoreCache);
}

// The value is dropped. Refusing the call is left to requireWritable(), as ownAccessMode() yields
// only RO or NA.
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
    // lowest() is the most negative double; min() would be the smallest positive one. The limits
    // are those of the type and are not derived from the formula.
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
    // In integer mode 7 / 2 is already 3, while 7 / 2.0 gives 3.5 and is cut to 3 here. A NaN
    // throws instead of passing as 0.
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

bool CConverterBase::parseProperty(std::string_view tag, const pugi::xml_node& property)
{
    if (m_scope.parseProperty(*this, tag, property))
        return true;
    const CPropertyText text(property);
    if (tag == "FormulaTo") {
        m_toText = text.take();
    } else if (tag == "FormulaFrom") {
        m_fromText = text.take();
    } else if (tag == "pValue") {
        m_value = SLink{text.take()};
    } else if (tag == "Slope") {
        if (!parseWord(text, kSlopes, m_slope))
            badProperty(tag, text);
    } else if (tag == "IsLinear") {
        // a hint for increments, which converters do not report
    } else if (!parseDisplay(*this, tag, property, m_representation, m_unit, m_notation, m_precision)) {
        // The other branches have consumed the tag and fall through to true; only here does the
        // base class decide.
        return CNodeImpl::parseProperty(tag, property);
    }
    return true;
}

// Either early return leaves both formulas uncompiled and the node marked defective. The pValue
// link is resolved as a number because from() and to() read and write it as a float or an integer.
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
    // FROM stands for the value written to this node and TO for the value read from pValue. With
    // FormulaTo "FROM*10" and FormulaFrom "TO/10", writing 5 stores 50, and reading 50 gives 5.
    m_scope.compile(*this, m_toText, m_mode, {"FROM"}, m_to);
    m_scope.compile(*this, m_fromText, m_mode, {"TO"}, m_from);
}

// The pValue node is in both lists, since it is read by from() and written by to(). Variables are
// only ever read, even when they take part in a write. The link has no node if it was not set or
// not resolved.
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
    // The kind follows the pValue node, not the converter's mode, so an integer register reaches
    // an integer formula without a detour through double.
    const SNumber raw = m_value.asFloat() != nullptr ? SNumber::ofFloat(readFloat(m_value, verify, ignoreCache))
                                                     : SNumber::ofInt(readInt(m_value, verify, ignoreCache));
    return m_scope.evaluate(m_map, m_from, ignoreCache, &raw);
}

void CConverterBase::to(const SNumber& value, bool verify)
{
    // The formula is evaluated before anything is written, so an exception from it, or a NaN meant
    // for an integer pValue, leaves the pValue node unwritten.
    const SNumber raw = m_scope.evaluate(m_map, m_to, false, &value);
    if (m_value.asFloat() != nullptr)
        writeFloat(m_value, raw.asDouble(), verify);
    else
        writeInt(m_value, roundedResult(raw, *this), verify);
}

EAccessMode CConverterBase::ownAccessMode() const
{
    // Both formulas must be readable even for a plain read: a variable used only by FormulaTo
    // makes the node NA. There is no trial evaluation as in the SwissKnives.
    if (!m_scope.readable(m_from) || !m_scope.readable(m_to))
        return NA;
    return linkAccess(m_value);
}

namespace {

// FormulaFrom is evaluated at this many steps across the pValue node's range, ends included, to see
// whether it rises or falls steadily.
constexpr int kRangeSteps = 16;

// The point step of kRangeSteps across [low, high], of low's kind; the ends exactly.
SNumber rangePoint(const SNumber& low, const SNumber& high, int step)
{
    // Interpolating the ends could round them; where long double is no wider than double,
    // INT64_MAX would become 2^63 and overflow the cast back.
    if (step == 0)
        return low;
    if (step == kRangeSteps)
        return high;
    const long double share = static_cast<long double>(step) / kRangeSteps;
    // A weighted sum avoids high - low, which can overflow when the range spans all doubles.
    if (low.isFloat)
        return SNumber::ofFloat(static_cast<double>(low.d * (1 - share) + high.d * share));
    // The cast precedes the subtraction because the difference of two int64_t can overflow. For 0
    // to 255, step 4 gives 63.75, cut to 63.
    const long double point = low.i + (static_cast<long double>(high.i) - low.i) * share;
    return SNumber::ofInt(static_cast<int64_t>(point));
}

}  // namespace

// Starts with the widest range, and every early return leaves it so; the outputs are narrowed only
// once all tests have passed. For "TO*-2" over 0 to 255 the images fall from 0 to -510, so the
// result is -510 to 0, provided FormulaTo undoes both ends.
void CConverterBase::range(double& minimum, double& maximum) const
{
    minimum = std::numeric_limits<double>::lowest();
    maximum = std::numeric_limits<double>::max();
    if (m_slope == Varying)
        return;
    SNumber low;
    SNumber high;
    {
        CNodeMap::CDepthGuard guard(m_map);
        if (m_value.asFloat() != nullptr) {
            low = SNumber::ofFloat(m_value.asFloat()->GetMin());
            high = SNumber::ofFloat(m_value.asFloat()->GetMax());
        } else if (m_value.asInteger() != nullptr) {
            low = SNumber::ofInt(m_value.asInteger()->GetMin());
            high = SNumber::ofInt(m_value.asInteger()->GetMax());
        } else {
            return;
        }
    }
    SNumber points[kRangeSteps + 1];
    double images[kRangeSteps + 1];
    int first = -1;
    int last = -1;
    try {
        for (int step = 0; step <= kRangeSteps; ++step) {
            points[step] = rangePoint(low, high, step);
            // Variables enter with their current values, so the range can change whenever they do.
            images[step] = m_scope.evaluate(m_map, m_from, false, &points[step]).asDouble();
            if (std::isnan(images[step]) && step != 0 && step != kRangeSteps)
                return;  // a hole inside: no steady slope
            // With holes inside already excluded, first is 0 or 1 and last is kRangeSteps or one
            // less; any other index means that end had no number.
            if (!std::isnan(images[step])) {
                first = first < 0 ? step : first;
                last = step;
            }
        }
    } catch (const GenICam::GenericException&) {
        return;
    }
    // a formula that ignores TO, or gives the same at both ends, says nothing about what can be written
    if (first < 0 || images[first] == images[last])
        return;
    const bool rising = images[last] > images[first];
    if ((m_slope == Increasing && !rising) || (m_slope == Decreasing && rising))
        return;  // the declared slope does not hold
    // Equal neighbours are allowed, so a formula that truncates and gives 0, 0, 1, 1 still counts
    // as rising.
    for (int step = first; step < last; ++step) {
        if (rising ? images[step + 1] < images[step] : images[step + 1] > images[step])
            return;
    }
    // An image is only a usable limit if writing it leads back to the pValue end it came from.
    // Ends without a number have no image to test.
    if ((first == 0 && !undoes(points[0], images[0])) || (last == kRangeSteps && !undoes(points[last], images[last])))
        return;
    // an end without a number is open on its side
    const double atLow = first == 0 ? images[0] : (rising ? minimum : maximum);
    const double atHigh = last == kRangeSteps ? images[last] : (rising ? maximum : minimum);
    // A falling formula swaps the ends: the pValue node's high end yields this node's minimum.
    minimum = rising ? atLow : atHigh;
    maximum = rising ? atHigh : atLow;
}

// Expects an image that is a number. In integer mode with "TO/4" and "FROM*4", an integer point 10
// gives 2 and comes back as 8; being off by 2 exceeds the tolerance of about 1, so the answer is
// false. A NaN coming back also fails the comparison.
bool CConverterBase::undoes(const SNumber& point, double image) const
{
    try {
        bool nan = false;
        const SNumber value = m_mode == CFormula::kIntegerMode ? SNumber::ofInt(FormulaMath::roundToInt64(image, nan))
                                                               : SNumber::ofFloat(image);
        const double back = m_scope.evaluate(m_map, m_to, false, &value).asDouble();
        const double at = point.asDouble();
        // an integer pValue takes the nearest integer of what FormulaTo gives
        const double tolerance = point.isFloat ? 1e-6 * std::max(1.0, std::fabs(at)) : 1.0 + 1e-9 * std::fabs(at);
        return std::fabs(back - at) <= tolerance;
    } catch (const GenICam::GenericException&) {
        return false;
    }
}

void CConverterBase::integerRange(int64_t& minimum, int64_t& maximum) const
{
    double low = 0.0;
    double high = 0.0;
    range(low, high);
    // the nearest integer of a fractional end lies outside the range half the time, where the
    // register cannot take its conversion; the range has no NaN ends
    bool nan = false;
    // Rounding inward turns 0.5 to 9.5 into 1 to 9. Open ends of plus or minus the largest double
    // saturate to the int64_t limits.
    minimum = FormulaMath::toInt64(std::ceil(low), nan);
    maximum = FormulaMath::toInt64(std::floor(high), nan);
}

void CConverterNode::SetValue(double Value, bool Verify)
{
    CNodeMap::CLock lock(m_map);
    requireWritable();
    // the range is not checked here: the pValue node checks its own when written with Verify, which
    // is what a lookup table or a formula that is not monotonic needs
    if (Verify && std::isnan(Value))
        throw INVALID_ARGUMENT_EXCEPTION("Node '%s': the value is not a number", nameOf(*this));
    to(SNumber::ofFloat(Value), Verify);
    // Reached only when the conversion and the pValue write did not throw.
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
    // Both ends are computed although one is returned, because a falling formula takes its minimum
    // from the high end. Nothing is kept between calls.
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
    // as the float converter's: the pValue node checks its range
    to(SNumber::ofInt(Value), Verify);
    written();
}

int64_t CIntConverterNode::GetValue(bool Verify, bool IgnoreCache)
{
    CNodeMap::CLock lock(m_map);
    requireReadable();
    // A fractional conversion such as 2.6 reads as 3, where an IntSwissKnife would give 2.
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
