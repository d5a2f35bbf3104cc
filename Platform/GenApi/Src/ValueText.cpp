#include "GenApi/Src/ValueText.h"

namespace GenApi_3_0::Detail {

bool parseDisplay(CNodeImpl& node, const std::string& tag, const std::string& text, ERepresentation& representation,
                  std::string& unit, EDisplayNotation& notation, int64_t& precision)
{
    bool ok = true;
    if (tag == "Unit")
        unit = text;
    else if (tag == "Representation")
        ok = parseWord(text, kRepresentations, representation);
    else if (tag == "DisplayNotation")
        ok = parseWord(text, kNotations, notation);
    else if (tag == "DisplayPrecision")
        ok = parseInt64(text, precision);
    else
        return false;
    if (!ok)
        node.markDefective("property " + tag + " has the bad value '" + text.substr(0, 64) + "'");
    return true;
}

}  // namespace GenApi_3_0::Detail
