// How number nodes show their values: the display properties their descriptions give, and ToString
// and FromString of the integer and float kinds (the value as text through the node's own GetValue
// and SetValue, under the map's lock).
#pragma once

#include <cstdint>
#include <string>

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

// Unit, Representation, DisplayNotation and DisplayPrecision; true when the tag was one of them. A bad
// value makes the node defective.
bool parseDisplay(CNodeImpl& node, const std::string& tag, const std::string& text, ERepresentation& representation,
                  std::string& unit, EDisplayNotation& notation, int64_t& precision);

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
