#include "GenApi/Src/XmlLoader.h"

#include <cstring>
#include <functional>

#include "GenApi/Src/EnumerationNodes.h"
#include "GenApi/Src/FormulaNodes.h"
#include "GenApi/Src/NodeMap.h"
#include "GenApi/Src/PropertyText.h"
#include "GenApi/Src/RegisterNodes.h"
#include "GenApi/Src/StructureNodes.h"
#include "GenApi/Src/ValueNodes.h"

namespace GenApi_3_0::Detail {

namespace {

ENameSpace nameSpaceOf(const pugi::xml_node& element)
{
    return std::strcmp(element.attribute("NameSpace").value(), "Standard") == 0 ? Standard : Custom;
}

using TCreator = std::function<std::unique_ptr<CNodeImpl>(CNodeMap&, std::string, ENameSpace)>;

template <typename TNode>
TCreator creator()
{
    return [](CNodeMap& map, std::string name, ENameSpace nameSpace) {
        return std::make_unique<TNode>(map, std::move(name), nameSpace);
    };
}

const std::unordered_map<std::string, TCreator>& creators()
{
    static const std::unordered_map<std::string, TCreator> s_creators = {
        {"Category", creator<CCategoryNode>()},
        {"Integer", creator<CIntegerNode>()},
        {"Float", creator<CFloatNode>()},
        {"Boolean", creator<CBooleanNode>()},
        {"Command", creator<CCommandNode>()},
        {"String", creator<CStringNode>()},
        {"Enumeration", creator<CEnumerationNode>()},
        {"Register", creator<CRegisterNode>()},
        {"IntReg",
         [](CNodeMap& map, std::string name, ENameSpace nameSpace) {
             return std::make_unique<CIntRegNode>(map, std::move(name), nameSpace, false);
         }},
        {"MaskedIntReg",
         [](CNodeMap& map, std::string name, ENameSpace nameSpace) {
             return std::make_unique<CIntRegNode>(map, std::move(name), nameSpace, true);
         }},
        {"FloatReg", creator<CFloatRegNode>()},
        {"StringReg", creator<CStringRegNode>()},
        {"SwissKnife", creator<CSwissKnifeNode>()},
        {"IntSwissKnife", creator<CIntSwissKnifeNode>()},
        {"Converter", creator<CConverterNode>()},
        {"IntConverter", creator<CIntConverterNode>()},
        // legacy elements: loaded, not implemented
        {"ConfRom", creator<CLegacyNode>()},
        {"TextDesc", creator<CLegacyNode>()},
        {"IntKey", creator<CLegacyNode>()},
        {"AdvFeatureLock", creator<CLegacyNode>()},
        {"SmartFeature", creator<CLegacyNode>()},
        {"Node", creator<CLegacyNode>()},
    };
    return s_creators;
}

class CBuilder
{
public:
    CBuilder(CNodeMap& map, std::string& error)
        : m_map(map)
        , m_error(error)
    {}

    bool elements(const pugi::xml_node& parent, int nesting)
    {
        if (nesting > SDescriptionLimits::kMaxGroupNesting)
            return fail("groups nested more than " + std::to_string(SDescriptionLimits::kMaxGroupNesting) + " deep");
        for (pugi::xml_node element = parent.first_child(); element; element = element.next_sibling()) {
            if (element.type() != pugi::node_element)
                continue;
            const std::string tag = localName(element);
            bool ok = true;
            if (tag == "Group")
                ok = elements(element, nesting + 1);
            else if (tag == "Enumeration")
                ok = enumeration(element);
            else if (tag == "StructReg")
                ok = structReg(element);
            else if (tag == "Port")
                ok = port(element);
            else if (const auto it = creators().find(tag); it != creators().end())
                ok = plain(element, it->second);
            // anything else is not a node of the schemas this layer reads: skipped
            if (!ok)
                return false;
        }
        return true;
    }

private:
    bool fail(const std::string& why)
    {
        if (m_error.empty())
            m_error = why;
        return false;
    }

    static std::string nameOfElement(const pugi::xml_node& element) { return element.attribute("Name").value(); }

    static void properties(CNodeImpl& node, const pugi::xml_node& element, const char* skip = nullptr)
    {
        for (pugi::xml_node property = element.first_child(); property; property = property.next_sibling()) {
            if (property.type() != pugi::node_element)
                continue;
            const std::string tag = localName(property);
            if (skip == nullptr || tag != skip)
                node.parseProperty(tag, property);
        }
    }

    bool add(std::unique_ptr<CNodeImpl> node)
    {
        if (m_map.nodes().size() >= SDescriptionLimits::kMaxNodes)
            return fail("more than " + std::to_string(SDescriptionLimits::kMaxNodes) + " nodes");
        const std::string name = node->name();
        if (!m_map.add(std::move(node)))
            return fail("the node name '" + name.substr(0, 128) + "' is defined twice");
        return true;
    }

