#include "GenICam/Src/DeviceConfig.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <Infra/Thread.h>

#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalGigECameraInfo.h"
#include "GenICam/Src/InternalSystem.h"
#include "GenICam/Src/InternalUsbCameraInfo.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace {

using Node = CInternalParameterNode;
using NodeList = Infra::TVector<Memory::TSharedPtr<CInternalParameterNode>>;

// Beginner, expert and guru features are saved; invisible ones are not.
constexpr int kGuru = 2;
// Floating-point values this close to the device's are not written again: the text keeps five
// decimals, and a write of a nearly equal value would only cost a round trip.
constexpr double kFloatTolerance = 0.001;
// These settle in the device before they take a new value.
constexpr int kSettleMs = 10;
// A category tree nests far less; a deeper one is cut there rather than walked without end.
constexpr size_t kMaxCategoryDepth = 64;
constexpr int kTypeGige = 0;
constexpr int kTypeUsb3 = 1;
constexpr size_t kNumberTextBytes = 64;

std::string text(const Infra::CString& value)
{
    return std::string(value.data(), value.length());
}

Infra::CString cstring(const std::string& value)
{
    return Infra::CString(value.data(), value.size());
}

// Numbers in a file are read leniently (no number is 0) and saturate instead of overflowing.
int64_t parseInteger(const std::string& value)
{
    return std::strtoll(value.c_str(), nullptr, 10);
}

double parseFloat(const std::string& value)
{
    return std::strtod(value.c_str(), nullptr);
}

bool isBlankText(const std::string& value)
{
    return !value.empty() && value.find_first_not_of(" \t\n\r") == std::string::npos;
}

// Appends <name>value</name>; the element's text is kept even when empty, so that an element for
// each field stands in the file. A parser drops text that is nothing but blanks as the layout between
// elements: such a value goes into a CDATA section, which it keeps.
void appendTextElement(TiXmlNode* parent, const char* name, const std::string& value)
{
    TiXmlElement* element = new TiXmlElement(name);
    TiXmlText* textNode = new TiXmlText(value.c_str());
    textNode->SetCDATA(isBlankText(value));
    element->LinkEndChild(textNode);
    parent->LinkEndChild(element);
}

// The element's text; false for an element whose first child is not text (no text at all, or a
// comment or element first), which must not be taken for a value.
bool elementText(const TiXmlElement* element, std::string& value)
{
    const TiXmlNode* first = element->FirstChild();
    const TiXmlText* textNode = first != nullptr ? first->ToText() : nullptr;
    if (textNode == nullptr)
        return false;
    value = textNode->Value();
    return true;
}

bool hasChildElement(const TiXmlElement* element)
{
    return element->FirstChildElement() != nullptr;
}

bool isClosed(const Memory::TSharedPtr<CInternalCamera>& camera, const Infra::CString& key)
{
    if (camera->isConnected(true))
        return false;
    Infra::CString keyText = key;
    KXLOG_ERROR("The camera has not been opened. CameraKey[%s]", keyText.c_str());
    return true;
}

}  // namespace

bool isHostAddressFeature(const std::string& name)
{
    return name == "GevSCPHostPort" || name == "GevSCDA" || name == "GevMCDA" || name == "GevMCPHostPort";
}

CDeviceConfig::CameraPtr CDeviceConfig::findCamera(const Infra::CString& key)
{
    const CameraPtr camera = CInternalSystem::getInstance().getCameraPtr(key);
    if (!camera) {
        Infra::CString keyText = key;
        KXLOG_ERROR("Get camera failed, camera already not exist! CameraKey[%s]", keyText.c_str());
    }
    return camera;
}

// The two directions answer a missing or closed camera with different codes, which callers pass on.
int CDeviceConfig::checkOpen(const CameraPtr& camera, int gone, int notOpen)
{
    if (!camera)
        return gone;
    if (!camera->isConnected(true)) {
        const Infra::CString key = camera->getKey();
        KXLOG_ERROR("The camera has not been opened. CameraKey[%s]", key.c_str());
        return notOpen;
    }
    return kOk;
}

int CDeviceConfig::getConfigXmlDoc(TiXmlDocument& document, const Infra::CString& key)
{
    return getConfigXmlDoc(document, findCamera(key));
}

