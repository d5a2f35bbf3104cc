// The nodes that structure a node map rather than hold a value: Category, Port (plain, chunk or
// event port) and the placeholders for legacy elements that are loaded but not supported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "GenApi/Src/Node.h"

namespace GenApi_3_0::Detail {

class CCategoryNode final : public CNodeImpl, public virtual ICategory
{
public:
    using CNodeImpl::CNodeImpl;

    bool parseProperty(std::string_view tag, const pugi::xml_node& property) override;
    void resolve() override;
    // The features: categories are their parents, and a loop of categories is caught like any cycle.
    void collectValueLinks(std::vector<CNodeImpl*>& reading, std::vector<CNodeImpl*>& writing) const override;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfICategory; }

    void GetFeatures(FeatureList_t& Features) const override;
    // Resolved features, in document order.
    const std::vector<CNodeImpl*>& features() const { return m_features; }

private:
    EAccessMode ownAccessMode() const override { return RO; }

    std::vector<std::string> m_featureNames;
    std::vector<CNodeImpl*> m_features;
};

// A Port node forwards to the application's IPort that the node map connects to it. A chunk or event
// port that no IPort was connected to reads instead the bytes its adapter attached last: read-only,
// bounded by what was attached, and not available (NA) while nothing is.
class CPortNode : public CNodeImpl, public virtual IPort
{
public:
    using CNodeImpl::CNodeImpl;

    bool parseProperty(std::string_view tag, const pugi::xml_node& property) override;
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIPort; }

    // Throw AccessException while no port is connected and nothing is attached, and
    // OutOfRangeException for bytes outside the attached data; the port's own exceptions pass through.
    void Read(void* pBuffer, int64_t Address, int64_t Length) override;
    void Write(const void* pBuffer, int64_t Address, int64_t Length) override;

    // The application's port; kept, not owned.
    void connect(IPort* port) { m_port = port; }
    bool connected() const { return m_port != nullptr; }
    // The application's port's own mode; only while connected.
    EAccessMode applicationMode() const { return m_port->GetAccessMode(); }
    bool isChunkPort() const { return !m_chunkId.empty(); }
    bool isEventPort() const { return !GetEventID().empty(); }
    const std::string& chunkId() const { return m_chunkId; }

    // For the adapters, under the map's lock: copies the bytes the port reads from now on, or forgets them.
    void attachData(const uint8_t* data, size_t bytes);
    void detachData();
    bool dataAttached() const { return m_attached; }

protected:
    std::string m_chunkId;

private:
    EAccessMode ownAccessMode() const override;
    bool readsAttachedData() const { return m_port == nullptr && (isChunkPort() || isEventPort()); }

    IPort* m_port = nullptr;
    std::vector<uint8_t> m_data;  // guarded by the map's lock; grows only, reused for every attach
    size_t m_dataBytes = 0;       // guarded by the map's lock
    bool m_attached = false;      // guarded by the map's lock
};

class CChunkPortNode final : public CPortNode, public virtual IChunkPort
{
public:
    CChunkPortNode(CNodeMap& map, std::string name, ENameSpace nameSpace, std::string chunkId)
        : CPortNode(map, std::move(name), nameSpace)
    {
        m_chunkId = std::move(chunkId);
    }

    gcstring GetChunkID() const override { return gcstring(m_chunkId); }
};

// ConfRom, TextDesc, IntKey, AdvFeatureLock, SmartFeature and the generic Node of old schemas:
// present in the map so that files using them load, but not implemented.
class CLegacyNode final : public CNodeImpl
{
public:
    using CNodeImpl::CNodeImpl;

    bool parseProperty(std::string_view tag, const pugi::xml_node& property) override
    {
        CNodeImpl::parseProperty(tag, property);
        return true;  // their own properties are accepted and not used
    }
    EInterfaceType GetPrincipalInterfaceType() const override { return intfIBase; }

private:
    EAccessMode ownAccessMode() const override { return NI; }
};

}  // namespace GenApi_3_0::Detail
