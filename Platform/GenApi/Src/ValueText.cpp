/*
 * Reads one display property element into the caller's variables and tells by its result whether
 * the tag was one of the four it knows.
 */
#include "GenApi/Src/ValueText.h"

namespace GenApi_3_0::Detail {

bool parseDisplay(CNodeImpl& node, std::string_view tag, const pugi::xml_node& property,
                  ERepresentation& representation, std::string& unit, EDisplayNotation& notation, int64_t& precision)
{
    const CPropertyText text(property);
    bool ok = true;
    if (tag == "Unit")
        unit = text.take();
    else if (tag == "Representation")
        ok = parseWord(text, kRepresentations, representation);
    else if (tag == "DisplayNotation")
        ok = parseWord(text, kNotations, notation);
    else if (tag == "DisplayPrecision")
        ok = parseInt64(text, precision);
    else
        return false;
    // Only the word and number properties can get here, as Unit takes any text. The result stays
    // true, and the quoted value is cut to 64 characters.
    if (!ok)
        node.markDefective("property " + std::string(tag) + " has the bad value '" + text.str().substr(0, 64) + "'");
    return true;
}

}  // namespace GenApi_3_0::Detail
