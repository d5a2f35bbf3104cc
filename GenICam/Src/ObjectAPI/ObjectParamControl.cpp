// The seven feature-control structures: their constructors and accessors, each accessor a node
// structure over the handle the public control gives for its feature.
#include <memory>

#include <GenICam/ObjectApi.h>
#include <GenICam/ParamControl.h>
#include <GenICam/ParamerterNode.h>
#include <GenICam/System.h>
#include <Infra/Mutex.h>

#include "GenICam/Src/ObjectAPI/ObjectCommon.h"
#include "GenICam/Src/ObjectAPI/ObjectCounted.h"

namespace Vorna {
namespace GenICam {
namespace Detail {
namespace {

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

// Each held for the whole of its constructor.
Infra::CMutex gs_mutexDeviceControl;
// Kept apart from the device mutex, so building a digital I/O control does not wait for a device
// control under construction. It covers the constructor only: accessors, addRef and release do not
// take it, and the other five kinds of control are built without either mutex.
Infra::CMutex gs_mutexDigitalIOControl;

constexpr const char* kBadArguments = "input param is invalid.";
// The line for a missing body in the device, digital I/O, image format and transport layer
// accessors, and the default of isp(). The name appears in the log only; the body looked up is
// that of the control at hand.
constexpr const char* kCameraBody = "pCameraBody is null.";

// A body is identified by the public interface of its control. construct() takes that interface
// from the CSystem maker and access() from the accessor; both must arrive at the same Control, or
// a body made as one type would be looked up as another.
template <class Control>
using TControlBody = TCountedBody<Control>;

// A node structure over a new heap handle sharing the node of the control's accessor, which the
// structure owns; all zero after the line for a null structure, after noBody (when given) for one
// without body. The control is held for the call: a concurrent release cannot take it away.
template <class Control, class Handle, class NodeStructure, class Structure>
NodeStructure access(Structure* thiz, Handle (Control::*accessor)(), void (*fill)(Handle*, NodeStructure*),
                     const char* function, const char* noBody) noexcept
try {
    // Value-initialised, so an early return hands out null operations and a null priv. A caller
    // has to test one of them before calling through the structure.
    NodeStructure node{};
    if (thiz == nullptr) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "thiz is null.");
        return node;
    }
    const TControlBody<Control>* const body = bodyOf<TControlBody<Control>>(thiz);
    if (body == nullptr) {
        if (noBody != nullptr)
            OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "%s", noBody);
        return node;
    }
    // This copy of the shared pointer keeps the control alive until the function returns, whatever
    // happens to the structure's own share meanwhile. An empty pointer gives the all-zero
    // structure without a log line.
    const Memory::TSharedPtr<Control> control = body->object;
    if (!control)
        return node;
    // The heap handle starts as a placeholder over an empty camera pointer and is then overwritten
    // with the accessor's result. The unique_ptr is needed because the accessor may throw, and
    // until the filler has run nothing else would delete the handle.
    std::unique_ptr<Handle> handle(new Handle(ICameraPtr(), ""));
    *handle = ((*control).*accessor)();
    // Ownership moves here: the filler stores the handle in priv, and the node structure's own
    // release deletes it later. The filler gets a non-null structure, so it does not take its
    // branch that deletes the handle. The result is a plain value whose copies share one handle,
    // so only one of them may be released.
    fill(handle.release(), &node);
    return node;
} catch (...) {
    // The accessors are noexcept and called through C function pointers, so an exception that got
    // past this point would end the process. The caller is given the same all-zero structure as
    // after the other refusals.
    return failAfterException(function, NodeStructure{});
}

// One instance exists per control type, so that its address fits the function pointer in that C
// structure. Control picks the body type, Structure the signature.
template <class Control, class Structure>
int32_t addRef(Structure* thiz) noexcept
try {
    return addRefCounted<TControlBody<Control>>(thiz, "addRef", kBadArguments);
} catch (...) {
    return failAfterException("addRef", kObjectFailure);
}

// Node structures handed out earlier hold handles of their own and no pointer back to this
// structure. Releasing the control does not release them; each needs its own release.
template <class Control, class Structure>
int32_t release(Structure* thiz) noexcept
try {
    return releaseCounted<TControlBody<Control>>(thiz, "release", kBadArguments);
} catch (...) {
    return failAfterException("release", kObjectFailure);
}

// Steps 2 to 8 of a control's constructor, after its arguments were checked.
template <class Control, class Structure, class Fill>
int32_t construct(const char* function, const char* noMemory, GENICAM_Camera& camera, Structure** output,
                  Memory::TSharedPtr<Control> (CSystem::*make)(const ICameraPtr&), Fill fill) noexcept
try {
    // constructCounted gets two callbacks: one that turns a found camera into the public control,
    // and one that fills the new structure. CSystem::getInstance() is reached only when the first
    // is called. Control is deduced from the return type of make, which thereby settles the body
    // type as well.
    return constructCounted<TControlBody<Control>>(
        function, noMemory, camera, output,
        [make](const ICameraPtr& found) { return (CSystem::getInstance().*make)(found); },
        [fill](Structure& structure) {
            // The counting operations are the same for the seven controls, so they are set here
            // and the fill functions leave them out. A fill function has to cover the accessor
            // fields only.
            structure.addRef = addRef<Control, Structure>;
            structure.release = release<Control, Structure>;
            fill(structure);
        });
} catch (...) {
    return failAfterException(function, kObjectFailure);
}

// ---- acquisition

constexpr const char* kAcquisitionBody = "pAcquisitionCtrlBody is null.";

// Handle is deduced twice, from the accessor and from the filler, so pairing an integer accessor
// with enumNode2CEnumNode does not compile. Naming IAcquisitionControl in the parameter also fixes
// Control for access().
template <class Handle, class NodeStructure>
NodeStructure acquisition(GENICAM_AcquisitionControl* thiz, Handle (IAcquisitionControl::*accessor)(),
                          void (*fill)(Handle*, NodeStructure*), const char* function)
{
    return access(thiz, accessor, fill, function, kAcquisitionBody);
}

// The accessors below follow this pattern: the member that yields the handle, the filler for its
// node type, and the log name. __func__ has to be written here, since inside access() it would
// read "access" for every feature.
GENICAM_IntNode acquisitionFrameCount(GENICAM_AcquisitionControl* thiz) noexcept
{
    return acquisition(thiz, &IAcquisitionControl::acquisitionFrameCount, intNode2CIntNode, __func__);
}

GENICAM_DoubleNode acquisitionFrameRate(GENICAM_AcquisitionControl* thiz) noexcept
{
    return acquisition(thiz, &IAcquisitionControl::acquisitionFrameRate, doubleNode2CDoubleNode, __func__);
}

GENICAM_BoolNode acquisitionFrameRateEnable(GENICAM_AcquisitionControl* thiz) noexcept
{
    return acquisition(thiz, &IAcquisitionControl::acquisitionFrameRateEnable, boolNode2CBoolNode, __func__);
}

GENICAM_EnumNode acquisitionMode(GENICAM_AcquisitionControl* thiz) noexcept
{
    return acquisition(thiz, &IAcquisitionControl::acquisitionMode, enumNode2CEnumNode, __func__);
}

GENICAM_EnumNode exposureAuto(GENICAM_AcquisitionControl* thiz) noexcept
{
    return acquisition(thiz, &IAcquisitionControl::exposureAuto, enumNode2CEnumNode, __func__);
}

GENICAM_EnumNode exposureMode(GENICAM_AcquisitionControl* thiz) noexcept
{
    return acquisition(thiz, &IAcquisitionControl::exposureMode, enumNode2CEnumNode, __func__);
}

GENICAM_DoubleNode exposureTime(GENICAM_AcquisitionControl* thiz) noexcept
{
    return acquisition(thiz, &IAcquisitionControl::exposureTime, doubleNode2CDoubleNode, __func__);
}

GENICAM_EnumNode triggerActivation(GENICAM_AcquisitionControl* thiz) noexcept
{
    return acquisition(thiz, &IAcquisitionControl::triggerActivation, enumNode2CEnumNode, __func__);
}

GENICAM_DoubleNode triggerDelay(GENICAM_AcquisitionControl* thiz) noexcept
{
    return acquisition(thiz, &IAcquisitionControl::triggerDelay, doubleNode2CDoubleNode, __func__);
}

GENICAM_EnumNode triggerMode(GENICAM_AcquisitionControl* thiz) noexcept
{
    return acquisition(thiz, &IAcquisitionControl::triggerMode, enumNode2CEnumNode, __func__);
}

GENICAM_EnumNode triggerSelector(GENICAM_AcquisitionControl* thiz) noexcept
{
    return acquisition(thiz, &IAcquisitionControl::triggerSelector, enumNode2CEnumNode, __func__);
}

GENICAM_EnumNode triggerSource(GENICAM_AcquisitionControl* thiz) noexcept
{
    return acquisition(thiz, &IAcquisitionControl::triggerSource, enumNode2CEnumNode, __func__);
}

// Fetching the node does not fire the trigger. The call only wraps the command handle; the caller
// starts it through the execute operation of the returned structure and then releases that
// structure.
GENICAM_CmdNode triggerSoftware(GENICAM_AcquisitionControl* thiz) noexcept
{
    return acquisition(thiz, &IAcquisitionControl::triggerSoftware, cmdNode2CCmdNode, __func__);
}

// The names on the right are the functions above, those on the left the fields of the C structure.
// The compiler checks the signature only: exposureAuto and exposureMode share one, so swapping
// them would build and hand out the wrong node. A field left out gives no error either and keeps
// what constructCounted put there.
void fillAcquisition(GENICAM_AcquisitionControl& s)
{
    s.acquisitionFrameCount = acquisitionFrameCount;
    s.acquisitionFrameRate = acquisitionFrameRate;
    s.acquisitionFrameRateEnable = acquisitionFrameRateEnable;
    s.acquisitionMode = acquisitionMode;
    s.exposureAuto = exposureAuto;
    s.exposureMode = exposureMode;
    s.exposureTime = exposureTime;
    s.triggerActivation = triggerActivation;
    s.triggerDelay = triggerDelay;
    s.triggerMode = triggerMode;
    s.triggerSelector = triggerSelector;
    s.triggerSource = triggerSource;
    s.triggerSoftware = triggerSoftware;
}

// ---- analog

constexpr const char* kAnalogBody = "pAnalogCtrlBody is null.";

// The default spares eight of the nine accessors from naming the body line. A null passed
// explicitly overrides it and reaches access() as the request to log nothing.
template <class Handle, class NodeStructure>
NodeStructure analog(GENICAM_AnalogControl* thiz, Handle (IAnalogControl::*accessor)(),
                     void (*fill)(Handle*, NodeStructure*), const char* function, const char* noBody = kAnalogBody)
{
    return access(thiz, accessor, fill, function, noBody);
}

GENICAM_EnumNode blackLevelSelector(GENICAM_AnalogControl* thiz) noexcept
{
    // the only accessor that logs nothing for a structure without body
    return analog(thiz, &IAnalogControl::blackLevelSelector, enumNode2CEnumNode, __func__, nullptr);
}

GENICAM_EnumNode blackLevelAuto(GENICAM_AnalogControl* thiz) noexcept
{
    return analog(thiz, &IAnalogControl::blackLevelAuto, enumNode2CEnumNode, __func__);
}

GENICAM_IntNode blackLevel(GENICAM_AnalogControl* thiz) noexcept
{
    return analog(thiz, &IAnalogControl::blackLevel, intNode2CIntNode, __func__);
}

GENICAM_EnumNode gainAuto(GENICAM_AnalogControl* thiz) noexcept
{
    return analog(thiz, &IAnalogControl::gainAuto, enumNode2CEnumNode, __func__);
}

GENICAM_DoubleNode gainRaw(GENICAM_AnalogControl* thiz) noexcept
{
    return analog(thiz, &IAnalogControl::gainRaw, doubleNode2CDoubleNode, __func__);
}

// Some C math libraries declare a global function of this name. Lookup from fillAnalog finds the
// one in this namespace first, so the assignment there takes this accessor.
GENICAM_DoubleNode gamma(GENICAM_AnalogControl* thiz) noexcept
{
    return analog(thiz, &IAnalogControl::gamma, doubleNode2CDoubleNode, __func__);
}

GENICAM_EnumNode balanceRatioSelector(GENICAM_AnalogControl* thiz) noexcept
{
    return analog(thiz, &IAnalogControl::balanceRatioSelector, enumNode2CEnumNode, __func__);
}

GENICAM_EnumNode balanceWhiteAuto(GENICAM_AnalogControl* thiz) noexcept
{
    return analog(thiz, &IAnalogControl::balanceWhiteAuto, enumNode2CEnumNode, __func__);
}

GENICAM_DoubleNode balanceRatio(GENICAM_AnalogControl* thiz) noexcept
{
    return analog(thiz, &IAnalogControl::balanceRatio, doubleNode2CDoubleNode, __func__);
}

void fillAnalog(GENICAM_AnalogControl& s)
{
    s.blackLevelSelector = blackLevelSelector;
    s.blackLevelAuto = blackLevelAuto;
    s.blackLevel = blackLevel;
    s.gainAuto = gainAuto;
    s.gainRaw = gainRaw;
    s.gamma = gamma;
    s.balanceRatioSelector = balanceRatioSelector;
    s.balanceWhiteAuto = balanceWhiteAuto;
    s.balanceRatio = balanceRatio;
}

// ---- device, digital I/O, image format, transport layer

GENICAM_StringNode deviceUserID(GENICAM_DeviceControl* thiz) noexcept
{
    // Control is deduced from the class that declares the member, so the member has to be declared
    // in the control's own interface. One inherited from a base would deduce the base and look for
    // a body type that construct() did not make.
    return access(thiz, &IDeviceControl::deviceUserID, stringNode2CStringNode, __func__, kCameraBody);
}

void fillDevice(GENICAM_DeviceControl& s)
{
    s.deviceUserID = deviceUserID;
}

GENICAM_EnumNode lineSelector(GENICAM_DigitalIOControl* thiz) noexcept
{
    return access(thiz, &IDigitalIOControl::lineSelector, enumNode2CEnumNode, __func__, kCameraBody);
}

GENICAM_DoubleNode lineDebouncerTimeAbs(GENICAM_DigitalIOControl* thiz) noexcept
{
    return access(thiz, &IDigitalIOControl::lineDebouncerTimeAbs, doubleNode2CDoubleNode, __func__, kCameraBody);
}

// By GenICam convention this selector chooses the output that userOutputValue refers to, so a
// caller sets it first. The accessors only hand out nodes and neither set nor check that order.
GENICAM_EnumNode userOutputSelector(GENICAM_DigitalIOControl* thiz) noexcept
{
    return access(thiz, &IDigitalIOControl::userOutputSelector, enumNode2CEnumNode, __func__, kCameraBody);
}

GENICAM_BoolNode userOutputValue(GENICAM_DigitalIOControl* thiz) noexcept
{
    return access(thiz, &IDigitalIOControl::userOutputValue, boolNode2CBoolNode, __func__, kCameraBody);
}

void fillDigitalIO(GENICAM_DigitalIOControl& s)
{
    s.lineSelector = lineSelector;
    s.lineDebouncerTimeAbs = lineDebouncerTimeAbs;
    s.userOutputSelector = userOutputSelector;
    s.userOutputValue = userOutputValue;
}

GENICAM_IntNode height(GENICAM_ImageFormatControl* thiz) noexcept
{
    return access(thiz, &IImageFormatControl::height, intNode2CIntNode, __func__, kCameraBody);
}

GENICAM_IntNode width(GENICAM_ImageFormatControl* thiz) noexcept
{
    return access(thiz, &IImageFormatControl::width, intNode2CIntNode, __func__, kCameraBody);
}

GENICAM_IntNode offsetX(GENICAM_ImageFormatControl* thiz) noexcept
{
    return access(thiz, &IImageFormatControl::offsetX, intNode2CIntNode, __func__, kCameraBody);
}

GENICAM_IntNode offsetY(GENICAM_ImageFormatControl* thiz) noexcept
{
    return access(thiz, &IImageFormatControl::offsetY, intNode2CIntNode, __func__, kCameraBody);
}

GENICAM_EnumNode pixelFormat(GENICAM_ImageFormatControl* thiz) noexcept
{
    return access(thiz, &IImageFormatControl::pixelFormat, enumNode2CEnumNode, __func__, kCameraBody);
}

GENICAM_BoolNode reverseX(GENICAM_ImageFormatControl* thiz) noexcept
{
    return access(thiz, &IImageFormatControl::reverseX, boolNode2CBoolNode, __func__, kCameraBody);
}

GENICAM_BoolNode reverseY(GENICAM_ImageFormatControl* thiz) noexcept
{
    return access(thiz, &IImageFormatControl::reverseY, boolNode2CBoolNode, __func__, kCameraBody);
}

// Of the seven fields only pixelFormat has a signature of its own. The compiler would not notice
// width and height, or reverseX and reverseY, set the wrong way round.
void fillImageFormat(GENICAM_ImageFormatControl& s)
{
    s.height = height;
    s.width = width;
    s.offsetX = offsetX;
    s.offsetY = offsetY;
    s.pixelFormat = pixelFormat;
    s.reverseX = reverseX;
    s.reverseY = reverseY;
}

GENICAM_IntNode gevSCPD(GENICAM_TransportLayerControl* thiz) noexcept
{
    return access(thiz, &ITransportLayerControl::gevSCPD, intNode2CIntNode, __func__, kCameraBody);
}

void fillTransportLayer(GENICAM_TransportLayerControl& s)
{
    s.gevSCPD = gevSCPD;
}

// ---- image processing

template <class Handle, class NodeStructure>
NodeStructure isp(GENICAM_ISPControl* thiz, Handle (IISPControl::*accessor)(), void (*fill)(Handle*, NodeStructure*),
                  const char* function, const char* noBody = kCameraBody)
{
    return access(thiz, accessor, fill, function, noBody);
}

// Passed by hue and saturation only. The other five ISP accessors leave noBody out and log
// kCameraBody, so a search of the log for a missing ISP body has to look for both lines.
constexpr const char* kISPBody = "pISPControlBody is null.";

GENICAM_IntNode brightness(GENICAM_ISPControl* thiz) noexcept
{
    return isp(thiz, &IISPControl::brightness, intNode2CIntNode, __func__);
}

GENICAM_IntNode sharpness(GENICAM_ISPControl* thiz) noexcept
{
    return isp(thiz, &IISPControl::sharpness, intNode2CIntNode, __func__);
}

GENICAM_BoolNode sharpnessAuto(GENICAM_ISPControl* thiz) noexcept
{
    return isp(thiz, &IISPControl::sharpnessAuto, boolNode2CBoolNode, __func__);
}

GENICAM_EnumNode sharpnessEnable(GENICAM_ISPControl* thiz) noexcept
{
    return isp(thiz, &IISPControl::sharpnessEnable, enumNode2CEnumNode, __func__);
}

GENICAM_IntNode contrast(GENICAM_ISPControl* thiz) noexcept
{
    return isp(thiz, &IISPControl::contrast, intNode2CIntNode, __func__);
}

GENICAM_IntNode hue(GENICAM_ISPControl* thiz) noexcept
{
    return isp(thiz, &IISPControl::hue, intNode2CIntNode, __func__, kISPBody);
}

GENICAM_IntNode saturation(GENICAM_ISPControl* thiz) noexcept
{
    return isp(thiz, &IISPControl::saturation, intNode2CIntNode, __func__, kISPBody);
}

void fillISP(GENICAM_ISPControl& s)
{
    s.brightness = brightness;
    s.sharpness = sharpness;
    s.sharpnessAuto = sharpnessAuto;
    s.sharpnessEnable = sharpnessEnable;
    s.contrast = contrast;
    s.hue = hue;
    s.saturation = saturation;
}

}  // namespace
}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna

