#include "GenApi/Src/StructureNodes.h"

#include "GenApi/GCException.h"
#include "GenApi/Src/PropertyText.h"

namespace GenApi_3_0::Detail {

bool CCategoryNode::parseProperty(const std::string& tag, const pugi::xml_node& property)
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
    m_featureNames.clear();
}

void CCategoryNode::collectValueLinks(std::vector<CNodeImpl*>& reading, std::vector<CNodeImpl*>&) const
{
    reading.insert(reading.end(), m_features.begin(), m_features.end());
}

void CCategoryNode::GetFeatures(FeatureList_t& Features) const
{
    Features.insert(Features.end(), m_features.begin(), m_features.end());
}

bool CPortNode::parseProperty(const std::string& tag, const pugi::xml_node& property)
{
    // ChunkID is taken by the loader, which makes a chunk port of it; the rest has no effect here
    if (tag == "ChunkID" || tag == "SwapEndianess" || tag == "CacheChunkData")
        return true;
    return CNodeImpl::parseProperty(tag, property);
}

EAccessMode CPortNode::ownAccessMode() const
{
    if (m_port == nullptr)
        return NA;
    return Combine(m_port->GetAccessMode(), RW);
}

void CPortNode::Read(void* pBuffer, int64_t Address, int64_t Length)
{
    if (m_port == nullptr)
        throw ACCESS_EXCEPTION("Port '%s' is not connected", nameOf(*this));
    m_port->Read(pBuffer, Address, Length);
}

void CPortNode::Write(const void* pBuffer, int64_t Address, int64_t Length)
{
    if (m_port == nullptr)
        throw ACCESS_EXCEPTION("Port '%s' is not connected", nameOf(*this));
    m_port->Write(pBuffer, Address, Length);
}

}  // namespace GenApi_3_0::Detail