    // A node without a name cannot be referred to or found: skipped.
    bool plain(const pugi::xml_node& element, const TCreator& create)
    {
        std::string name = nameOfElement(element);
        if (name.empty())
            return true;
        std::unique_ptr<CNodeImpl> node = create(m_map, std::move(name), nameSpaceOf(element));
        properties(*node, element);
        return add(std::move(node));
    }

    bool port(const pugi::xml_node& element)
    {
        std::string name = nameOfElement(element);
        if (name.empty())
            return true;
        std::unique_ptr<CNodeImpl> node;
        if (const pugi::xml_node chunkId = element.child("ChunkID"))
            node =
                std::make_unique<CChunkPortNode>(m_map, std::move(name), nameSpaceOf(element), propertyText(chunkId));
        else
            node = std::make_unique<CPortNode>(m_map, std::move(name), nameSpaceOf(element));
        properties(*node, element);
        return add(std::move(node));
    }

    bool enumeration(const pugi::xml_node& element)
    {
        std::string name = nameOfElement(element);
        if (name.empty())
            return true;
        auto owned = std::make_unique<CEnumerationNode>(m_map, name, nameSpaceOf(element));
        CEnumerationNode* node = owned.get();
        properties(*node, element, "EnumEntry");
        if (!add(std::move(owned)))
            return false;
        for (pugi::xml_node entryElement = element.first_child(); entryElement;
             entryElement = entryElement.next_sibling()) {
            if (entryElement.type() != pugi::node_element || std::strcmp(localName(entryElement), "EnumEntry") != 0)
                continue;
            const std::string symbolic = nameOfElement(entryElement);
            if (symbolic.empty())
                continue;
            auto entry = std::make_unique<CEnumEntryNode>(m_map, "EnumEntry_" + name + "_" + symbolic,
                                                          nameSpaceOf(entryElement), symbolic);
            properties(*entry, entryElement);
            CEnumEntryNode* raw = entry.get();
            if (!add(std::move(entry)))
                return false;
            node->addEntry(raw);
        }
        return true;
    }

    // Each StructEntry is a masked integer register with the StructReg's properties and its own.
    bool structReg(const pugi::xml_node& element)
    {
        for (pugi::xml_node entryElement = element.first_child(); entryElement;
             entryElement = entryElement.next_sibling()) {
            if (entryElement.type() != pugi::node_element || std::strcmp(localName(entryElement), "StructEntry") != 0)
                continue;
            std::string name = nameOfElement(entryElement);
            if (name.empty())
                continue;
            auto entry = std::make_unique<CIntRegNode>(m_map, std::move(name), nameSpaceOf(entryElement), true);
            properties(*entry, element, "StructEntry");
            properties(*entry, entryElement);
            if (!add(std::move(entry)))
                return false;
        }
        return true;
    }

    CNodeMap& m_map;
    std::string& m_error;
};

}  // namespace

bool parseDescription(const char* text, size_t size, pugi::xml_document& document, std::string& error)
{
    if (text == nullptr || size == 0) {
        error = "no description data";
        return false;
    }
    if (size > SDescriptionLimits::kMaxXmlBytes) {
        error = "description of " + std::to_string(size) + " bytes is larger than allowed";
        return false;
    }
    // no description needs a document type; refusing it keeps entities of every kind out
    static const char kDoctype[] = "<!DOCTYPE";
    const char* end = text + size;
    for (const char* p = text; p + sizeof(kDoctype) - 1 <= end; ++p) {
        p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
        if (p == nullptr)
            break;
        if (static_cast<size_t>(end - p) >= sizeof(kDoctype) - 1 &&
            std::memcmp(p, kDoctype, sizeof(kDoctype) - 1) == 0) {
            error = "description has a document type declaration";
            return false;
        }
    }
    const pugi::xml_parse_result result = document.load_buffer(text, size, pugi::parse_default, pugi::encoding_auto);
    if (!result) {
        error = std::string("XML: ") + result.description() + " at offset " + std::to_string(result.offset);
        return false;
    }
    return true;
}

std::unique_ptr<CNodeMap> buildNodeMap(const pugi::xml_document& document, const std::string& deviceName,
                                       std::string& error)
{
    const pugi::xml_node root = document.document_element();
    if (!root || std::strcmp(localName(root), "RegisterDescription") != 0) {
        error = "the document is not a register description";
        return nullptr;
    }
    auto map = std::make_unique<CNodeMap>(deviceName);
    CBuilder builder(*map, error);
    if (!builder.elements(root, 0))
        return nullptr;
    map->finish();
    return map;
}

}  // namespace GenApi_3_0::Detail
