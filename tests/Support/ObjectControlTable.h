// Every accessor of the object C interface's seven feature controls against a camera's description:
// each node is valid exactly when the description has the feature, and comes with its type's operations.
// Header-only.
#pragma once

#include <cstdint>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <GenICam/ObjectApi.h>

namespace Dadad::Test {

// Whether the description declares a feature of that name (an entry of an enumeration is no feature).
inline bool declaresFeature(const std::string& xml, const std::string& name)
{
    // The name goes into the pattern unescaped, so it must hold no regex metacharacters. Name has
    // to be the first attribute after the element's tag. The closing quote keeps "Gain" from
    // matching "GainRaw", and the first group captures the element, as Integer in <Integer
    // Name="Width".
    const std::regex declaration("<([A-Za-z]+)\\s+Name=\"" + name + "\"");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), declaration); it != std::sregex_iterator(); ++it) {
        // An enumeration entry may share its name with a feature declared further on, so an entry
        // is passed over and the search continues instead of ending with false.
        if ((*it)[1] != "EnumEntry")
            return true;
    }
    return false;
}

// What one accessor gave: its isValid answer, whether it carries a node and the operations of its type.
struct SAccessed
{
    // Starts at a value that is neither 0 nor -1, the two answers expectControlsFollowDescription
    // compares with, so a node that could not be asked fails there whether or not the feature is
    // declared.
    int32_t valid = -2;
    bool node = false;
    bool typed = false;
};

// Takes the node by value and hands its own copy's address to isValid and release. The typed check
// and isValid come first because release ends the use of the node; a caller must not release the
// same node again.
template <class Node, class Typed>
SAccessed accessed(Node node, Typed typedSlot)
{
    SAccessed seen;
    seen.node = node.priv != nullptr && node.release != nullptr && node.isValid != nullptr;
    seen.typed = typedSlot(node);
    // With priv, release or isValid missing, neither call below is made: valid stays -2 and
    // nothing is released.
    if (!seen.node)
        return seen;
    seen.valid = node.isValid(&node);
    node.release(&node);
    return seen;
}

// The slot each node type has that no other type has in its place.
inline bool intTyped(const GENICAM_IntNode& n)
{
    return n.getIncrement != nullptr && n.getMinVal != nullptr;
}
inline bool doubleTyped(const GENICAM_DoubleNode& n)
{
    return n.getMinVal != nullptr && n.getMaxVal != nullptr;
}
inline bool enumTyped(const GENICAM_EnumNode& n)
{
    return n.getEnumSymbolList != nullptr && n.getSymbolByValue != nullptr;
}
// Asks for the same two slot names as stringTyped; what separates the two is the parameter type,
// since a row that pairs an accessor with the check of another node structure does not compile.
inline bool boolTyped(const GENICAM_BoolNode& n)
{
    return n.getValue != nullptr && n.setValue != nullptr;
}
inline bool cmdTyped(const GENICAM_CmdNode& n)
{
    return n.execute != nullptr;
}
inline bool stringTyped(const GENICAM_StringNode& n)
{
    return n.getValue != nullptr && n.setValue != nullptr;
}

// The seven controls of one camera, released at the end.
class CObjectControls
{
public:
    // Each control is made independently: one failure leaves that pointer null and the others are
    // still tried. The camera is only borrowed and is not released here.
    explicit CObjectControls(GENICAM_Camera* camera)
    {
        make(GENICAM_createAcquisitionControl, camera, acquisition);
        make(GENICAM_createAnalogControl, camera, analog);
        make(GENICAM_createDeviceControl, camera, device);
        make(GENICAM_createDigitalIOControl, camera, digitalIO);
        make(GENICAM_createImageFormatControl, camera, imageFormat);
        make(GENICAM_createISPControl, camera, isp);
        make(GENICAM_createTransportLayerControl, camera, transportLayer);
    }
    ~CObjectControls()
    {
        release(acquisition);
        release(analog);
        release(device);
        release(digitalIO);
        release(imageFormat);
        release(isp);
        release(transportLayer);
    }
    // A copy would hold the same seven pointers and release each control a second time.
    CObjectControls(const CObjectControls&) = delete;
    CObjectControls& operator=(const CObjectControls&) = delete;