int CDeviceConfig::getConfigXmlDoc(TiXmlDocument& document, const CameraPtr& camera)
{
    const int found = checkOpen(camera, kClosed, kNotOpen);
    if (found != kOk)
        return found;
    const Infra::CString key = camera->getKey();
    NodeList children;
    if (!Node(camera, "Root").getChildren(children)) {
        KXLOG_ERROR("Get children params failed!");
        return kBadFile;
    }
    m_selectors.clear();
    m_visited.clear();
    for (const NodePtr& child : children)
        InitMapParamToSelectors(*child, 1);
    m_written.clear();
    m_visited.clear();

    document.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    TiXmlNode* device = document.InsertEndChild(TiXmlElement("device"));
    if (device == nullptr || device->ToElement() == nullptr) {
        KXLOG_ERROR("create xml file failed.");
        return kCannotWrite;
    }
    writeDeviceInfo(device, camera);
    TiXmlNode* property = device->LinkEndChild(new TiXmlElement("Property"));

    // read again: what is available may have changed since the selectors were gathered
    children.clear();
    Node(camera, "Root").getChildren(children);
    for (const NodePtr& child : children) {
        if (isClosed(camera, key))
            return kClosed;
        if (writeGenParamToXml(child, property, camera, 1) == kClosed)
            return kClosed;
    }
    return kOk;
}

void CDeviceConfig::writeDeviceInfo(TiXmlNode* device, const CameraPtr& camera)
{
    TiXmlNode* info = device->LinkEndChild(new TiXmlElement("DeviceInfo"));
    appendTextElement(info, "DeviceKey", text(camera->getKey()));
    appendTextElement(info, "DeviceModelName", text(camera->getModelName()));
    appendTextElement(info, "DeviceVersion", text(camera->getDeviceVersion()));
    if (camera->getType() == kTypeGige) {
        const CInternalGigECameraInfo gige(camera);
        // a text that cannot be read stays empty
        Infra::CString ip, mac, mask, gateway;
        gige.getIpAddress(ip);
        gige.getMacAddress(mac);
        gige.getSubnetMask(mask);
        gige.getGateway(gateway);
        appendTextElement(info, "ip", text(ip));
        appendTextElement(info, "mac", text(mac));
        appendTextElement(info, "subnet_mask", text(mask));
        appendTextElement(info, "default_gateway", text(gateway));
    } else if (camera->getType() == kTypeUsb3) {
        const CInternalUsbCameraInfo usb(camera);
        Infra::CString guid;
        usb.getDeviceGuid(guid);
        appendTextElement(info, "guid", text(guid));
    }
}

void CDeviceConfig::InitMapParamToSelectors(const CInternalParameterNode& node, size_t depth)
{
    if (node.getVisibility() > kGuru || depth > kMaxCategoryDepth)
        return;
    const std::string name = text(node.getName());
    if (!m_visited.insert(name).second)
        return;
    Infra::TVector<Infra::CString> selectors;
    node.getSelectorsName(selectors);
    for (const Infra::CString& selectorName : selectors) {
        std::vector<std::string>& selected = m_selectors[text(selectorName)];
        if (std::find(selected.begin(), selected.end(), name) == selected.end())
            selected.push_back(name);
    }
    NodeList children;
    node.getChildren(children);
    for (const NodePtr& child : children)
        InitMapParamToSelectors(*child, depth + 1);
}

int CDeviceConfig::writeGenParamToXml(const NodePtr& node, TiXmlNode* parent, const CameraPtr& camera, size_t depth)
{
    if (!node) {
        KXLOG_ERROR("invalid param, pParam is null.");
        return kParamInvalid;
    }
    if (depth > kMaxCategoryDepth)
        return kOk;
    const std::string name = text(node->getName());
    if (!m_visited.insert(name).second)
        return kOk;
    if (node->isWriteable() && node->isReadable() && node->getVisibility() <= kGuru) {
        if (isHostAddressFeature(name) || m_written.count(name) != 0)
            return kOk;
        WriteSelectedParams(name, parent, camera);
    }
    NodeList children;
    node->getChildren(children);
    const Infra::CString key = camera->getKey();
    for (const NodePtr& child : children) {
        if (isClosed(camera, key))
            return kClosed;
        // a closed camera stops the whole walk at once
        if (writeGenParamToXml(child, parent, camera, depth + 1) == kClosed)
            return kClosed;
    }
    return kOk;
}