namespace Control = Vorna::GenICam::Detail;
using Vorna::GenICam::CSystem;

int32_t GENICAM_createAcquisitionControl(const GENICAM_AcquisitionControlInfo* pAcquisitionControlInfo,
                                         GENICAM_AcquisitionControl** ppAcquisitionControl)
{
    // This has to come before construct(), whose argument list dereferences the record and its
    // pCamera. construct() takes the camera by reference and does not test it again.
    if (!Control::argumentsGiven(__func__, Control::kBadArguments, pAcquisitionControlInfo, ppAcquisitionControl))
        return Control::kObjectFailure;
    return Control::construct(__func__, "malloc memory fail.", *pAcquisitionControlInfo->pCamera, ppAcquisitionControl,
                              &CSystem::createAcquisitionControl, Control::fillAcquisition);
}

int32_t GENICAM_createAnalogControl(const GENICAM_AnalogControlInfo* pAnalogControlInfo,
                                    GENICAM_AnalogControl** ppAnalogControl)
{
    // Each missing argument has its own line here, where the other six constructors pass one text.
    // The first match wins: a call with neither record nor output logs only the line about the
    // record. pCamera is read only once the record is known to exist.
    const char* refusal = nullptr;
    if (pAnalogControlInfo == nullptr)
        refusal = "input pAnalogControlInfo is null.";
    else if (ppAnalogControl == nullptr)
        refusal = "input ppAnalogControl is null.";
    else if (pAnalogControlInfo->pCamera == nullptr)
        refusal = "input pAnalogControlInfo pCamera is null.";
    if (refusal != nullptr) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, __func__, "%s", refusal);
        return Control::kObjectFailure;
    }
    return Control::construct(__func__, "malloc memory fail.", *pAnalogControlInfo->pCamera, ppAnalogControl,
                              &CSystem::createAnalogControl, Control::fillAnalog);
}

