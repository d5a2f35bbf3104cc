// How number nodes show their values: the display properties their descriptions give with their
// getters, and ToString and FromString of the integer and float kinds (the value as text through the
// node's own GetValue and SetValue, under the map's lock).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "GenApi/GCException.h"
#include "GenApi/Src/Node.h"
#include "GenApi/Src/PropertyText.h"

namespace GenApi_3_0::Detail {

// The words of Representation and DisplayNotation, for parseWord.
inline constexpr SWord<ERepresentation> kRepresentations[] = {
    {"Linear", Linear},       {"Logarithmic", Logarithmic}, {"Boolean", Boolean},      {"PureNumber", PureNumber},
    {"HexNumber", HexNumber}, {"IPV4Address", IPV4Address}, {"MACAddress", MACAddress}};
inline constexpr SWord<EDisplayNotation> kNotations[] = {
    {"Automatic", fnAutomatic}, {"Fixed", fnFixed}, {"Scientific", fnScientific}};

// Representation, Unit, DisplayNotation and DisplayPrecision as a description gives them. A virtual
// base, so that a node kind's parser and the display getters below share one copy.
class CNumberDisplay
{
protected:
    ERepresentation m_representation = PureNumber;
    std::string m_unit;
    EDisplayNotation m_notation = fnAutomatic;
    int64_t m_precision = 6;
};

// The display getters of a float kind that has no increment.
class CFloatDisplay : public virtual IFloat, protected virtual CNumberDisplay
{
public:
    bool HasInc() override { return false; }
    EIncMode GetIncMode() override { return noIncrement; }
    double GetInc() override { return 0.0; }
    ERepresentation GetRepresentation() override { return m_representation; }
    gcstring GetUnit() const override { return gcstring(m_unit); }
    EDisplayNotation GetDisplayNotation() const override { return m_notation; }
    int64_t GetDisplayPrecision() const override { return m_precision; }
};

// The display getters of an integer kind whose increment is 1.
class CIntegerDisplay : public virtual IInteger, protected virtual CNumberDisplay
{
public:
    EIncMode GetIncMode() override { return fixedIncrement; }
    int64_t GetInc() override { return 1; }
    ERepresentation GetRepresentation() override { return m_representation; }
    gcstring GetUnit() const override { return gcstring(m_unit); }
};

// Unit, Representation, DisplayNotation and DisplayPrecision; true when the tag was one of them. A bad
// value makes the node defective.
bool parseDisplay(CNodeImpl& node, std::string_view tag, const pugi::xml_node& property,
                  ERepresentation& representation, std::string& unit, EDisplayNotation& notation, int64_t& precision);

// TNode is the node kind, so that its own GetValue and SetValue are called without a virtual call.
template <class TNode>
gcstring integerToString(TNode& node, ERepresentation representation, bool verify, bool ignoreCache)
{
    CNodeMap::CLock lock(node.map());
    return gcstring(formatInteger(node.GetValue(verify, ignoreCache), representation));
}

// Throws InvalidArgumentException for text that is not an integer in any of the forms.
template <class TNode>
void integerFromString(TNode& node, const gcstring& text, bool verify)
{
    CNodeMap::CLock lock(node.map());
    int64_t value = 0;
    if (!parseIntegerText(text.str(), value))
        throw INVALID_ARGUMENT_EXCEPTION("Node '%s': '%s' is not an integer", nameOf(node), text.c_str());
    node.SetValue(value, verify);
}

template <class TNode>
gcstring floatToString(TNode& node, EDisplayNotation notation, int64_t precision, bool verify, bool ignoreCache)
{
    CNodeMap::CLock lock(node.map());
    return gcstring(formatFloat(node.GetValue(verify, ignoreCache), notation, precision));
}

// Throws InvalidArgumentException for text that is not a number.
template <class TNode>
void floatFromString(TNode& node, const gcstring& text, bool verify)
{
    CNodeMap::CLock lock(node.map());
    double value = 0.0;
    if (!parseDouble(text.str(), value))
        throw INVALID_ARGUMENT_EXCEPTION("Node '%s': '%s' is not a number", nameOf(node), text.c_str());
    node.SetValue(value, verify);
}

}  // namespace GenApi_3_0::Detail