    // The rows call through these pointers without a null check, so this must be true before any
    // row's access runs.
    bool ok() const { return acquisition && analog && device && digitalIO && imageFormat && isp && transportLayer; }

    GENICAM_AcquisitionControl* acquisition = nullptr;
    GENICAM_AnalogControl* analog = nullptr;
    GENICAM_DeviceControl* device = nullptr;
    GENICAM_DigitalIOControl* digitalIO = nullptr;
    GENICAM_ImageFormatControl* imageFormat = nullptr;
    GENICAM_ISPControl* isp = nullptr;
    GENICAM_TransportLayerControl* transportLayer = nullptr;

private:
    // Info and Control are deduced from the signature of the create function, so one body serves
    // all seven controls. It relies on each Info structure having a pCamera member; its other
    // members are zeroed.
    template <class Info, class Control>
    static void make(int32_t (*create)(const Info*, Control**), GENICAM_Camera* camera, Control*& control)
    {
        Info info = {};
        info.pCamera = camera;
        // On failure the pointer is set back to null whatever the call stored in it, so that ok()
        // reports the gap and the destructor skips it.
        if (create(&info, &control) != 0)
            control = nullptr;
    }
    template <class Control>
    static void release(Control* control)
    {
        if (control != nullptr)
            control->release(control);
    }
};

// One line of the table: the accessor's name labels failures, the feature's name is looked up in
// the description, and access makes the call and returns what accessed() saw.
struct SControlRow
{
    const char* accessor;
    const char* feature;
    std::function<SAccessed(CObjectControls&)> access;
};