int32_t GENICAM_createDeviceControl(const GENICAM_DeviceControlInfo* pDeviceControlInfo,
                                    GENICAM_DeviceControl** ppDeviceControl)
{
    if (!Control::argumentsGiven(__func__, "input ppSystem is null.", pDeviceControlInfo, ppDeviceControl))
        return Control::kObjectFailure;
    // Taken after the argument check, so a refused call does not wait, and held until construct()
    // has returned. Threads creating device controls therefore pass through construct() one after
    // the other.
    Control::Guard lock(Control::gs_mutexDeviceControl);
    return Control::construct(__func__, "malloc memory fail.", *pDeviceControlInfo->pCamera, ppDeviceControl,
                              &CSystem::createDeviceControl, Control::fillDevice);
}

int32_t GENICAM_createDigitalIOControl(const GENICAM_DigitalIOControlInfo* pDigitalIOControlInfo,
                                       GENICAM_DigitalIOControl** ppDigitalIOControl)
{
    if (!Control::argumentsGiven(__func__, "input ppSystem is null.", pDigitalIOControlInfo, ppDigitalIOControl))
        return Control::kObjectFailure;
    Control::Guard lock(Control::gs_mutexDigitalIOControl);
    return Control::construct(__func__, "malloc memory fail.", *pDigitalIOControlInfo->pCamera, ppDigitalIOControl,
                              &CSystem::createDigitalIOControl, Control::fillDigitalIO);
}

