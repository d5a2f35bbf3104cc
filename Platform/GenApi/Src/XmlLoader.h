// Building a node map from a parsed GenICam description.
#pragma once

#include <memory>
#include <string>

#include <pugixml.hpp>

namespace GenApi_3_0::Detail {

class CNodeMap;

// Bounds on what a description may hold.
struct SDescriptionLimits
{
    static constexpr size_t kMaxXmlBytes = 16 * 1024 * 1024;
    static constexpr size_t kMaxNodes = 200000;
    static constexpr int kMaxGroupNesting = 16;
};

// Parses XML text (outside input: a document type declaration, and with it any entity, is refused).
// False with a reason when it is not well-formed XML.
bool parseDescription(const char* text, size_t size, pugi::xml_document& document, std::string& error);

// Null with a reason when the document is not a register description or breaks a bound. Nodes
// whose definition is unusable do not stop the build; they are loaded as not implemented.
std::unique_ptr<CNodeMap> buildNodeMap(const pugi::xml_document& document, const std::string& deviceName,
                                       std::string& error);

}  // namespace GenApi_3_0::Detail
