/*
 * Converts the text of description elements into names and numbers, and formats numbers as text.
 * The name helpers and propertyView copy nothing, so their results point into the document and
 * last only as long as it keeps that text; propertyText returns its own copy. The parsers take the
 * whole text or refuse it, so their output counts only when they return true. parseIntegerText
 * tries plain integers first, then the address forms that formatInteger writes.
 */
#include "GenApi/Src/PropertyText.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace GenApi_3_0::Detail {

const char* localName(const pugi::xml_node& element)
{
    const char* name = element.name();
    // The last colon ends the namespace prefix: "ns:Integer" gives "Integer".
    const char* colon = std::strrchr(name, ':');
    return colon != nullptr ? colon + 1 : name;
}

std::string_view localTag(const pugi::xml_node& element)
{
    return std::string_view(localName(element));
}

std::string_view propertyView(const pugi::xml_node& element)
{
    const char* text = element.child_value();
    const char* end = text + std::strlen(text);
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    // Blank text moves the start up to the end, so the result is an empty view and the second loop
    // does not run.
    while (text < end && space(*text))
        ++text;
    while (end > text && space(end[-1]))
        --end;
    return std::string_view(text, static_cast<size_t>(end - text));
}

std::string propertyText(const pugi::xml_node& element)
{
    return std::string(propertyView(element));
}

bool parseInt64(std::string_view text, int64_t& value)
{
    const char* p = text.data();
    const char* end = p + text.size();
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    uint64_t magnitude = 0;
    std::from_chars_result result{};
    // A bare "0x" is too short for this branch; the decimal parse below stops at its x and refuses
    // it.
    if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        result = std::from_chars(p + 2, end, magnitude, 16);
        if (result.ec != std::errc() || result.ptr != end)
            return false;
        // a hexadecimal value is a bit pattern: 0xFFFFFFFFFFFFFFFF is -1
        value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
        return true;
    }
    // Reading into an unsigned type accepts no sign, so a second one, as in "+-5", fails here.
    result = std::from_chars(p, end, magnitude, 10);
    if (p == end || result.ec != std::errc() || result.ptr != end)
        return false;
    if (negative) {
        // The negative side reaches one further than the positive: a magnitude of 2^63 is accepted
        // and gives INT64_MIN. Negating while still unsigned avoids signed overflow.
        if (magnitude > uint64_t(1) << 63)
            return false;
        value = static_cast<int64_t>(0 - magnitude);
    } else {
        if (magnitude > static_cast<uint64_t>(INT64_MAX))
            return false;
        value = static_cast<int64_t>(magnitude);
    }
    return true;
}

bool parseDouble(std::string_view text, double& value)
{
    int64_t integer = 0;
    // from_chars does not take a 0x prefix in its default format, so hexadecimal goes through
    // parseInt64: "0x10" gives 16.0.
    if (text.find_first_of("xX") != std::string_view::npos && parseInt64(text, integer)) {
        value = static_cast<double>(integer);
        return true;
    }
    const char* p = text.data();
    const char* end = p + text.size();
    // from_chars refuses a leading plus, so it is skipped first.
    if (p < end && *p == '+')
        ++p;
    const auto result = std::from_chars(p, end, value);
    return p != end && result.ec == std::errc() && result.ptr == end;
}

std::string formatInteger(int64_t value, ERepresentation representation)
{
    char text[64] = {};
    const uint64_t bits = static_cast<uint64_t>(value);
    switch (representation) {
    case HexNumber:
        std::snprintf(text, sizeof(text), "0x%" PRIX64, bits);
        break;
    case IPV4Address:
        // Only the low 32 bits are shown, highest byte first: 0xC0A80001 gives 192.168.0.1.
        std::snprintf(text, sizeof(text), "%u.%u.%u.%u", unsigned((bits >> 24) & 0xFF), unsigned((bits >> 16) & 0xFF),
                      unsigned((bits >> 8) & 0xFF), unsigned(bits & 0xFF));
        break;
    case MACAddress:
        std::snprintf(text, sizeof(text), "%02X:%02X:%02X:%02X:%02X:%02X", unsigned((bits >> 40) & 0xFF),
                      unsigned((bits >> 32) & 0xFF), unsigned((bits >> 24) & 0xFF), unsigned((bits >> 16) & 0xFF),
                      unsigned((bits >> 8) & 0xFF), unsigned(bits & 0xFF));
        break;
    default:
        std::snprintf(text, sizeof(text), "%" PRId64, value);
        break;
    }
    return text;
}

namespace {
// Parts of a dotted or colon-separated address, each at most maxPart, in the given base.
bool parseParts(std::string_view text, char separator, size_t count, int base, unsigned maxPart, uint64_t& value)
{
    value = 0;
    size_t start = 0;
    for (size_t part = 0; part < count; ++part) {
        // The last part takes all the text left, so a surplus separator, as in "1.2.3.4.5", lands
        // in it and fails the end check below.
        const size_t end = (part + 1 == count) ? text.size() : text.find(separator, start);
        if (end == std::string_view::npos || end == start)
            return false;
        unsigned number = 0;
        const auto result = std::from_chars(text.data() + start, text.data() + end, number, base);
        if (result.ec != std::errc() || result.ptr != text.data() + end || number > maxPart)
            return false;
        value = (value << 8) | number;
        start = end + 1;
    }
    return true;
}
}  // namespace

bool parseIntegerText(std::string_view text, int64_t& value)
{
    if (parseInt64(text, value))
        return true;
    uint64_t bits = 0;
    // parseParts zeroes its output on entry, so a failed dotted attempt leaves nothing behind for
    // the colon one.
    if (parseParts(text, '.', 4, 10, 255, bits) || parseParts(text, ':', 6, 16, 255, bits)) {
        value = static_cast<int64_t>(bits);
        return true;
    }
    return false;
}

std::string formatFloat(double value, EDisplayNotation notation, int64_t precision)
{
    // A negative precision falls back to six digits, and the cap of 17 keeps the longest fixed
    // text, 309 digits before the point plus sign, point and decimals, within the buffer.
    const int digits = static_cast<int>(precision < 0 ? 6 : (precision > 17 ? 17 : precision));
    char text[512] = {};  // "%f" of the largest double needs over 300 characters
    switch (notation) {
    case fnFixed:
        std::snprintf(text, sizeof(text), "%.*f", digits, value);
        break;
    case fnScientific:
        std::snprintf(text, sizeof(text), "%.*e", digits, value);
        break;
    default:
        std::snprintf(text, sizeof(text), "%.*g", digits, value);
        break;
    }
    return text;
}

}  // namespace GenApi_3_0::Detail
