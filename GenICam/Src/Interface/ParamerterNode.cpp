/*
 * Implements the typed node handles over a shared internal node. Each operation first asks
 * validNode for a node that is present and valid at that moment and then forwards to it; without
 * one the call fails or yields an empty result. A copied handle shares the internal node of its
 * source, so the typed classes differ only in the calls they offer. The string handle also
 * converts between numbers and dotted-quad text.
 */
#include <GenICam/ParamerterNode.h>

#include <cstdio>

#include "GenICam/Src/InternalParameterNode.h"
#include "GenICam/Src/Tools.h"

namespace Vorna {
namespace GenICam {
namespace {

using NodePtr = Memory::TSharedPtr<CInternalParameterNode>;

// "255.255.255.255" and its terminating zero
constexpr size_t kQuadTextSize = 16;

// An integer feature shown as an address or a hexadecimal number takes the dotted-quad form.
bool usesDottedQuad(const CInternalParameterNode& node)
{
    // The type is tested first, so the representation is asked of integer features only.
    if (node.getType() != CInternalParameterNode::FEATURE_INT)
        return false;
    const CInternalParameterNode::ERepresent represent = node.getRepresentation();
    return represent == CInternalParameterNode::HexNumber || represent == CInternalParameterNode::IPV4Address ||
           represent == CInternalParameterNode::MACAddress;
}

}  // namespace

// Holds a handle's reference to the internal node. A default-made Impl holds null, so once a
// handle is constructed its m_impl is never null and only the node inside needs a test.
class CNodeBase::Impl
{
public:
    Impl() = default;
    explicit Impl(const NodePtr& node)
        : m_node(node)
    {}

