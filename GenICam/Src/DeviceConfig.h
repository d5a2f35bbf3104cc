// CDeviceConfig: a camera's writable features as a configuration document, and such a document
// applied to the camera again.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <tinyxml.h>

#include <Infra/SharedPtr.h>
#include <Infra/String.h>
#include <Infra/Vector.h>

#include "GenICam/Src/InternalParameterNode.h"

namespace Vorna {
namespace GenICam {

class CInternalCamera;

// The document: a declaration, then "device" holding "DeviceInfo" (DeviceKey, DeviceModelName,
// DeviceVersion, then ip, mac, subnet_mask, default_gateway for a GigE Vision camera or guid for a
// USB3 Vision one) and "Property" (one element per feature, named by it, holding its value text; a
// selector enumeration with several listed entries as one "selectingname" group per entry, the
// current entry's last, each holding the selector's value and the features it selects).
//
// One object serves one save or one load. It takes no lock and runs on the caller's thread; feature
// access goes through the parameter cache. A save moves every multi-entry selector through its
// entries (other users of the camera see that) and leaves it where it was.
class CDeviceConfig
{
public:
    // Status codes; the callers pass them on.
    static constexpr int kOk = 0;
    static constexpr int kClosed = 2;       // save: no camera; either: closed during the walk; load: not open
    static constexpr int kNoCamera = 3;     // load: no camera under the key
    static constexpr int kBadFile = 0x100;  // save: no children of "Root"; load: a part of the file missing
    static constexpr int kOtherModel = 0x101;
    static constexpr int kNotOpen = 0x10000006;       // save only
    static constexpr int kParamInvalid = 0x10000007;  // null name, unreadable file
    static constexpr int kCannotWrite = 0x1000000E;   // save: document or file not made

    // Elements nest no deeper than this in a file that is loaded: deeper ones are refused before
    // they are parsed. A saved file nests four levels plus one per selector inside a group.
    static constexpr size_t kMaxFileDepth = 64;

    CDeviceConfig() = default;
    CDeviceConfig(const CDeviceConfig&) = delete;
    CDeviceConfig& operator=(const CDeviceConfig&) = delete;

    using CameraPtr = Memory::TSharedPtr<CInternalCamera>;

    // Fills the empty document from the camera, or from the camera under key. kClosed without a
    // camera or when it closes meanwhile, kNotOpen, kBadFile, kCannotWrite; the document is unusable
    // after a failure. A camera saves itself through the first form: the key may name a later scan's
    // twin of it.
    int getConfigXmlDoc(TiXmlDocument& document, const CameraPtr& camera);
    int getConfigXmlDoc(TiXmlDocument& document, const Infra::CString& key);
    // Applies the document to the open camera (or the one under key) in two passes, so that features
    // locked by others the first pass sets take their values the second time. failed receives the
    // features that failed in a pass, each once (kOk only; emptied once the camera is found open,
    // untouched before). kNoCamera, kClosed, kBadFile, kOtherModel.
    int setConfigXmlDoc(TiXmlDocument document, const CameraPtr& camera, Infra::TVector<Infra::CString>& failed);
    int setConfigXmlDoc(TiXmlDocument document, const Infra::CString& key, Infra::TVector<Infra::CString>& failed);

private:
    using NodePtr = Memory::TSharedPtr<CInternalParameterNode>;

    // The camera registered under key; empty, logged, without one.
    static CameraPtr findCamera(const Infra::CString& key);
    // kOk when the camera is there and open; else gone or notOpen, logged.
    static int checkOpen(const CameraPtr& camera, int gone, int notOpen);

    // Saving: which features each selector selects, from the category tree.
    void InitMapParamToSelectors(const CInternalParameterNode& node, size_t depth);
    // Saving: the writable features below node, each once, each node visited once; kClosed when the
    // camera closed.
    int writeGenParamToXml(const NodePtr& node, TiXmlNode* parent, const CameraPtr& camera, size_t depth);
    // Saving: one feature, or its groups when it is a multi-entry selector not already being walked.
    void WriteSelectedParams(const std::string& name, TiXmlNode* parent, const CameraPtr& camera);
    void writeSelectorGroup(const std::string& name, const CInternalParameterNode& selector,
                            const std::vector<std::string>& selected, TiXmlNode* parent, const CameraPtr& camera);
    void writeDeviceInfo(TiXmlNode* device, const CameraPtr& camera);
    // The value text a file holds for the feature; empty when it cannot be read.
    static std::string getParaStrValue(const CInternalParameterNode& node);

    // Loading: one pass over the document.
    int applyDocument(const TiXmlDocument& document, const CameraPtr& camera);
    int setXmlNodeToDevice(const TiXmlElement* element, const CameraPtr& camera, size_t depth);
    void setLeafToDevice(const TiXmlElement* element, const CameraPtr& camera);
    static bool setGenParaValue(CInternalParameterNode& node, const std::string& value);
    void noteFailure(const std::string& name, const std::string& value);

    // The first element of that name in document order, at any depth; null without one.
    static const TiXmlElement* GetFirstNode(const TiXmlNode* top, const char* name);

    std::set<std::string> m_written;  // features written during this save
    // nodes a walk of the category tree has met: a sub-tree that several categories share is walked
    // once, not once per path (which doubles with every shared level)
    std::set<std::string> m_visited;
    std::map<std::string, std::vector<std::string>> m_selectors;  // selector -> selected, in the order met
    std::vector<std::string> m_selectorPath;                      // selectors whose groups are being written
    std::vector<std::string> m_failed;                            // not restored, each once, first failure first
};

// Whether a feature is one of those that point the camera's stream or events at a host: a file never
// holds them and loading one never writes them, so that a file cannot redirect the camera's data.
bool isHostAddressFeature(const std::string& name);

}  // namespace GenICam
}  // namespace Vorna
