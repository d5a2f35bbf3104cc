// CNodeMapFactory: turns a camera's GenICam XML, plain or zipped, into node maps.
#pragma once

#include <cstddef>
#include <memory>

#include "GenApi/Interfaces.h"

namespace GenApi_3_0 {

// The XML comes from the device, so it is treated as outside input: the data is bounded in size
// (plain text and inflated zip entry alike), element nesting and formulas are bounded, references
// that do not resolve or that form a cycle make only the nodes concerned unusable, and no
// external entity or file is ever read.
//
// No constructor or member throws. A description that cannot be used (not XML, not a node map,
// a broken or oversized zip, duplicate node names) leaves the factory unloaded: IsLoaded() is
// false, GetLastError() says why, and CreateNodeMap returns null.
// Copies share the loaded description.
class CNodeMapFactory
{
public:
    // An empty factory: CreateNodeMap returns null.
    CNodeMapFactory();
    // Data is the XML text (ContentType_Xml) or a zip archive (ContentType_ZippedXml), copied.
    // The zip's first entry whose name ends in ".xml" is used (any case), or its only entry when
    // none does; other entries are skipped.
    CNodeMapFactory(EContentType ContentType, const void* pData, size_t DataSize,
                    ECacheUsage_t CacheUsage = CacheUsage_Automatic, bool SuppressStringsOnLoad = false);
    CNodeMapFactory(EContentType ContentType, const gcstring& Data, ECacheUsage_t CacheUsage = CacheUsage_Automatic,
                    bool SuppressStringsOnLoad = false);
    ~CNodeMapFactory();
    CNodeMapFactory(const CNodeMapFactory& other);
    CNodeMapFactory& operator=(const CNodeMapFactory& other);

    bool IsLoaded() const;
    // Why the description did not load; empty when it did.
    gcstring GetLastError() const;

    // A new node map built from the description, owned by the caller (hand it to CNodeMapRef::_Attach,
    // or delete it). Null when nothing is loaded. With DoRelease the description is dropped
    // afterwards, so a second call returns null.
    INodeMap* CreateNodeMap(const gcstring& DeviceName = "Device", bool DoRelease = true);

    // Drops the description; later CreateNodeMap calls return null.
    void ReleaseCameraDescriptionFileData();

private:
    class Impl;
    std::shared_ptr<Impl> m_impl;
};

}  // namespace GenApi_3_0