void CDeviceConfig::WriteSelectedParams(const std::string& name, TiXmlNode* parent, const CameraPtr& camera)
{
    Node node(camera, cstring(name));
    if (!node.isWriteable() || !node.isReadable())
        return;
    const std::string value = getParaStrValue(node);
    if (value.empty())
        return;
    const auto selector = m_selectors.find(name);
    // a selector already being walked is written as it stands: two selectors that select each
    // other would otherwise recurse without end
    const bool walking = std::find(m_selectorPath.begin(), m_selectorPath.end(), name) != m_selectorPath.end();
    Infra::TVector<Node::SEnumEntry> entries;
    uint64_t saved = 0;
    if (selector != m_selectors.end() && !walking && node.getType() == Node::FEATURE_ENUM &&
        node.getEnumEntry(entries) && entries.size() > 1 && node.getEnumValue(saved)) {
        m_selectorPath.push_back(name);
        for (const Node::SEnumEntry& entry : entries) {
            if (entry.value == saved)
                continue;
            node.setEnumValue(entry.value);
            writeSelectorGroup(name, node, selector->second, parent, camera);
        }
        // the current entry's group comes last, so that a load leaves the selector where it was
        node.setEnumValue(saved);
        writeSelectorGroup(name, node, selector->second, parent, camera);
        m_selectorPath.pop_back();
    } else {
        appendTextElement(parent, name.c_str(), value);
    }
    m_written.insert(name);
}

void CDeviceConfig::writeSelectorGroup(const std::string& name, const CInternalParameterNode& selector,
                                       const std::vector<std::string>& selected, TiXmlNode* parent,
                                       const CameraPtr& camera)
{
    TiXmlElement* group = new TiXmlElement("selectingname");
    appendTextElement(group, name.c_str(), getParaStrValue(selector));
    for (const std::string& feature : selected)
        WriteSelectedParams(feature, group, camera);
    parent->LinkEndChild(group);
}

std::string CDeviceConfig::getParaStrValue(const CInternalParameterNode& node)
{
    if (!node.isReadable())
        return std::string();
    char printed[kNumberTextBytes] = {};
    switch (node.getType()) {
    case Node::FEATURE_INT: {
        int64_t value = 0;
        if (!node.getIntValue(value))
            return std::string();
        std::snprintf(printed, sizeof(printed), "%" PRId64, value);
        break;
    }
    case Node::FEATURE_FLOAT: {
        double value = 0.0;
        if (!node.getFloatValue(value))
            return std::string();
        std::snprintf(printed, sizeof(printed), "%.5f", value);
        break;
    }
    case Node::FEATURE_ENUM: {
        uint64_t value = 0;
        if (!node.getEnumValue(value))
            return std::string();
        // the entry's integer value, signed as GenApi holds it
        std::snprintf(printed, sizeof(printed), "%" PRId64, static_cast<int64_t>(value));
        break;
    }
    case Node::FEATURE_BOOL: {
        bool value = false;
        if (!node.getBoolValue(value))
            return std::string();
        return value ? "1" : "0";
    }
    case Node::FEATURE_STRING: {
        Infra::CString value;
        return node.getStringValue(value) ? text(value) : std::string();
    }
    default:
        return std::string();
    }
    return printed;
}

int CDeviceConfig::setConfigXmlDoc(TiXmlDocument document, const Infra::CString& key,
                                   Infra::TVector<Infra::CString>& failed)
{
    return setConfigXmlDoc(document, findCamera(key), failed);
}

int CDeviceConfig::setConfigXmlDoc(TiXmlDocument document, const CameraPtr& camera,
                                   Infra::TVector<Infra::CString>& failed)
{
    const int found = checkOpen(camera, kNoCamera, kClosed);
    if (found != kOk)
        return found;
    m_failed.clear();
    failed.clear();
    // failures are not forgotten between the passes: a feature the first pass could not set stays
    // listed even when the second one sets it
    for (int pass = 0; pass < 2; ++pass) {
        const int status = applyDocument(document, camera);
        if (status != kOk)
            return status;
    }
    for (const std::string& name : m_failed)
        failed.push_back(cstring(name));
    return kOk;
}

int CDeviceConfig::applyDocument(const TiXmlDocument& document, const CameraPtr& camera)
{
    const TiXmlElement* info = GetFirstNode(&document, "DeviceInfo");
    if (info == nullptr) {
        KXLOG_ERROR("DeviceInfo node can not be found in the xml, invalid config file.");
        return kBadFile;
    }
    const TiXmlElement* property = GetFirstNode(&document, "Property");
    if (property == nullptr) {
        KXLOG_ERROR("Property node can not be found in the xml, invalid config file.");
        return kBadFile;
    }
    const TiXmlElement* model = info->FirstChildElement("DeviceModelName");
    if (model == nullptr) {
        KXLOG_ERROR("DeviceModelName can not be found in the xml, invalid config file.");
        return kBadFile;
    }
    // an element without text names the empty model, as a camera without a model name saves it
    std::string fileModel;
    elementText(model, fileModel);
    if (fileModel != text(camera->getModelName())) {
        KXLOG_ERROR("DeviceModelName is incorrect.");
        return kOtherModel;
    }
    const Infra::CString key = camera->getKey();
    for (const TiXmlElement* element = property->FirstChildElement(); element != nullptr;
         element = element->NextSiblingElement()) {
        if (isClosed(camera, key))
            return kClosed;
        if (setXmlNodeToDevice(element, camera, 1) == kClosed)
            return kClosed;
    }
    return kOk;
}

