/*
 * Turns the bytes of an XML description into a map of nodes in two calls: parseDescription checks
 * the size and the prolog and fills a pugi document, then buildNodeMap walks that document.
 * CBuilder goes through the elements in document order, creates the node objects, feeds them their
 * child elements as properties and hands their ownership to the map. Its methods pass false upward
 * at the first broken bound or repeated name, with the reason in the shared error string, and the
 * unfinished map is dropped. Node elements without a name or of an unknown kind are passed over.
 */
#include "GenApi/Src/XmlLoader.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>
#include <type_traits>

#include "GenApi/Src/EnumerationNodes.h"
#include "GenApi/Src/FormulaNodes.h"
#include "GenApi/Src/NodeMap.h"
#include "GenApi/Src/PropertyText.h"
#include "GenApi/Src/RegisterNodes.h"
#include "GenApi/Src/StructureNodes.h"
#include "GenApi/Src/ValueNodes.h"

namespace GenApi_3_0::Detail {

namespace {

// pugixml gives an empty string for a missing attribute, so an element without NameSpace counts as
// Custom, as does any word other than exactly "Standard".
ENameSpace nameSpaceOf(const pugi::xml_node& element)
{
    return std::strcmp(element.attribute("NameSpace").value(), "Standard") == 0 ? Standard : Custom;
}

// What a node of kind TNode offers, known from its type alone.
template <typename TNode>
std::unique_ptr<TNode> withViews(std::unique_ptr<TNode> node)
{
    // The views point back into the node itself and own nothing. The tests below run at compile
    // time on TNode, so this has to be called while the pointer still has its concrete type; in a
    // unique_ptr<CNodeImpl> the kind can no longer be read from the type. One node may fill
    // several views.
    SNodeViews views;
    TNode* raw = node.get();
    if constexpr (std::is_base_of_v<IInteger, TNode>)
        views.integer = raw;
    if constexpr (std::is_base_of_v<IFloat, TNode>)
        views.floating = raw;
    if constexpr (std::is_base_of_v<IBoolean, TNode>)
        views.boolean = raw;
    if constexpr (std::is_base_of_v<IEnumeration, TNode>)
        views.enumeration = raw;
    if constexpr (std::is_base_of_v<IString, TNode>)
        views.string = raw;
    if constexpr (std::is_base_of_v<IPort, TNode>)
        views.port = raw;
    if constexpr (std::is_base_of_v<CRegisterNode, TNode>)
        views.registerNode = raw;
    if constexpr (std::is_base_of_v<CPortNode, TNode>)
        views.portNode = raw;
    if constexpr (std::is_base_of_v<CEnumerationNode, TNode>)
        views.enumerationNode = raw;
    if constexpr (std::is_base_of_v<CCategoryNode, TNode>)
        views.categoryNode = raw;
    node->setViews(views);
    return node;
}

using TCreator = std::function<std::unique_ptr<CNodeImpl>(CNodeMap&, std::string, ENameSpace)>;

// Serves the kinds whose constructor takes just map, name and name space. A kind that needs more,
// such as the flag of CIntRegNode, gets its own lambda in the table.
template <typename TNode>
TCreator creator()
{
    return [](CNodeMap& map, std::string name, ENameSpace nameSpace) {
        return withViews(std::make_unique<TNode>(map, std::move(name), nameSpace));
    };
}

const std::unordered_map<std::string_view, TCreator>& creators()
{
    // Built once, on the first call, and only read afterwards. The keys are views of string
    // literals, which live as long as the program; a key made from a temporary string would
    // dangle.
    static const std::unordered_map<std::string_view, TCreator> s_creators = {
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
             return withViews(std::make_unique<CIntRegNode>(map, std::move(name), nameSpace, false));
         }},
        {"MaskedIntReg",
         [](CNodeMap& map, std::string name, ENameSpace nameSpace) {
             return withViews(std::make_unique<CIntRegNode>(map, std::move(name), nameSpace, true));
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

// About as many nodes as a description will make: its elements and those of its groups.
size_t countElements(const pugi::xml_node& parent, int nesting)
{
    // Only a hint for reserve: an Enumeration or a StructReg counts as one here, though its
    // entries become nodes of their own. The nesting test keeps the recursion bounded, because
    // this count runs before CBuilder has checked the depth.
    size_t count = 0;
    for (pugi::xml_node element = parent.first_child(); element; element = element.next_sibling()) {
        if (element.type() != pugi::node_element)
            continue;
        if (nesting < SDescriptionLimits::kMaxGroupNesting && std::strcmp(localName(element), "Group") == 0)
            count += countElements(element, nesting + 1);
        else
            ++count;
    }
    return count;
}

// Holds references to the map and the error string of buildNodeMap, so it must not outlive that
// call. A false result from its methods means the whole build is to stop.
class CBuilder
{
public:
    CBuilder(CNodeMap& map, std::string& error)
        : m_map(map)
        , m_error(error)
    {}

    bool elements(const pugi::xml_node& parent, int nesting)
    {
        // The root is level 0, so groups may nest 16 deep; a group inside the 16th is entered with
        // nesting 17 and fails the build.
        if (nesting > SDescriptionLimits::kMaxGroupNesting)
            return fail("groups nested more than " + std::to_string(SDescriptionLimits::kMaxGroupNesting) + " deep");
        for (pugi::xml_node element = parent.first_child(); element; element = element.next_sibling()) {
            if (element.type() != pugi::node_element)
                continue;
            const std::string_view tag = localTag(element);
            bool ok = true;
            // A Group makes no node of its own: its children land in the same flat map as all
            // others. The kinds that need more than a plain creator call are tested before the
            // table.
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
        // Keeps the first reason. Text already in the string when the build starts would stay as
        // well, so callers should pass it in empty.
        if (m_error.empty())
            m_error = why;
        return false;
    }

    static std::string nameOfElement(const pugi::xml_node& element) { return element.attribute("Name").value(); }

    static void properties(CNodeImpl& node, const pugi::xml_node& element, const char* skip = nullptr)
    {
        // Goes in document order, which decides the result where a property may occur more than
        // once. With skip, child elements that are nodes themselves, such as EnumEntry, are not
        // taken for properties.
        for (pugi::xml_node property = element.first_child(); property; property = property.next_sibling()) {
            if (property.type() != pugi::node_element)
                continue;
            const std::string_view tag = localTag(property);
            if (skip == nullptr || tag != skip)
                node.parseProperty(tag, property);
        }
    }

    bool add(std::unique_ptr<CNodeImpl> node)
    {
        // Tested before the insertion, so node number 200000 still goes in and the next one fails.
        if (m_map.nodes().size() >= SDescriptionLimits::kMaxNodes)
            return fail("more than " + std::to_string(SDescriptionLimits::kMaxNodes) + " nodes");
        // The message below reads node after a refusal, so CNodeMap::add must leave the pointer
        // filled when it returns false.
        if (!m_map.add(node))
            return fail("the node name '" + node->name().substr(0, 128) + "' is defined twice");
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
        // The presence of a ChunkID has to be known before construction, since it selects the
        // class and its text is a constructor argument.
        if (const pugi::xml_node chunkId = element.child("ChunkID"))
            node = withViews(
                std::make_unique<CChunkPortNode>(m_map, std::move(name), nameSpaceOf(element), propertyText(chunkId)));
        else
            node = withViews(std::make_unique<CPortNode>(m_map, std::move(name), nameSpaceOf(element)));
        properties(*node, element);
        return add(std::move(node));
    }

    bool enumeration(const pugi::xml_node& element)
    {
        std::string name = nameOfElement(element);
        if (name.empty())
            return true;
        // name is copied here, not moved, because the names of the entries are built from it
        // further down.
        auto owned = withViews(std::make_unique<CEnumerationNode>(m_map, name, nameSpaceOf(element)));
        // Taken before ownership moves to the map. The node object itself stays where it is, so
        // the pointer remains usable for addEntry.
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
            // The enumeration's name keeps equal symbolics of different enumerations apart: entry
            // "Off" of "GainAuto" becomes "EnumEntry_GainAuto_Off". The same symbolic twice within
            // one enumeration gives the same node name twice, and add then fails the build.
            auto entry = withViews(std::make_unique<CEnumEntryNode>(m_map, "EnumEntry_" + name + "_" + symbolic,
                                                                    nameSpaceOf(entryElement), symbolic));
            properties(*entry, entryElement);
            CEnumEntryNode* raw = entry.get();
            if (!add(std::move(entry)))
                return false;
            // Linked only after the map has accepted the entry, so the enumeration gets no pointer
            // to a node that was refused and destroyed.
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
            auto entry =
                withViews(std::make_unique<CIntRegNode>(m_map, std::move(name), nameSpaceOf(entryElement), true));
            // The shared properties are parsed anew for each entry and ahead of its own, so where
            // a later value replaces an earlier one the entry's wins. The StructReg itself gets no
            // node.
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
    // Exactly 16 MiB (16777216 bytes) is still accepted.
    if (size > SDescriptionLimits::kMaxXmlBytes) {
        error = "description of " + std::to_string(size) + " bytes is larger than allowed";
        return false;
    }
    // no description needs a document type; refusing it keeps entities of every kind out. It can
    // stand only in the prolog, among comments and processing instructions, so the search ends at
    // the first element
    const std::string_view all(text, size);
    for (size_t at = all.find('<'); at != std::string_view::npos; at = all.find('<', at)) {
        const std::string_view rest = all.substr(at);
        // compare clamps the length to what is left of the text, so a '<' close to the end is no
        // special case.
        if (rest.compare(0, 9, "<!DOCTYPE") == 0) {
            error = "description has a document type declaration";
            return false;
        }
        size_t close = std::string_view::npos;
        if (rest.compare(0, 4, "<!--") == 0)
            close = rest.find("-->", 4);
        else if (rest.compare(0, 2, "<?") == 0)
            close = rest.find("?>", 2);
        // the first element (or a comment left open, which the parser refuses)
        if (close == std::string_view::npos)
            break;
        // Lands on the '>' of a comment or just behind that of an instruction. In "<?xml?><A/>"
        // close is 5, so at becomes 7, the '<' of the element.
        at += close + 2;
    }
    // load_buffer works on its own copy, so the caller may release text after this call.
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
    // The handle is null for a document without an element, which the test below turns into an
    // error.
    const pugi::xml_node root = document.document_element();
    if (!root || std::strcmp(localName(root), "RegisterDescription") != 0) {
        error = "the document is not a register description";
        return nullptr;
    }
    auto map = std::make_unique<CNodeMap>(deviceName);
    // Capped, so that a description with too many elements cannot make the map reserve more than
    // it may ever hold.
    map->reserve(std::min(countElements(root, 0), SDescriptionLimits::kMaxNodes));
    CBuilder builder(*map, error);
    if (!builder.elements(root, 0))
        return nullptr;
    // Runs once, after all nodes are in. The nodes were created with a reference to this map
    // object; the return moves only the pointer, so its address stays the same.
    map->finish();
    return map;
}

}  // namespace GenApi_3_0::Detail
