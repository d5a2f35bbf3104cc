// Every node of a node map read, and written with what it read then read again.
#include "fuzz/NodeWalk.h"

#include <cstring>
#include <vector>

#include "GenApi/GCException.h"
#include "GenApi/GenApi.h"

namespace Dadad::Fuzz {
namespace {

using namespace GenApi;

// A description may hold many thousands of nodes; past this the walk would only slow the fuzzer down.
constexpr size_t kMaxNodes = 4000;
// Registers longer than this are skipped: the buffer would be the input's to size.
constexpr int64_t kMaxRegisterBytes = 1 << 16;

// The address is cast to unsigned before the multiply because the product can pass 64 bits, where
// unsigned arithmetic wraps and signed would be undefined. Address 0 gives 0, address 1 gives 187
// and address 2 gives 119, so neighbouring bytes differ without any stored state.
uint8_t patternByte(int64_t address)
{
    return static_cast<uint8_t>((static_cast<uint64_t>(address) * 2654435761U) >> 13);
}

// Called before the port touches the buffer or the map, so a refused access has no partial effect.
// A length of 0 passes and moves no bytes; a length of exactly kMaxAccessBytes still passes.
void checkAccess(int64_t address, int64_t length)
{
    if (address < 0 || length < 0 || length > CPatternMemoryPort::kMaxAccessBytes)
        throw GENERIC_EXCEPTION("pattern port: %lld bytes at %lld refused", static_cast<long long>(length),
                                static_cast<long long>(address));
}

// Leaves the vector as it came when the length is not positive or too large; writeNode passes an
// empty one and takes it still being empty as "nothing to write back".
void readRegister(IRegister& reg, std::vector<uint8_t>& bytes)
{
    const int64_t length = reg.GetLength();
    if (length <= 0 || length > kMaxRegisterBytes)
        return;
    bytes.assign(static_cast<size_t>(length), 0);
    reg.Get(bytes.data(), length);
}

// The values are discarded: calling the getters is what evaluates the node. The first getter that
// throws ends the visit to this node, including the text read at the bottom.
void readNode(INode& node)
{
    std::vector<uint8_t> bytes;
    switch (node.GetPrincipalInterfaceType()) {
    case intfIInteger: {
        CIntegerPtr value(&node);
        value->GetValue();
        value->GetMin();
        value->GetMax();
        value->GetInc();
        break;
    }
    case intfIFloat: {
        CFloatPtr value(&node);
        value->GetValue();
        value->GetMin();
        value->GetMax();
        break;
    }
    case intfIBoolean:
        CBooleanPtr(&node)->GetValue();
        break;
    case intfIString:
        CStringPtr(&node)->GetValue();
        break;
    case intfICommand:
        CCommandPtr(&node)->IsDone();
        break;
    case intfIEnumeration: {
        CEnumerationPtr value(&node);
        gcstring_vector symbols;
        value->GetSymbolics(symbols);
        value->GetIntValue();
        value->GetCurrentEntry();
        break;
    }
    case intfIRegister:
        readRegister(*CRegisterPtr(&node), bytes);
        break;
    case intfICategory: {
        FeatureList_t features;
        CCategoryPtr(&node)->GetFeatures(features);
        break;
    }
    default:
        break;
    }
    // Runs after the typed getters for each interface type, so the node's text conversion is
    // exercised as well.
    CValuePtr text(&node);
    if (text.IsValid())
        text->ToString();
}

void writeNode(INode& node)
{
    switch (node.GetPrincipalInterfaceType()) {
    case intfIInteger: {
        CIntegerPtr value(&node);
        // The maximum is asked for after the minimum has been written, so a limit that depends on
        // the current value is evaluated again. If both writes succeed, the maximum was written
        // last.
        value->SetValue(value->GetMin());
        value->SetValue(value->GetMax());
        break;
    }
    case intfIFloat: {
        CFloatPtr value(&node);
        value->SetValue(value->GetMin());
        value->SetValue(value->GetMax());
        break;
    }
    case intfIBoolean: {
        CBooleanPtr value(&node);
        value->SetValue(!value->GetValue());
        break;
    }
    case intfIString: {
        CStringPtr value(&node);
        value->SetValue(value->GetValue());
        break;
    }
    case intfICommand:
        CCommandPtr(&node)->Execute();
        break;
    case intfIEnumeration: {
        CEnumerationPtr value(&node);
        gcstring_vector symbols;
        value->GetSymbolics(symbols);
        // A symbol that is refused with an exception ends the loop, since the guard is around the
        // whole of writeNode.
        for (size_t i = 0; i < symbols.size(); ++i)
            value->FromString(symbols[i]);
        break;
    }
    case intfIRegister: {
        CRegisterPtr value(&node);
        std::vector<uint8_t> bytes;
        readRegister(*value, bytes);
        if (!bytes.empty())
            value->Set(bytes.data(), static_cast<int64_t>(bytes.size()));
        break;
    }
    default: {
        CValuePtr text(&node);
        if (text.IsValid())
            text->FromString(text->ToString());
        break;
    }
    }
}

// One step guarded on its own, so that a refusal of one does not hide the next.
template <typename TStep>
void guarded(TStep step)
{
    // Catches GenericException, which is also what checkAccess throws, so a port refusal ends just
    // the current step.
    try {
        step();
    } catch (const GenICam::GenericException&) {
    }
}

}  // namespace

void CPatternMemoryPort::Read(void* buffer, int64_t address, int64_t length)
{
    checkAccess(address, length);
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (int64_t k = 0; k < length; ++k) {
        const auto written = m_written.find(address + k);
        bytes[k] = written != m_written.end() ? written->second : patternByte(address + k);
    }
}

void CPatternMemoryPort::Write(const void* buffer, int64_t address, int64_t length)
{
    checkAccess(address, length);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    for (int64_t k = 0; k < length; ++k) {
        auto written = m_written.find(address + k);
        // A byte already in the map can be changed even when the map is full; only new addresses
        // are dropped. With 65535 bytes kept, a 4-byte write to new addresses stores its first
        // byte, and the other three go on reading as the pattern.
        if (written != m_written.end())
            written->second = bytes[k];
        else if (m_written.size() < kMaxWrittenBytes)
            m_written.emplace(address + k, bytes[k]);
    }
}

void walkNodes(INodeMap& map, EWalk walk)
{
    node_vector nodes;
    map.GetNodes(nodes);
    if (nodes.size() > kMaxNodes)
        nodes.resize(kMaxNodes);
    // This pass finishes before anything is written, so the reads see the map as the caller handed
    // it over, not as changed by writes of this walk.
    for (INode* node : nodes) {
        guarded([node] { readNode(*node); });
        guarded([node] { node->GetAccessMode(); });
    }
    if (walk != EWalk::kWriteAndRead)
        return;
    // Each node is read back straight after its own write, and also when that write threw. Writes
    // accumulate, so later nodes are evaluated against what earlier ones left behind.
    for (INode* node : nodes) {
        guarded([node] { writeNode(*node); });
        guarded([node] { readNode(*node); });
    }
}

}  // namespace Dadad::Fuzz
