// Reading the text of description properties: numbers, words and element names, strictly.
#pragma once

#include <cstdint>
#include <string>

#include <pugixml.hpp>

#include "GenApi/Types.h"

namespace GenApi_3_0::Detail {

// The element's name without a namespace prefix ("gen:Integer" gives "Integer").
const char* localName(const pugi::xml_node& element);
// The element's text without surrounding white space.
std::string propertyText(const pugi::xml_node& element);

// Decimal with an optional sign, or hexadecimal with 0x (a 64-bit pattern). False for anything else.
bool parseInt64(const std::string& text, int64_t& value);
// Decimal or exponent notation, "inf" and "nan" included; hexadecimal integers are accepted too.
bool parseDouble(const std::string& text, double& value);

template <typename TEnum>
struct SWord
{
    const char* text;
    TEnum value;
};

// Looks a word up in a table; false when it is not there.
template <typename TEnum, size_t N>
bool parseWord(const std::string& text, const SWord<TEnum> (&table)[N], TEnum& value)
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
bool parseIntegerText(const std::string& text, int64_t& value);
std::string formatFloat(double value, EDisplayNotation notation, int64_t precision);

}  // namespace GenApi_3_0::Detail