// The 42 accessors with the features they reach.
inline std::vector<SControlRow> controlRows()
{
    using C = CObjectControls;
// Builds a row from one spelling of the accessor, so label and call cannot drift apart.
// DADAD_ROW(isp, hue, "Hue", intTyped) becomes "hue", "Hue" and a lambda running
// accessed(c.isp->hue(c.isp), intTyped).
#define DADAD_ROW(group, accessor, feature, typed)                                                                     \
    {                                                                                                                  \
#accessor, feature, [](C & c) { return accessed(c.group->accessor(c.group), typed); }                          \
    }
    // Feature names are written out because they do not always follow the accessor:
    // sharpnessEnable reaches "SharpnessEnabled". The check follows the node type the accessor
    // returns, not what the name suggests: gainRaw is a double node, sharpnessEnable an
    // enumeration.
    return {
        DADAD_ROW(acquisition, acquisitionFrameCount, "AcquisitionFrameCount", intTyped),
        DADAD_ROW(acquisition, acquisitionFrameRate, "AcquisitionFrameRate", doubleTyped),
        DADAD_ROW(acquisition, acquisitionFrameRateEnable, "AcquisitionFrameRateEnable", boolTyped),
        DADAD_ROW(acquisition, acquisitionMode, "AcquisitionMode", enumTyped),
        DADAD_ROW(acquisition, exposureAuto, "ExposureAuto", enumTyped),
        DADAD_ROW(acquisition, exposureMode, "ExposureMode", enumTyped),
        DADAD_ROW(acquisition, exposureTime, "ExposureTime", doubleTyped),
        DADAD_ROW(acquisition, triggerActivation, "TriggerActivation", enumTyped),
        DADAD_ROW(acquisition, triggerDelay, "TriggerDelay", doubleTyped),
        DADAD_ROW(acquisition, triggerMode, "TriggerMode", enumTyped),
        DADAD_ROW(acquisition, triggerSelector, "TriggerSelector", enumTyped),
        DADAD_ROW(acquisition, triggerSource, "TriggerSource", enumTyped),
        DADAD_ROW(acquisition, triggerSoftware, "TriggerSoftware", cmdTyped),
        DADAD_ROW(analog, blackLevelSelector, "BlackLevelSelector", enumTyped),
        DADAD_ROW(analog, blackLevelAuto, "BlackLevelAuto", enumTyped),
        DADAD_ROW(analog, blackLevel, "BlackLevel", intTyped),
        DADAD_ROW(analog, gainAuto, "GainAuto", enumTyped),
        DADAD_ROW(analog, gainRaw, "GainRaw", doubleTyped),
        DADAD_ROW(analog, gamma, "Gamma", doubleTyped),
        DADAD_ROW(analog, balanceRatioSelector, "BalanceRatioSelector", enumTyped),
        DADAD_ROW(analog, balanceWhiteAuto, "BalanceWhiteAuto", enumTyped),
        DADAD_ROW(analog, balanceRatio, "BalanceRatio", doubleTyped),
        DADAD_ROW(device, deviceUserID, "DeviceUserID", stringTyped),
        DADAD_ROW(digitalIO, lineSelector, "LineSelector", enumTyped),
        DADAD_ROW(digitalIO, lineDebouncerTimeAbs, "LineDebouncerTimeAbs", doubleTyped),
        DADAD_ROW(digitalIO, userOutputSelector, "UserOutputSelector", enumTyped),
        DADAD_ROW(digitalIO, userOutputValue, "UserOutputValue", boolTyped),
        DADAD_ROW(imageFormat, height, "Height", intTyped),
        DADAD_ROW(imageFormat, width, "Width", intTyped),
        DADAD_ROW(imageFormat, offsetX, "OffsetX", intTyped),
        DADAD_ROW(imageFormat, offsetY, "OffsetY", intTyped),
        DADAD_ROW(imageFormat, pixelFormat, "PixelFormat", enumTyped),
        DADAD_ROW(imageFormat, reverseX, "ReverseX", boolTyped),
        DADAD_ROW(imageFormat, reverseY, "ReverseY", boolTyped),
        DADAD_ROW(isp, brightness, "Brightness", intTyped),
        DADAD_ROW(isp, sharpness, "Sharpness", intTyped),
        DADAD_ROW(isp, sharpnessAuto, "SharpnessAuto", boolTyped),
        DADAD_ROW(isp, sharpnessEnable, "SharpnessEnabled", enumTyped),
        DADAD_ROW(isp, contrast, "Contrast", intTyped),
        DADAD_ROW(isp, hue, "Hue", intTyped),
        DADAD_ROW(isp, saturation, "Saturation", intTyped),
        DADAD_ROW(transportLayer, gevSCPD, "GevSCPD", intTyped),
    };
#undef DADAD_ROW
}

// Every accessor of the camera's controls against its description; the number of features found.
inline int expectControlsFollowDescription(GENICAM_Camera* camera, const std::string& xml)
{
    CObjectControls controls(camera);
    // EXPECT_TRUE records the failure but does not stop the function, so the return below is what
    // keeps the rows from calling through a null control.
    EXPECT_TRUE(controls.ok());
    if (!controls.ok())
        return 0;
    const std::vector<SControlRow> rows = controlRows();
    EXPECT_EQ(rows.size(), 42u);
    int found = 0;
    for (const SControlRow& row : rows) {
        // Adds the accessor's name to every failure inside this pass of the loop, including those
        // whose own message does not name it.
        SCOPED_TRACE(row.accessor);
        const bool declared = declaresFeature(xml, row.feature);
        found += declared ? 1 : 0;
        const SAccessed seen = row.access(controls);
        EXPECT_TRUE(seen.node) << "a node structure comes back, over a feature or not";
        EXPECT_TRUE(seen.typed);
        // With "Width" in the description, found rises by one and isValid must give 0; without it
        // the same accessor must still return a full node, but one that answers -1.
        EXPECT_EQ(seen.valid, declared ? 0 : -1) << row.feature;
    }
    // Counts declared features, not passed checks, so a caller can tell whether the description
    // exercised the valid case at all.
    return found;
}

}  // namespace Dadad::Test