int CDeviceConfig::setXmlNodeToDevice(const TiXmlElement* element, const CameraPtr& camera, size_t depth)
{
    if (element == nullptr) {
        KXLOG_ERROR("invalid param, pNode is null.");
        return kParamInvalid;
    }
    if (!hasChildElement(element)) {
        setLeafToDevice(element, camera);
        return kOk;
    }
    if (depth > kMaxFileDepth) {
        KXLOG_ERROR("group[%s] nests deeper than %zu levels, skipped", element->Value(), kMaxFileDepth);
        return kOk;
    }
    // the selector's element comes first in a group, so it is set before the features it selects
    const Infra::CString key = camera->getKey();
    for (const TiXmlElement* child = element->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        if (isClosed(camera, key))
            return kClosed;
        if (setXmlNodeToDevice(child, camera, depth + 1) == kClosed)
            return kClosed;
    }
    return kOk;
}

void CDeviceConfig::setLeafToDevice(const TiXmlElement* element, const CameraPtr& camera)
{
    const std::string name = element->Value();
    if (isHostAddressFeature(name))
        return;
    std::string value;
    if (!elementText(element, value)) {
        noteFailure(name, value);
        return;
    }
    Node node(camera, cstring(name));
    if (!node.isWriteable()) {
        noteFailure(name, value);
        return;
    }
    if (name == "BalanceRatio" || name == "ExposureTime")
        Infra::CThread::sleep(kSettleMs);
    if (!setGenParaValue(node, value))
        noteFailure(name, value);
}

void CDeviceConfig::noteFailure(const std::string& name, const std::string& value)
{
    if (std::find(m_failed.begin(), m_failed.end(), name) == m_failed.end())
        m_failed.push_back(name);
    KXLOG_ERROR("set param[%s] failed, param value[%s]", name.c_str(), value.c_str());
}

bool CDeviceConfig::setGenParaValue(CInternalParameterNode& node, const std::string& value)
{
    if (value.empty())
        return false;
    Infra::CString current;
    switch (node.getType()) {
    case Node::FEATURE_FLOAT:
        if (node.getValueAsString(current) &&
            std::fabs(parseFloat(text(current)) - parseFloat(value)) <= kFloatTolerance)
            return true;
        return node.setFloatValue(parseFloat(value));
    case Node::FEATURE_BOOL: {
        const bool wanted = value == "1";
        bool now = false;
        if (node.getBoolValue(now) && now == wanted)
            return true;
        return node.setBoolValue(wanted);
    }
    case Node::FEATURE_ENUM: {
        const uint64_t wanted = static_cast<uint64_t>(parseInteger(value));
        uint64_t now = 0;
        if (node.getEnumValue(now) && now == wanted)
            return true;
        return node.setEnumValue(wanted);
    }
    default:
        break;
    }
    if (node.getValueAsString(current) && text(current) == value)
        return true;
    switch (node.getType()) {
    case Node::FEATURE_INT:
        return node.setIntValue(parseInteger(value));
    case Node::FEATURE_STRING:
        return node.setStringValue(cstring(value));
    default:
        // commands, registers and categories hold no value to restore
        return true;
    }
}

// Depth first in document order without recursion, so that no nesting of the document can exhaust
// the stack.
const TiXmlElement* CDeviceConfig::GetFirstNode(const TiXmlNode* top, const char* name)
{
    const TiXmlNode* node = top->FirstChild();
    while (node != nullptr) {
        const TiXmlElement* element = node->ToElement();
        if (element != nullptr && std::strcmp(element->Value(), name) == 0)
            return element;
        if (node->FirstChild() != nullptr) {
            node = node->FirstChild();
            continue;
        }
        while (node != nullptr && node != top && node->NextSibling() == nullptr)
            node = node->Parent();
        node = (node == nullptr || node == top) ? nullptr : node->NextSibling();
    }
    return nullptr;
}

}  // namespace GenICam
}  // namespace Vorna
