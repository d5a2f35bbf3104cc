// The integrated camera's configuration file: ten features as the texts of the children of
// "common_attribute", saved through the feature getters and applied through the setters.
#include "GenICam/Src/Interface/IntegratedCameraImpl.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>

#include <pugixml.hpp>

namespace Vorna {
namespace GenICam {
namespace {

using Camera = CIntegratedCamera::Impl;

constexpr int kNotOpened = 0x10000006;
constexpr int kParamInvalid = 0x10000007;
constexpr int kCreateFail = 0x1000000E;
constexpr int kNotCommon = 0x1000000F;
constexpr int kNotExist = 0x10000010;
constexpr int kFormatError = 0x10000011;
constexpr int kLoadFail = 0x10000012;

constexpr const char* kRoot = "common_attribute";
// Room for any double printed with six decimals (about 320 characters at most).
constexpr size_t kValueBytes = 1024;

std::string integerText(long value)
{
    char text[kValueBytes] = {};
    std::snprintf(text, sizeof(text), "%ld", value);
    return text;
}

std::string doubleText(double value)
{
    char text[kValueBytes] = {};
    std::snprintf(text, sizeof(text), "%f", value);
    return text;
}

std::string boolText(bool value)
{
    return value ? "true" : "false";
}

// One element: how its value is read for saving (false stops the save) and applied when loaded.
struct SElement
{
    const char* name;
    bool (*save)(Camera& camera, std::string& text);
    bool (*load)(Camera& camera, const pugi::xml_text& text);
};

// In the order saving writes them.
constexpr SElement kElements[] = {
    {"DeviceUserID",
     [](Camera& camera, std::string& text) {
         text = camera.getDeviceUserID();
         return true;
     },
     [](Camera& camera, const pugi::xml_text& text) { return camera.setDeviceUserID(text.as_string("")); }},
    // an integer that cannot be read is saved as the -1 its getter answers
    {"Width",
     [](Camera& camera, std::string& text) {
         text = integerText(camera.getWidth());
         return true;
     },
     [](Camera& camera, const pugi::xml_text& text) { return camera.setWidth(text.as_llong(0)); }},
    {"Height",
     [](Camera& camera, std::string& text) {
         text = integerText(camera.getHeight());
         return true;
     },
     [](Camera& camera, const pugi::xml_text& text) { return camera.setHeight(text.as_llong(0)); }},
    {"Brightness",
     [](Camera& camera, std::string& text) {
         text = integerText(camera.getBrightness());
         return true;
     },
     [](Camera& camera, const pugi::xml_text& text) { return camera.setBrightness(text.as_llong(0)); }},
    {"Contrast",
     [](Camera& camera, std::string& text) {
         text = integerText(camera.getContrast());
         return true;
     },
     [](Camera& camera, const pugi::xml_text& text) { return camera.setContrast(text.as_llong(0)); }},
    {"GainRaw",
     [](Camera& camera, std::string& text) {
         double value = 0;
         if (!camera.getGain(value))
             return false;
         text = doubleText(value);
         return true;
     },
     [](Camera& camera, const pugi::xml_text& text) { return camera.setGain(text.as_double(0.0)); }},
    {"ExposureTime",
     [](Camera& camera, std::string& text) {
         double value = 0;
         if (!camera.getExposureTime(value))
             return false;
         text = doubleText(value);
         return true;
     },
     [](Camera& camera, const pugi::xml_text& text) { return camera.setExposureTime(text.as_double(0.0)); }},
    {"Gamma",
     [](Camera& camera, std::string& text) {
         double value = 0;
         if (!camera.getGamma(value))
             return false;
         text = doubleText(value);
         return true;
     },
     [](Camera& camera, const pugi::xml_text& text) { return camera.setGamma(text.as_double(0.0)); }},
    // a boolean that cannot be read is saved as false
    {"ReverseX",
     [](Camera& camera, std::string& text) {
         text = boolText(camera.getXRevise());
         return true;
     },
     [](Camera& camera, const pugi::xml_text& text) { return camera.setXRevise(text.as_bool(false)); }},
    {"ReverseY",
     [](Camera& camera, std::string& text) {
         text = boolText(camera.getYRevise());
         return true;
     },
     [](Camera& camera, const pugi::xml_text& text) { return camera.setYRevise(text.as_bool(false)); }},
};

// The element of the name (exact letters); null for any other, a text node's empty name included.
const SElement* elementNamed(const char* name)
{
    for (const SElement& element : kElements) {
        if (std::strcmp(element.name, name) == 0)
            return &element;
    }
    return nullptr;
}

}  // namespace

bool CIntegratedCamera::Impl::saveConfigFile(const char* path)
{
    if (path == nullptr) {
        Detail::reportIntegrated(kParamInvalid, "param is invalid", __func__);
        return false;
    }
    if (!isOpen()) {
        Detail::reportIntegrated(kNotOpened, "the camera has not been opened", __func__);
        return false;
    }
    pugi::xml_document document;
    pugi::xml_node root = document.append_child(kRoot);
    if (root.empty()) {
        Detail::reportIntegrated(kCreateFail, "create xml file fail", __func__);
        return false;
    }
    for (const SElement& element : kElements) {
        pugi::xml_node node = root.append_child(element.name);
        if (node.empty()) {
            Detail::reportIntegrated(kCreateFail, "create xml file fail", __func__);
            return false;
        }
        // the getter recorded why
        std::string text;
        if (!element.save(*this, text))
            return false;
        // set as text, escaped: a value from the camera never becomes markup that a later load would apply;
        // an empty one leaves an empty element
        if (!text.empty() && !node.text().set(text.c_str())) {
            Detail::reportIntegrated(kCreateFail, "create xml file fail", __func__);
            return false;
        }
    }
    if (!document.save_file(path, "\t", pugi::format_indent, pugi::encoding_auto)) {
        Detail::reportIntegrated(kCreateFail, "create xml file fail", __func__);
        return false;
    }
    return true;
}

bool CIntegratedCamera::Impl::loadConfigFile(const char* path)
{
    if (path == nullptr) {
        Detail::reportIntegrated(kParamInvalid, "param is invalid", __func__);
        return false;
    }
    if (!isOpen()) {
        Detail::reportIntegrated(kNotOpened, "the camera has not been opened", __func__);
        return false;
    }
    // a directory or a device is no configuration: pugixml would ask for an allocation of the size such a
    // file seems to have (2^63 bytes for a directory), or wait on a pipe for a writer
    struct stat status = {};
    if (::stat(path, &status) == 0 && !S_ISREG(status.st_mode)) {
        Detail::reportIntegrated(kFormatError, "the config file format is error", __func__);
        return false;
    }
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_file(path, pugi::parse_default, pugi::encoding_auto);
    if (parsed.status == pugi::status_file_not_found) {
        Detail::reportIntegrated(kNotExist, "the config file is not exist", __func__);
        return false;
    }
    // a cut file leaves a partial tree: nothing of it is applied
    if (!parsed || std::strcmp(document.document_element().name(), kRoot) != 0) {
        Detail::reportIntegrated(kFormatError, "the config file format is error", __func__);
        return false;
    }
    // elements in document order; what was applied before a failure stays
    for (pugi::xml_node child = document.document_element().first_child(); child; child = child.next_sibling()) {
        const SElement* element = elementNamed(child.name());
        if (element == nullptr) {
            Detail::reportIntegrated(kNotCommon, "is not common attribute", __func__);
            return false;
        }
        if (!element->load(*this, child.text())) {
            Detail::reportIntegrated(kLoadFail, "load attribute fail", __func__);
            return false;
        }
    }
    return true;
}

}  // namespace GenICam
}  // namespace Vorna
