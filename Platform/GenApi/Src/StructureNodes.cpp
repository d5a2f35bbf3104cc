/*
 * Gives categories their list of features and lets a port serve reads from one of two places. A
 * category records names while its properties are parsed and turns them into node pointers in
 * resolve(), so its list is empty before that call. A port forwards to the connected application
 * port; a chunk or event port with none connected serves its own copy of the bytes last passed to
 * attachData(). Read and Write take the map's lock themselves, while attachData and detachData
 * expect the caller to hold it.
 */
#include "GenApi/Src/StructureNodes.h"

#include <cstring>

#include "GenApi/GCException.h"
#include "GenApi/Src/PropertyText.h"

namespace GenApi_3_0::Detail {

bool CCategoryNode::parseProperty(std::string_view tag, const pugi::xml_node& property)
{
    if (tag != "pFeature")
        return CNodeImpl::parseProperty(tag, property);
    m_featureNames.push_back(propertyText(property));
    return true;
}

void CCategoryNode::resolve()
{
    CNodeImpl::resolve();
    // a category listing a feature the file lacks still shows the others
    for (const std::string& name : m_featureNames) {
        if (CNodeImpl* node = m_map.find(name))
            m_features.push_back(node);
    }
    // The names are spent, so a second resolve() adds nothing and no feature is listed twice.
    m_featureNames.clear();
}

void CCategoryNode::collectValueLinks(std::vector<CNodeImpl*>& reading, std::vector<CNodeImpl*>&) const
{
    reading.insert(reading.end(), m_features.begin(), m_features.end());
}

void CCategoryNode::GetFeatures(FeatureList_t& Features) const
{
    // Appends to what the caller's list already holds; it is not cleared first.
    Features.insert(Features.end(), m_features.begin(), m_features.end());
}

bool CPortNode::parseProperty(std::string_view tag, const pugi::xml_node& property)
{
    // ChunkID is taken by the loader, which makes a chunk port of it; the rest has no effect here
    if (tag == "ChunkID" || tag == "SwapEndianess" || tag == "CacheChunkData")
        return true;
    return CNodeImpl::parseProperty(tag, property);
}

EAccessMode CPortNode::ownAccessMode() const
{
    if (readsAttachedData())
        return m_attached ? RO : NA;
    if (m_port == nullptr)
        return NA;
    return Combine(m_port->GetAccessMode(), RW);
}

void CPortNode::Read(void* pBuffer, int64_t Address, int64_t Length)
{
    CNodeMap::CLock lock(m_map);
    if (!readsAttachedData()) {
        if (m_port == nullptr)
            throw ACCESS_EXCEPTION("Port '%s' is not connected", nameOf(*this));
        m_port->Read(pBuffer, Address, Length);
        return;
    }
    if (!m_attached)
        throw ACCESS_EXCEPTION("Port '%s' has no %s data attached", nameOf(*this), isChunkPort() ? "chunk" : "event");
    // the address and length come from the description: never past what was attached
    if (pBuffer == nullptr || Address < 0 || Length < 0 || static_cast<uint64_t>(Address) > m_dataBytes ||
        static_cast<uint64_t>(Length) > m_dataBytes - static_cast<uint64_t>(Address))
        throw OUT_OF_RANGE_EXCEPTION("Port '%s': %lld bytes at %lld are outside the %zu bytes attached", nameOf(*this),
                                     static_cast<long long>(Length), static_cast<long long>(Address), m_dataBytes);
    // With 16 bytes attached, address 12 and length 4 pass since 4 is not above 16 - 12, while
    // length 5 throws. Address 16 with length 0 passes and copies nothing.
    if (Length > 0)
        std::memcpy(pBuffer, m_data.data() + Address, static_cast<size_t>(Length));
}

void CPortNode::Write(const void* pBuffer, int64_t Address, int64_t Length)
{
    CNodeMap::CLock lock(m_map);
    if (readsAttachedData())
        throw ACCESS_EXCEPTION("Port '%s' reads attached data and cannot be written", nameOf(*this));
    if (m_port == nullptr)
        throw ACCESS_EXCEPTION("Port '%s' is not connected", nameOf(*this));
    m_port->Write(pBuffer, Address, Length);
}

void CPortNode::attachData(const uint8_t* data, size_t bytes)
{
    // The buffer keeps its largest size: after 100 bytes and then 20 it still has 100, so reads
    // must be bounded by m_dataBytes.
    if (m_data.size() < bytes)
        m_data.resize(bytes);
    if (bytes > 0)
        std::memcpy(m_data.data(), data, bytes);
    m_dataBytes = bytes;
    m_attached = true;
}

void CPortNode::detachData()
{
    m_dataBytes = 0;
    m_attached = false;
}

}  // namespace GenApi_3_0::Detail
