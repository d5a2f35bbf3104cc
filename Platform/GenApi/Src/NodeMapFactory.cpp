/*
 * Turns description bytes, plain or zipped XML, into node maps. Loading parses the bytes and
 * builds a first map at once; the first creation hands that map out, and later ones build anew
 * from the kept document. The state sits in one Impl behind a shared pointer, so copies of a
 * factory share the document, the prepared map and the error text. A std::exception during loading
 * or creation ends as that text, with the factory left unloaded or a null map returned.
 */
#include "GenApi/NodeMapFactory.h"

#include <new>
#include <string>

#include <pugixml.hpp>

#include "GenApi/Src/NodeMap.h"
#include "GenApi/Src/XmlLoader.h"
#include "GenApi/Src/ZipReader.h"
#include "Log/KxLog.h"

namespace GenApi_3_0 {

class CNodeMapFactory::Impl
{
public:
    void load(EContentType contentType, const void* data, size_t size)
    {
        try {
            if (data == nullptr || size == 0) {
                m_error = "no description data";
                return;
            }
            const auto* bytes = static_cast<const uint8_t*>(data);
            auto document = std::make_unique<pugi::xml_document>();
            if (contentType == ContentType_ZippedXml) {
                // The limit for the unpacked XML bounds the packed bytes too, before any unpacking
                // starts.
                if (size > Detail::SDescriptionLimits::kMaxXmlBytes) {
                    m_error = "zip of " + std::to_string(size) + " bytes is larger than allowed";
                    return;
                }
                std::string xml;
                // Parsing runs only after a successful extraction; whichever step fails has
                // m_error at hand for its reason.
                if (!Detail::extractXmlFromZip(bytes, size, Detail::SDescriptionLimits::kMaxXmlBytes, xml, m_error) ||
                    !Detail::parseDescription(xml.data(), xml.size(), *document, m_error))
                    return;
            } else if (contentType == ContentType_Xml) {
                if (!Detail::parseDescription(reinterpret_cast<const char*>(bytes), size, *document, m_error))
                    return;
            } else {
                m_error = "unknown content type " + std::to_string(static_cast<int>(contentType));
                return;
            }
            // built once here, so that a description that cannot become a node map is known at once
            m_prepared = Detail::buildNodeMap(*document, "Device", m_error);
            if (m_prepared)
                m_document = std::move(document);
        } catch (const std::bad_alloc&) {
            m_error = "out of memory while loading the description";
        } catch (const std::exception& e) {
            m_error = std::string("loading the description failed: ") + e.what();
        }
        // Without a document there is no map either: a load that fails midway leaves nothing for
        // create to hand out.
        if (!m_document)
            m_prepared.reset();
    }

    INodeMap* create(const gcstring& deviceName, bool doRelease)
    {
        try {
            // Moving empties m_prepared, so the same map is not handed out twice; the next call
            // finds it null and builds from the document.
            std::unique_ptr<Detail::CNodeMap> map = std::move(m_prepared);
            if (!map && m_document)
                map = Detail::buildNodeMap(*m_document, deviceName.str(), m_error);
            // After this a later call has neither a prepared map nor a document and returns null,
            // and loaded() turns false.
            if (doRelease)
                m_document.reset();
            if (!map)
                return nullptr;
            // The prepared map was built under the name "Device", so it takes the caller's name
            // here; ownership then passes to the caller.
            map->setDeviceName(deviceName.str());
            return map.release();
        } catch (const std::exception& e) {
            m_error = std::string("building the node map failed: ") + e.what();
            return nullptr;
        }
    }

    bool loaded() const { return static_cast<bool>(m_document); }
    const std::string& error() const { return m_error; }
    void release()
    {
        m_document.reset();
        m_prepared.reset();
    }

private:
    std::string m_error;
    std::unique_ptr<pugi::xml_document> m_document;
    std::unique_ptr<Detail::CNodeMap> m_prepared;
};

CNodeMapFactory::CNodeMapFactory()
    : m_impl(std::make_shared<Impl>())
{}

// The cache usage and the bool are accepted but have no effect here.
CNodeMapFactory::CNodeMapFactory(EContentType ContentType, const void* pData, size_t DataSize, ECacheUsage_t, bool)
    : m_impl(std::make_shared<Impl>())
{
    m_impl->load(ContentType, pData, DataSize);
    if (!m_impl->error().empty())
        KXLOG_WARN("GenICam description not loaded: %s", m_impl->error().c_str());
}

CNodeMapFactory::CNodeMapFactory(EContentType ContentType, const gcstring& Data, ECacheUsage_t CacheUsage,
                                 bool SuppressStringsOnLoad)
    : CNodeMapFactory(ContentType, Data.c_str(), Data.size(), CacheUsage, SuppressStringsOnLoad)
{}

CNodeMapFactory::~CNodeMapFactory() = default;
CNodeMapFactory::CNodeMapFactory(const CNodeMapFactory& other) = default;
CNodeMapFactory& CNodeMapFactory::operator=(const CNodeMapFactory& other) = default;

bool CNodeMapFactory::IsLoaded() const
{
    return m_impl->loaded();
}

gcstring CNodeMapFactory::GetLastError() const
{
    return gcstring(m_impl->error());
}

INodeMap* CNodeMapFactory::CreateNodeMap(const gcstring& DeviceName, bool DoRelease)
{
    return m_impl->create(DeviceName, DoRelease);
}

void CNodeMapFactory::ReleaseCameraDescriptionFileData()
{
    m_impl->release();
}

}  // namespace GenApi_3_0
