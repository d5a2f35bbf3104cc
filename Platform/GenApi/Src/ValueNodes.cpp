/*
 * Implements the nodes that hold one value or pass it on to another node, from parsing their
 * properties to checked reads and writes. Parsing stores constants and link names, resolve() turns
 * names into nodes and marks unusable descriptions defective, and only then do the value methods
 * work. A write takes the map's lock, checks access, stores through the source or link and calls
 * written() last, so a write that throws never reaches it. Limits are looked up at each call,
 * because they may come from other nodes whose values change.
 */
#include "GenApi/Src/ValueNodes.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "GenApi/Src/PropertyText.h"
#include "GenApi/Src/ValueText.h"

namespace GenApi_3_0::Detail {

namespace {

// Returns true for a bad word as well: the tag was recognised, so no other parser should see it,
// and the node is marked defective instead.
bool parseRepresentation(CNodeImpl& node, std::string_view tag, const pugi::xml_node& property,
                         ERepresentation& representation)
{
    if (tag != "Representation")
        return false;
    if (!parseWord(propertyText(property), kRepresentations, representation))
        node.markDefective("property Representation has a bad value");
    return true;
}

}  // namespace

// --- Integer and Float

template <typename T, class TInterface, class TNode>
bool TNumberNode<T, TInterface, TNode>::parseNumberProperty(std::string_view tag, const pugi::xml_node& property)
{
    // Each parser takes only its own tags and the chain stops at the first that does. The template
    // is defined in this source file, where both callers are, so a node kind in another source
    // file could not instantiate it.
    if (m_source.parseProperty(*this, tag, property) || m_min.parseProperty(*this, tag, property, "Min", "pMin") ||
        m_max.parseProperty(*this, tag, property, "Max", "pMax") ||
        m_inc.parseProperty(*this, tag, property, "Inc", "pInc") ||
        parseRepresentation(*this, tag, property, m_representation))
        return true;
    if (tag == "Unit") {
        m_unit = propertyText(property);
        return true;
    }
    return false;
}

// --- Integer

bool CIntegerNode::parseProperty(std::string_view tag, const pugi::xml_node& property)
{
    if (parseNumberProperty(tag, property))
        return true;
    return CNodeImpl::parseProperty(tag, property);
}

// An explicit Min or pMin wins, then the minimum of the integer node behind pValue, then the
// lowest int64_t. A source selected by pIndex has no single node to ask and gets the type's
// extreme.
int64_t CIntegerNode::GetMin()
{
    CNodeMap::CLock lock(m_map);
    int64_t minimum = std::numeric_limits<int64_t>::min();
    if (m_min.isSet()) {
        // The result is ignored on purpose: value() leaves its argument alone when pMin cannot be
        // read, so the extreme set above is returned. The pValue node is not asked in that case.
        m_min.value(minimum);
        return minimum;
    }
    const SLink* link = m_source.valueLink();
    if (link != nullptr && link->asInteger() != nullptr) {
        // The target may itself forward to a further node, so the guard is held for the whole
        // nested call.
        CNodeMap::CDepthGuard guard(m_map);
        return link->asInteger()->GetMin();
    }
    return minimum;
}

int64_t CIntegerNode::GetMax()
{
    CNodeMap::CLock lock(m_map);
    int64_t maximum = std::numeric_limits<int64_t>::max();
    if (m_max.isSet()) {
        // As in GetMin, an unreadable pMax leaves the largest int64_t in place.
        m_max.value(maximum);
        return maximum;
    }
    const SLink* link = m_source.valueLink();
    if (link != nullptr && link->asInteger() != nullptr) {
        CNodeMap::CDepthGuard guard(m_map);
        return link->asInteger()->GetMax();
    }
    return maximum;
}

int64_t CIntegerNode::GetInc()
{
    CNodeMap::CLock lock(m_map);
    int64_t increment = 1;
    if (m_inc.isSet()) {
        // An unreadable pInc leaves 1, which verify() treats as no restriction.
        m_inc.value(increment);
        return increment;
    }
    const SLink* link = m_source.valueLink();
    if (link != nullptr && link->asInteger() != nullptr) {
        CNodeMap::CDepthGuard guard(m_map);
        return link->asInteger()->GetInc();
    }
    return increment;
}

// Called by SetValue before the write and by GetValue after the read, both with the map's lock
// held and only when Verify is set. Minimum and maximum are checked first because the step check
// counts from the minimum and needs value not to be below it.
void CIntegerNode::verify(int64_t value)
{
    const int64_t minimum = GetMin();
    const int64_t maximum = GetMax();
    if (value < minimum)
        throw OUT_OF_RANGE_EXCEPTION("Node '%s': value %lld is below the minimum %lld", nameOf(*this),
                                     static_cast<long long>(value), static_cast<long long>(minimum));
    if (value > maximum)
        throw OUT_OF_RANGE_EXCEPTION("Node '%s': value %lld is above the maximum %lld", nameOf(*this),
                                     static_cast<long long>(value), static_cast<long long>(maximum));
    // The distance is taken in unsigned arithmetic since it can exceed int64_t, as from the lowest
    // to the highest value. With minimum -5 and increment 4, value 3 is 8 away and passes; value 4
    // is 9 away, leaves 1 and throws.
    const int64_t increment = GetInc();
    // an increment of 0 or less (a register reading 0, say) cannot be stepped on: nothing to check
    if (increment > 1 && (static_cast<uint64_t>(value) - static_cast<uint64_t>(minimum)) % uint64_t(increment) != 0)
        throw OUT_OF_RANGE_EXCEPTION("Node '%s': value %lld is not the minimum %lld plus a multiple of %lld",
                                     nameOf(*this), static_cast<long long>(value), static_cast<long long>(minimum),
                                     static_cast<long long>(increment));
}

gcstring CIntegerNode::ToString(bool Verify, bool IgnoreCache)
{
    return integerToString(*this, m_representation, Verify, IgnoreCache);
}

void CIntegerNode::FromString(const gcstring& ValueStr, bool Verify)
{
    integerFromString(*this, ValueStr, Verify);
}

// --- Float

bool CFloatNode::parseProperty(std::string_view tag, const pugi::xml_node& property)
{
    if (parseNumberProperty(tag, property))
        return true;
    // Reached only for tags the shared number parser refused; those not matched below go on to the
    // base class.
    const CPropertyText text(property);
    if (tag == "DisplayNotation") {
        if (!parseWord(text, kNotations, m_notation))
            badProperty(tag, text);
    } else if (tag == "DisplayPrecision") {
        if (!parseInt64(text, m_precision))
            badProperty(tag, text);
    } else {
        return CNodeImpl::parseProperty(tag, property);
    }
    return true;
}

double CFloatNode::GetMin()
{
    CNodeMap::CLock lock(m_map);
    double minimum = std::numeric_limits<double>::lowest();
    if (m_min.isSet()) {
        m_min.value(minimum);
        return minimum;
    }
    const SLink* link = m_source.valueLink();
    // Taken before the link is tested, so that it covers both the float and the integer branch.
    CNodeMap::CDepthGuard guard(m_map);
    if (link != nullptr && link->asFloat() != nullptr)
        return link->asFloat()->GetMin();
    // A float node may sit on an integer node; its limit is then converted to double, which rounds
    // beyond 53 significant bits.
    if (link != nullptr && link->asInteger() != nullptr)
        return static_cast<double>(link->asInteger()->GetMin());
    return minimum;
}

double CFloatNode::GetMax()
{
    CNodeMap::CLock lock(m_map);
    double maximum = std::numeric_limits<double>::max();
    if (m_max.isSet()) {
        m_max.value(maximum);
        return maximum;
    }
    const SLink* link = m_source.valueLink();
    CNodeMap::CDepthGuard guard(m_map);
    if (link != nullptr && link->asFloat() != nullptr)
        return link->asFloat()->GetMax();
    if (link != nullptr && link->asInteger() != nullptr)
        return static_cast<double>(link->asInteger()->GetMax());
    return maximum;
}

bool CFloatNode::HasInc()
{
    CNodeMap::CLock lock(m_map);
    // A pInc that is set but unreadable answers false here, without asking the pValue node.
    if (m_inc.isSet())
        return m_inc.readable();
    const SLink* link = m_source.valueLink();
    CNodeMap::CDepthGuard guard(m_map);
    return link != nullptr && link->asFloat() != nullptr && link->asFloat()->HasInc();
}

// Returns 0 when there is no increment to give, so callers should ask HasInc() first or treat 0 as
// none, as verify() does.
double CFloatNode::GetInc()
{
    CNodeMap::CLock lock(m_map);
    double increment = 0.0;
    if (m_inc.isSet()) {
        m_inc.value(increment);
        return increment;
    }
    const SLink* link = m_source.valueLink();
    CNodeMap::CDepthGuard guard(m_map);
    // HasInc() is asked first because a float target need not have an increment.
    if (link != nullptr && link->asFloat() != nullptr && link->asFloat()->HasInc())
        return link->asFloat()->GetInc();
    return increment;
}

void CFloatNode::verify(double value)
{
    // Every comparison with NaN is false, so without this test NaN would pass both limits below.
    if (std::isnan(value))
        throw INVALID_ARGUMENT_EXCEPTION("Node '%s': the value is not a number", nameOf(*this));
    const double minimum = GetMin();
    const double maximum = GetMax();
    if (value < minimum)
        throw OUT_OF_RANGE_EXCEPTION("Node '%s': value %g is below the minimum %g", nameOf(*this), value, minimum);
    if (value > maximum)
        throw OUT_OF_RANGE_EXCEPTION("Node '%s': value %g is above the maximum %g", nameOf(*this), value, maximum);
    if (HasInc()) {
        const double increment = GetInc();
        // An increment of 0 or less cannot be stepped on, and an infinite minimum gives no point
        // to count from; either way the step check is skipped.
        if (increment > 0.0 && std::isfinite(minimum)) {
            // Decimal steps are rarely exact in binary, so the quotient need only be close to a
            // whole number. With minimum 0 and increment 0.1, value 0.3 gives just under 3 steps
            // and passes, while 0.25 gives 2.5 and throws.
            const double steps = (value - minimum) / increment;
            if (std::fabs(steps - std::round(steps)) > 1e-6 * std::max(1.0, std::fabs(steps)))
                throw OUT_OF_RANGE_EXCEPTION("Node '%s': value %g is not the minimum %g plus a multiple of %g",
                                             nameOf(*this), value, minimum, increment);
        }
    }
}

gcstring CFloatNode::ToString(bool Verify, bool IgnoreCache)
{
    return floatToString(*this, m_notation, m_precision, Verify, IgnoreCache);
}

void CFloatNode::FromString(const gcstring& ValueStr, bool Verify)
{
    floatFromString(*this, ValueStr, Verify);
}

// --- Boolean

bool CBooleanNode::parseProperty(std::string_view tag, const pugi::xml_node& property)
{
    if (m_source.parseProperty(*this, tag, property))
        return true;
    const CPropertyText text(property);
    if (tag == "OnValue") {
        if (!parseInt64(text, m_onValue))
            badProperty(tag, text);
    } else if (tag == "OffValue") {
        if (!parseInt64(text, m_offValue))
            badProperty(tag, text);
    } else {
        return CNodeImpl::parseProperty(tag, property);
    }
    return true;
}

void CBooleanNode::resolve()
{
    CNodeImpl::resolve();
    m_source.resolve(*this, ELinkNeed::kNumber);
    // With equal values GetValue could never return false, and a write of true would look the same
    // as a write of false.
    if (m_onValue == m_offValue)
        markDefective("OnValue and OffValue are the same");
}

void CBooleanNode::collectValueLinks(std::vector<CNodeImpl*>& reading, std::vector<CNodeImpl*>& writing) const
{
    m_source.collect(reading, writing);
}

void CBooleanNode::SetValue(bool Value, bool Verify)
{
    CNodeMap::CLock lock(m_map);
    requireWritable();
    // The boolean becomes its configured number here; Verify is handed on for a linked node to
    // apply.
    m_source.write(Value ? m_onValue : m_offValue, Verify);
    written();
}

bool CBooleanNode::GetValue(bool Verify, bool IgnoreCache) const
{
    CNodeMap::CLock lock(m_map);
    requireReadable();
    const int64_t value = m_source.read(Verify, IgnoreCache);
    // Only the two configured numbers are accepted. With on 1 and off 0, a register reading 2
    // throws rather than counting as true.
    if (value == m_onValue)
        return true;
    if (value == m_offValue)
        return false;
    throw OUT_OF_RANGE_EXCEPTION("Node '%s': value %lld is neither the on value %lld nor the off value %lld",
                                 nameOf(*this), static_cast<long long>(value), static_cast<long long>(m_onValue),
                                 static_cast<long long>(m_offValue));
}

gcstring CBooleanNode::ToString(bool Verify, bool IgnoreCache)
{
    // GetValue takes the same lock again, so the map's lock has to be recursive.
    CNodeMap::CLock lock(m_map);
    return GetValue(Verify, IgnoreCache) ? "1" : "0";
}

void CBooleanNode::FromString(const gcstring& ValueStr, bool Verify)
{
    CNodeMap::CLock lock(m_map);
    std::string text = ValueStr.str();
    // Letter case is ignored but nothing is trimmed: TRUE is accepted, and a text with a leading
    // space is refused. The cast to unsigned char is needed because tolower is undefined for
    // negative char values.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (text == "1" || text == "true")
        SetValue(true, Verify);
    else if (text == "0" || text == "false")
        SetValue(false, Verify);
    else
        throw INVALID_ARGUMENT_EXCEPTION("Node '%s': '%s' is not a boolean", nameOf(*this), ValueStr.c_str());
}

// --- Command

bool CCommandNode::parseProperty(std::string_view tag, const pugi::xml_node& property)
{
    if (m_source.parseProperty(*this, tag, property) ||
        m_commandValue.parseProperty(*this, tag, property, "CommandValue", "pCommandValue"))
        return true;
    return CNodeImpl::parseProperty(tag, property);
}

void CCommandNode::resolve()
{
    CNodeImpl::resolve();
    m_source.resolve(*this, ELinkNeed::kNumber);
    m_commandValue.resolve(*this);
    // Without a command value there would be nothing for Execute to write or for IsDone to compare
    // with.
    if (!m_commandValue.isSet())
        markDefective("has neither CommandValue nor pCommandValue");
}

void CCommandNode::collectValueLinks(std::vector<CNodeImpl*>& reading, std::vector<CNodeImpl*>& writing) const
{
    m_source.collect(reading, writing);
    // The command value is only ever read, so it is listed for reading alone, while the source
    // goes into both lists.
    m_commandValue.collect(reading);
}

void CCommandNode::Execute(bool Verify)
{
    CNodeMap::CLock lock(m_map);
    requireWritable();
    // The command value is fetched at each call, so one given through pCommandValue may differ
    // between executions.
    m_source.write(m_commandValue.get(), Verify);
    written();
}

bool CCommandNode::IsDone(bool Verify)
{
    CNodeMap::CLock lock(m_map);
    if (!IsAvailable(GetAccessMode()))
        throw ACCESS_EXCEPTION("Node '%s' is not available", nameOf(*this));
    // a command whose register cannot be read back is done once written
    if (!IsReadable(m_source.accessMode()))
        return true;
    // The cache is bypassed because the device changes the register by itself. With command value
    // 1, reading 1 means still running and any other number means done.
    return m_source.read(Verify, true) != m_commandValue.get();
}

// --- String

bool CStringNode::parseProperty(std::string_view tag, const pugi::xml_node& property)
{
    if (tag == "Value") {
        m_value = propertyText(property);
        m_hasValue = true;
        // Value and pValue replace each other, so the one that comes last in the description
        // decides.
        m_link = SLink{};
    } else if (tag == "pValue") {
        m_link = SLink{propertyText(property)};
        m_hasValue = false;
    } else {
        return CNodeImpl::parseProperty(tag, property);
    }
    return true;
}

void CStringNode::resolve()
{
    CNodeImpl::resolve();
    if (m_link.isSet())
        resolveLink(m_link, ELinkNeed::kString);
    else if (!m_hasValue)
        markDefective("has neither Value nor pValue");
    else if (static_cast<int64_t>(m_value.size()) > kMaxHeldLength)
        markDefective("Value is too long");
}

void CStringNode::collectValueLinks(std::vector<CNodeImpl*>& reading, std::vector<CNodeImpl*>& writing) const
{
    // A link whose node was not found is left out, so callers get no null pointers.
    if (m_link.node != nullptr) {
        reading.push_back(m_link.node);
        writing.push_back(m_link.node);
    }
}

EAccessMode CStringNode::ownAccessMode() const
{
    // A held string can be both read and written; a linked one follows its target.
    return m_link.isSet() ? linkAccess(m_link) : RW;
}

bool CStringNode::IsValueCacheValid() const
{
    CNodeMap::CLock lock(m_map);
    // A string held by the node itself has no cache that could go stale.
    return m_link.node == nullptr || m_link.node->IsValueCacheValid();
}

int64_t CStringNode::GetMaxLength()
{
    CNodeMap::CLock lock(m_map);
    if (m_link.asString() != nullptr) {
        CNodeMap::CDepthGuard guard(m_map);
        return m_link.asString()->GetMaxLength();
    }
    return kMaxHeldLength;
}

void CStringNode::SetValue(const gcstring& Value, bool Verify)
{
    CNodeMap::CLock lock(m_map);
    requireWritable();
    // The length is checked even when Verify is false, against the target's limit for a linked
    // string and 65536 bytes otherwise.
    const int64_t maximum = GetMaxLength();
    if (static_cast<int64_t>(Value.size()) > maximum)
        throw OUT_OF_RANGE_EXCEPTION("Node '%s': %zu characters are more than the %lld it holds", nameOf(*this),
                                     Value.size(), static_cast<long long>(maximum));
    if (m_link.asString() != nullptr) {
        CNodeMap::CDepthGuard guard(m_map);
        m_link.asString()->SetValue(Value, Verify);
    } else {
        // The new text lives in the node only and replaces the Value from the description.
        m_value = Value.str();
    }
    written();
}

gcstring CStringNode::GetValue(bool Verify, bool IgnoreCache)
{
    CNodeMap::CLock lock(m_map);
    requireReadable();
    if (m_link.asString() != nullptr) {
        CNodeMap::CDepthGuard guard(m_map);
        return m_link.asString()->GetValue(Verify, IgnoreCache);
    }
    return gcstring(m_value);
}

}  // namespace GenApi_3_0::Detail
