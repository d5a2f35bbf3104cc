// Reading the text of description properties: numbers, words and element names, strictly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "GenApi/Types.h"

namespace GenApi_3_0::Detail {

// The element's name without a namespace prefix ("gen:Integer" gives "Integer").
const char* localName(const pugi::xml_node& element);
std::string_view localTag(const pugi::xml_node& element);
// The element's text without surrounding white space; the view lasts as long as the document.
std::string_view propertyView(const pugi::xml_node& element);
std::string propertyText(const pugi::xml_node& element);

// A property's text, read from the element the first time it is asked for: each of a node's parsers
// is shown every property, and most are not theirs.
class CPropertyText
{
public:
    explicit CPropertyText(const pugi::xml_node& element)
        : m_element(element)
    {}
    // Without a copy, for what parses the text rather than keeping it.
    std::string_view view() const { return propertyView(m_element); }
    operator std::string_view() const { return view(); }
    const std::string& str() const
    {
        if (!m_read) {
            m_text = std::string(view());
            m_read = true;
        }
        return m_text;
    }
    operator const std::string&() const { return str(); }
    // The text moved out, for the one place that keeps it; the object is empty afterwards.
    std::string take() const
    {
        str();
        return std::move(m_text);
    }

private:
    pugi::xml_node m_element;
    mutable std::string m_text;
    mutable bool m_read = false;
};

// Decimal with an optional sign, or hexadecimal with 0x (a 64-bit pattern). False for anything else.
bool parseInt64(std::string_view text, int64_t& value);
// Decimal or exponent notation, "inf" and "nan" included; hexadecimal integers are accepted too.
bool parseDouble(std::string_view text, double& value);

template <typename TEnum>
struct SWord
{
    const char* text;
    TEnum value;
};

// Looks a word up in a table; false when it is not there.
template <typename TEnum, size_t N>
bool parseWord(std::string_view text, const SWord<TEnum> (&table)[N], TEnum& value)
{
    for (const SWord<TEnum>& word : table) {
        if (text == word.text) {
            value = word.value;
            return true;
        }
    }
    return false;
}

// Text forms of values for ToString and FromString: decimal, "0x..." for HexNumber, "a.b.c.d" for
// IPV4Address (low 32 bits) and "XX:XX:XX:XX:XX:XX" for MACAddress (low 48 bits).
std::string formatInteger(int64_t value, ERepresentation representation);
// Any of the forms above, whatever the representation.
bool parseIntegerText(std::string_view text, int64_t& value);
std::string formatFloat(double value, EDisplayNotation notation, int64_t precision);

}  // namespace GenApi_3_0::Detail