    NodePtr internalNode() const { return m_node; }

private:
    NodePtr m_node;
};

CNodeBase::CNodeBase(const ICameraPtr& camera, const char* name)
    : m_impl(nullptr)
{
    // the public camera's key is asked once here; a dead camera gives none
    if (camera && name != nullptr && camera->getKey() != nullptr)
        m_impl = new Impl(NodePtr(new CInternalParameterNode(camera, Infra::CString(name))));
    else
        m_impl = new Impl();
}

// The copy gets an Impl of its own but shares the internal node, so either handle can be destroyed
// first. The typed constructors that take a CNodeBase come through here too.
CNodeBase::CNodeBase(const CNodeBase& other)
    : m_impl(new Impl(other.m_impl->internalNode()))
{}

CNodeBase& CNodeBase::operator=(const CNodeBase& other)
{
    if (this != &other) {
        // The new Impl is made before the old one is deleted, so an exception from the allocation
        // leaves this handle as it was.
        Impl* replaced = new Impl(other.m_impl->internalNode());
        delete m_impl;
        m_impl = replaced;
    }
    return *this;
}

CNodeBase::~CNodeBase()
{
    delete m_impl;
}

NodePtr CNodeBase::validNode() const
{
    // Validity is asked anew on each call and not remembered, so a node that turns invalid later
    // is caught at the next operation. The returned pointer keeps the node alive while the caller
    // uses it.
    NodePtr node = m_impl->internalNode();
    if (!node || !node->isValid())
        return NodePtr();
    return node;
}

bool CNodeBase::isValid() const
{
    return static_cast<bool>(validNode());
}

// This and the three access tests below answer false for an invalid node without asking it
// anything further.
bool CNodeBase::isAvailable() const
{
    const NodePtr node = validNode();
    return node && node->isAvailable();
}

bool CNodeBase::isReadable() const
{
    const NodePtr node = validNode();
    return node && node->isReadable();
}

bool CNodeBase::isWriteable() const
{
    const NodePtr node = validNode();
    return node && node->isWriteable();
}

bool CNodeBase::isStreamable() const
{
    const NodePtr node = validNode();
    return node && node->isStreamable();
}

#define DADAD_NODE_CONSTRUCTORS(Class)                                                                                 \
    Class::Class(const ICameraPtr& camera, const char* name)                                                           \
        : CNodeBase(camera, name)                                                                                      \
    {}                                                                                                                 \
    Class::Class(const CNodeBase& other)                                                                               \
        : CNodeBase(other)                                                                                             \
    {}                                                                                                                 \
    Class::~Class() = default;

DADAD_NODE_CONSTRUCTORS(CIntNode)
DADAD_NODE_CONSTRUCTORS(CDoubleNode)
DADAD_NODE_CONSTRUCTORS(CEnumNode)
DADAD_NODE_CONSTRUCTORS(CBoolNode)
DADAD_NODE_CONSTRUCTORS(CCmdNode)
DADAD_NODE_CONSTRUCTORS(CStringNode)
#undef DADAD_NODE_CONSTRUCTORS

bool CIntNode::getValue(int64_t& value) const
{
    // Without a valid node the call ends before value is touched; the getters below that fill an
    // argument do the same.
    const NodePtr node = validNode();
    return node && node->getIntValue(value);
}

bool CIntNode::setValue(int64_t value)
{
    const NodePtr node = validNode();
    return node && node->setIntValue(value);
}

bool CIntNode::getMinVal(int64_t& value) const
{
    const NodePtr node = validNode();
    // The internal call delivers both limits, maximum first. The one not asked for lands in a
    // local and is dropped.
    int64_t maximum = 0;
    return node && node->getIntMaxMin(maximum, value);
}

bool CIntNode::getMaxVal(int64_t& value) const
{
    const NodePtr node = validNode();
    int64_t minimum = 0;
    return node && node->getIntMaxMin(value, minimum);
}

bool CIntNode::getIncrement(int64_t& value) const
{
    const NodePtr node = validNode();
    return node && node->getIntIncrement(value);
}

bool CDoubleNode::getValue(double& value) const
{
    const NodePtr node = validNode();
    return node && node->getFloatValue(value);
}

bool CDoubleNode::setValue(double value)
{
    const NodePtr node = validNode();
    return node && node->setFloatValue(value);
}

bool CDoubleNode::getMinVal(double& value) const
{
    const NodePtr node = validNode();
    double maximum = 0;
    return node && node->getFloatMaxMin(maximum, value);
}

bool CDoubleNode::getMaxVal(double& value) const
{
    const NodePtr node = validNode();
    double minimum = 0;
    return node && node->getFloatMaxMin(value, minimum);
}

bool CEnumNode::getValue(uint64_t& value) const
{
    const NodePtr node = validNode();
    return node && node->getEnumValue(value);
}

bool CEnumNode::setValue(uint64_t value)
{
    const NodePtr node = validNode();
    return node && node->setEnumValue(value);
}

// Reads the current value, then searches the entry list for it; the first match decides. A
// matching entry with an empty symbol counts as failure, though symbol has by then been
// overwritten. When no entry matches, symbol is left as it was.
bool CEnumNode::getValueSymbol(Infra::CString& symbol) const
{
    const NodePtr node = validNode();
    uint64_t value = 0;
    Infra::TVector<CInternalParameterNode::SEnumEntry> entries;
    if (!node || !node->getEnumValue(value) || !node->getEnumEntry(entries))
        return false;
    for (const CInternalParameterNode::SEnumEntry& entry : entries) {
        if (entry.value == value) {
            symbol = entry.symbol;
            return symbol.length() != 0;
        }
    }
    return false;
}

bool CEnumNode::setValueBySymbol(const Infra::CString& symbol)
{
    const NodePtr node = validNode();
    return node && node->setEnumValueBySymbol(symbol);
}

Infra::TVector<Infra::CString> CEnumNode::getEnumSymbolList() const
{
    Infra::TVector<Infra::CString> symbols;
    const NodePtr node = validNode();
    Infra::TVector<CInternalParameterNode::SEnumEntry> entries;
    // A failed query and a feature without entries both give an empty list, so the caller cannot
    // tell them apart.
    if (!node || !node->getEnumEntry(entries))
        return symbols;
    for (const CInternalParameterNode::SEnumEntry& entry : entries)
        symbols.push_back(Infra::CString(entry.symbol));
    return symbols;
}

bool CEnumNode::getSymbolByValue(uint64_t value, Infra::CString& symbol) const
{
    const NodePtr node = validNode();
    return node && node->getEnumSymbolByValue(value, symbol);
}

bool CEnumNode::getValueBySymbol(Infra::CString symbol, uint64_t& value) const
{
    const NodePtr node = validNode();
    return node && node->getEnumValueBySymbol(symbol, value);
}

bool CBoolNode::getValue(bool& value) const
{
    const NodePtr node = validNode();
    return node && node->getBoolValue(value);
}

bool CBoolNode::setValue(bool value)
{
    const NodePtr node = validNode();
    return node && node->setBoolValue(value);
}

bool CCmdNode::execute()
{
    const NodePtr node = validNode();
    return node && node->execute();
}

// Integer features in dotted-quad form are formatted from their number, highest byte first:
// 0x01020304 gives the parts 1, 2, 3 and 4 joined by dots. All other features hand out their own
// string value.
bool CStringNode::getValue(Infra::CString& value)
{
    const NodePtr node = validNode();
    if (!node)
        return false;
    if (!usesDottedQuad(*node))
        return node->getStringValue(value);
    int64_t number = 0;
    if (!node->getIntValue(number))
        return false;
    // only the low 32 bits are an address
    const uint32_t address = static_cast<uint32_t>(static_cast<uint64_t>(number));
    // After the shift or mask each part is at most 255, so even the longest text fits with its
    // terminating zero.
    char text[kQuadTextSize] = {};
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFFu, (address >> 8) & 0xFFu,
                  address & 0xFFu);
    value = text;
    return true;
}

// Counterpart of getValue. For the dotted-quad form the feature is written only if the text
// parses, and the unsigned 32-bit address widens to 64 bits without ever becoming negative.
bool CStringNode::setValue(const Infra::CString& value)
{
    const NodePtr node = validNode();
    if (!node)
        return false;
    if (!usesDottedQuad(*node))
        return node->setStringValue(value);
    Infra::CString text = value;
    uint32_t address = 0;
    return CTools::readDottedQuad(text.c_str(), address) && node->setIntValue(static_cast<int64_t>(address));
}

}  // namespace GenICam
}  // namespace Vorna