int32_t GENICAM_createImageFormatControl(const GENICAM_ImageFormatControlInfo* pImageFormatControlInfo,
                                         GENICAM_ImageFormatControl** ppImageFormatControl)
{
    if (!Control::argumentsGiven(__func__, Control::kBadArguments, pImageFormatControlInfo, ppImageFormatControl))
        return Control::kObjectFailure;
    // The no-memory text is a parameter because it differs: the image format, ISP and transport
    // layer constructors say "alloc", the other four "malloc".
    return Control::construct(__func__, "alloc memory fail.", *pImageFormatControlInfo->pCamera, ppImageFormatControl,
                              &CSystem::createImageFormatControl, Control::fillImageFormat);
}

int32_t GENICAM_createISPControl(const GENICAM_ISPControlInfo* pISPControlInfo, GENICAM_ISPControl** ppISPControl)
{
    if (!Control::argumentsGiven(__func__, Control::kBadArguments, pISPControlInfo, ppISPControl))
        return Control::kObjectFailure;
    return Control::construct(__func__, "alloc memory fail.", *pISPControlInfo->pCamera, ppISPControl,
                              &CSystem::createISPControl, Control::fillISP);
}

int32_t GENICAM_createTransportLayerControl(const GENICAM_TransportLayerControlInfo* pTransportLayerControlInfo,
                                            GENICAM_TransportLayerControl** ppTransportLayerControl)
{
    if (!Control::argumentsGiven(__func__, Control::kBadArguments, pTransportLayerControlInfo, ppTransportLayerControl))
        return Control::kObjectFailure;
    return Control::construct(__func__, "alloc memory fail.", *pTransportLayerControlInfo->pCamera,
                              ppTransportLayerControl, &CSystem::createTransportLayerControl,
                              Control::fillTransportLayer);
}
