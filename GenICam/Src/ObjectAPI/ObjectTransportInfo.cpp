// The five transport information structures (GigE Vision camera and card, USB3 Vision camera and host
// controller, Camera Link camera): their constructors and getters, each text copied into a row of the
// structure's body.
#include <cstring>

#include <GenICam/CLCamera.h>
#include <GenICam/GigECamera.h>
#include <GenICam/GigECameraInterface.h>
#include <GenICam/ObjectApi.h>
#include <GenICam/UsbCamera.h>
#include <GenICam/UsbCameraInterface.h>
#include <Infra/String.h>

#include "GenICam/Src/ObjectAPI/ObjectCommon.h"
#include "GenICam/Src/ObjectAPI/ObjectCounted.h"

namespace Vorna {
namespace GenICam {
namespace Detail {
namespace {

using SGigECameraBody = TCountedBody<IGigECamera, 6>;
using SGigEInterfaceBody = TCountedBody<IGigEInterface, 5>;
using SUsbCameraBody = TCountedBody<IUsbCamera, 8>;
using SUsbInterfaceBody = TCountedBody<IUsbInterface, 6>;
using SCLCameraBody = TCountedBody<ICLCamera, 5>;

// Serves two cases: a constructor called with missing arguments, and an operation on a structure
// whose body or information object is absent.
constexpr const char* kBadArguments = "input param is invalid.";
constexpr const char* kNoMemory = "alloc memory fail.";
constexpr const char* kNullForCount = "thiz  is null.";  // two blanks, as the counting operations write it
// Held as int32_t so that both branches of the conditional in getAccessPermission have one type.
constexpr int32_t kNoPermission = GENICAM_ACCESS_PERMISSION_UNREACHABLE;

// The rows of the bodies, in the order of their getters' texts.
enum EGigECameraRow
{
    // The enumerators index body->texts and run from 0 to 5, matching the 6 in SGigECameraBody. A
    // new text needs that number raised as well, or its row would lie past the end.
    kCameraIp,
    kCameraMask,
    kCameraGateway,
    kCameraMac,
    kCameraProtocol,
    kCameraIpConfiguration
};
// Each getter writes a row of its own. A text returned by getIpAddress therefore survives a call
// to getMacAddress, but the next getIpAddress on the same structure overwrites it.
enum EGigEInterfaceRow
{
    // Rows 0 to 4, for the 5 in SGigEInterfaceBody.
    kCardIp,
    kCardMask,
    kCardGateway,
    kCardMac,
    kCardDescription
};
enum EUsbCameraRow
{
    // Rows 0 to 7, for the 8 in SUsbCameraBody. The is... operations return a number and need no
    // row.
    kConfigurationValid,
    kGenCPVersion,
    kU3VVersion,
    kDeviceGUID,
    kFamilyName,
    kU3VSerialNumber,
    kCameraSpeed,
    kMaxPower
};
enum EUsbInterfaceRow
{
    // Rows 0 to 5, for the 6 in SUsbInterfaceBody.
    kControllerDescription,
    kVendorID,
    kDeviceID,
    kSubsystemID,
    kRevision,
    kControllerSpeed
};
enum ECLCameraRow
{
    // Rows 0 to 4, for the 5 in SCLCameraBody.
    kVenderName,
    kModelName,
    kManufactureInfo,
    kVersion,
    kSerialNum
};

// The body of thiz when it holds an information object; null after "thiz is null." or "input param is
// invalid.".
template <class Body, class Structure>
Body* bodyFor(Structure* thiz, const char* function)
{
    // A body without an object is possible for Camera Link, whose constructor keeps an empty
    // answer. Since both cases are refused here, callers may dereference body->object without a
    // test of their own.
    Body* const body = bodyOf<Body>(thiz);
    if (body == nullptr || !body->object) {
        // A null structure gets its own line; a missing body and an empty object share the other
        // one.
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "%s", thiz == nullptr ? "thiz is null." : kBadArguments);
        return nullptr;
    }
    return body;
}

// Shared by all five structures. It does not go through bodyFor: addRefCounted does its own
// checking and receives kNullForCount as the text to log.
template <class Body, class Structure>
int32_t addRef(Structure* thiz) noexcept
try {
    return addRefCounted<Body>(thiz, "addRef", kNullForCount);
} catch (...) {
    return failAfterException("addRef", kObjectFailure);
}

// The counterpart of addRef, with Body naming the type that releaseCounted has to work on.
template <class Body, class Structure>
int32_t release(Structure* thiz) noexcept
try {
    return releaseCounted<Body>(thiz, "release", kNullForCount);
} catch (...) {
    return failAfterException("release", kObjectFailure);
}

// A GigE Vision text: never null for a good structure, empty when the object cannot read it.
template <class Body, class Structure, class Info>
const char* gigeText(Structure* thiz, Infra::CString (Info::*get)() const, int row, const char* function) noexcept
try {
    // bodyFor has already logged the reason when it returns null, so nothing is added here.
    Body* const body = bodyFor<Body>(thiz, function);
    if (body == nullptr)
        return nullptr;
    // The getter returns its string by value, so the copy must happen in this one statement; a
    // c_str() kept in a variable would point into a destroyed temporary. The caller gets the row,
    // which belongs to the body and not to the caller.
    copyObjectText(body->texts[row], ((*body->object).*get)().c_str());
    return body->texts[row];
} catch (...) {
    return failAfterException<const char*>(function, nullptr);
}

// A USB3 Vision text: null, without a line of this layer, when the object answers none.
template <class Body, class Structure, class Info>
const char* usbText(Structure* thiz, const char* (Info::*get)(), int row, const char* function) noexcept
try {
    Body* const body = bodyFor<Body>(thiz, function);
    if (body == nullptr)
        return nullptr;
    // Cleared before the object is asked, so that a null answer or an exception leaves the row
    // empty. A pointer kept from an earlier call then reads as an empty text and not as the old
    // value.
    std::memset(body->texts[row], 0, sizeof(body->texts[row]));
    // The parameter type takes getters that are not const; a const one would not match it and
    // would need another overload.
    const char* const text = ((*body->object).*get)();
    if (text == nullptr)
        return nullptr;
    // Copied so that the caller's pointer refers to the body's row and does not depend on the
    // object's own buffer.
    copyObjectText(body->texts[row], text);
    return body->texts[row];
} catch (...) {
    return failAfterException<const char*>(function, nullptr);
}

// 0 for yes, -1 for no and for a bad structure.
template <class Body, class Structure, class Info>
int32_t usbFlag(Structure* thiz, bool (Info::*get)() const, const char* function) noexcept
try {
    const Body* const body = bodyFor<Body>(thiz, function);
    // The && keeps a null body from being dereferenced. A true answer becomes 0 and a false one
    // -1, so a caller must compare with 0 and not use the result as a truth value. Only the log
    // tells "no" from a bad structure.
    return body != nullptr && ((*body->object).*get)() ? kObjectSuccess : kObjectFailure;
} catch (...) {
    return failAfterException(function, kObjectFailure);
}

// ---- GigE Vision camera

const char* getIpAddress(GENICAM_GigECamera* thiz) noexcept
{
    // The member pointer chooses what is read, the row where it is kept, and __func__ is taken
    // here because in gigeText it would name gigeText.
    return gigeText<SGigECameraBody>(thiz, &IGigECamera::getIpAddress, kCameraIp, __func__);
}

const char* getSubnetMask(GENICAM_GigECamera* thiz) noexcept
{
    return gigeText<SGigECameraBody>(thiz, &IGigECamera::getSubnetMask, kCameraMask, __func__);
}

const char* getGateway(GENICAM_GigECamera* thiz) noexcept
{
    return gigeText<SGigECameraBody>(thiz, &IGigECamera::getGateway, kCameraGateway, __func__);
}

const char* getMacAddress(GENICAM_GigECamera* thiz) noexcept
{
    return gigeText<SGigECameraBody>(thiz, &IGigECamera::getMacAddress, kCameraMac, __func__);
}

const char* getProtocolVersion(GENICAM_GigECamera* thiz) noexcept
{
    return gigeText<SGigECameraBody>(thiz, &IGigECamera::getProtocolVersion, kCameraProtocol, __func__);
}

const char* getIPConfiguration(GENICAM_GigECamera* thiz) noexcept
{
    return gigeText<SGigECameraBody>(thiz, &IGigECamera::getIPConfiguration, kCameraIpConfiguration, __func__);
}

// The three texts go to the object as they come, and its answer decides the result. The rows are
// not touched, so a text obtained earlier from getIpAddress still shows the old address until that
// getter is called again.
int32_t forceIpAddress(GENICAM_GigECamera* thiz, const char* pIpAddress, const char* pSubnetMask,
                       const char* pGateway) noexcept
try {
    SGigECameraBody* const body = bodyFor<SGigECameraBody>(thiz, __func__);
    if (body == nullptr)
        return kObjectFailure;
    if (!body->object->forceIpAddress(pIpAddress, pSubnetMask, pGateway)) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, __func__, "forceIpAddress fail.");
        return kObjectFailure;
    }
    return kObjectSuccess;
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

// A bad structure and an exception both answer UNREACHABLE, which a caller can tell from a real
// answer of the camera only by the log.
GENICAM_ECameraAccessPermission getAccessPermission(GENICAM_GigECamera* thiz) noexcept
try {
    const SGigECameraBody* const body = bodyFor<SGigECameraBody>(thiz, __func__);
    // The object's value is passed on by number, so the public enumeration and the one of
    // IGigECamera must keep equal values.
    const int32_t permission =
        body == nullptr ? kNoPermission : static_cast<int32_t>(body->object->getAccessPermission());
    return static_cast<GENICAM_ECameraAccessPermission>(permission);
} catch (...) {
    return failAfterException(__func__, GENICAM_ACCESS_PERMISSION_UNREACHABLE);
}

// Passed to construct as the fill step. Callers reach the operations through these slots, so a
// slot added to the structure needs its line here.
void fillGigECamera(GENICAM_GigECamera& s)
{
    // Body appears in no parameter of addRef and cannot be deduced, so both template arguments are
    // written out.
    s.addRef = addRef<SGigECameraBody, GENICAM_GigECamera>;
    s.release = release<SGigECameraBody, GENICAM_GigECamera>;
    s.getIpAddress = getIpAddress;
    s.getSubnetMask = getSubnetMask;
    s.getGateway = getGateway;
    s.getMacAddress = getMacAddress;
    s.forceIpAddress = forceIpAddress;
    s.getAccessPermission = getAccessPermission;
    s.getProtocolVersion = getProtocolVersion;
    s.getIPConfiguration = getIPConfiguration;
}

// ---- GigE Vision card

const char* getDescription(GENICAM_GigEInterface* thiz) noexcept
{
    // The slot for the description comes first in fillGigEInterface while its row is the last;
    // slot order and row order are independent.
    return gigeText<SGigEInterfaceBody>(thiz, &IGigEInterface::getDescription, kCardDescription, __func__);
}

const char* getIpAddress(GENICAM_GigEInterface* thiz) noexcept
{
    // Overloads the camera's getter of the same name; the type of thiz selects the card's body and
    // rows.
    return gigeText<SGigEInterfaceBody>(thiz, &IGigEInterface::getIpAddress, kCardIp, __func__);
}

const char* getSubnetMask(GENICAM_GigEInterface* thiz) noexcept
{
    return gigeText<SGigEInterfaceBody>(thiz, &IGigEInterface::getSubnetMask, kCardMask, __func__);
}

const char* getGateway(GENICAM_GigEInterface* thiz) noexcept
{
    return gigeText<SGigEInterfaceBody>(thiz, &IGigEInterface::getGateway, kCardGateway, __func__);
}

const char* getMacAddress(GENICAM_GigEInterface* thiz) noexcept
{
    return gigeText<SGigEInterfaceBody>(thiz, &IGigEInterface::getMacAddress, kCardMac, __func__);
}

// Several of these names are overloaded for the camera as well. The type of each slot picks the
// version taking a GENICAM_GigEInterface, so no cast is needed.
void fillGigEInterface(GENICAM_GigEInterface& s)
{
    s.addRef = addRef<SGigEInterfaceBody, GENICAM_GigEInterface>;
    s.release = release<SGigEInterfaceBody, GENICAM_GigEInterface>;
    s.getDescription = getDescription;
    s.getIpAddress = getIpAddress;
    s.getSubnetMask = getSubnetMask;
    s.getGateway = getGateway;
    s.getMacAddress = getMacAddress;
}

// ---- USB3 Vision camera

const char* getConfigurationValid(GENICAM_UsbCamera* thiz) noexcept
{
    // Answered as a text, unlike the is... operations: null means that no text was obtained, not
    // that the configuration is invalid.
    return usbText<SUsbCameraBody>(thiz, &IUsbCamera::getConfigurationValid, kConfigurationValid, __func__);
}

const char* getGenCPVersion(GENICAM_UsbCamera* thiz) noexcept
{
    return usbText<SUsbCameraBody>(thiz, &IUsbCamera::getGenCPVersion, kGenCPVersion, __func__);
}

const char* getU3VVersion(GENICAM_UsbCamera* thiz) noexcept
{
    return usbText<SUsbCameraBody>(thiz, &IUsbCamera::getU3VVersion, kU3VVersion, __func__);
}

const char* getDeviceGUID(GENICAM_UsbCamera* thiz) noexcept
{
    return usbText<SUsbCameraBody>(thiz, &IUsbCamera::getDeviceGUID, kDeviceGUID, __func__);
}

const char* getFamilyName(GENICAM_UsbCamera* thiz) noexcept
{
    return usbText<SUsbCameraBody>(thiz, &IUsbCamera::getFamilyName, kFamilyName, __func__);
}

const char* getU3VSerialNumber(GENICAM_UsbCamera* thiz) noexcept
{
    return usbText<SUsbCameraBody>(thiz, &IUsbCamera::getU3VSerialNumber, kU3VSerialNumber, __func__);
}

const char* getSpeed(GENICAM_UsbCamera* thiz) noexcept
{
    // The camera's own speed text; the host controller has an overload with a separate body and
    // row.
    return usbText<SUsbCameraBody>(thiz, &IUsbCamera::getSpeed, kCameraSpeed, __func__);
}

const char* getMaxPower(GENICAM_UsbCamera* thiz) noexcept
{
    return usbText<SUsbCameraBody>(thiz, &IUsbCamera::getMaxPower, kMaxPower, __func__);
}

int32_t isLowSpeedSupported(GENICAM_UsbCamera* thiz) noexcept
{
    // The speed questions are independent calls, each asking the object anew; nothing is stored in
    // the body.
    return usbFlag<SUsbCameraBody>(thiz, &IUsbCamera::isLowSpeedSupported, __func__);
}

int32_t isFullSpeedSupported(GENICAM_UsbCamera* thiz) noexcept
{
    return usbFlag<SUsbCameraBody>(thiz, &IUsbCamera::isFullSpeedSupported, __func__);
}

int32_t isHighSpeedSupported(GENICAM_UsbCamera* thiz) noexcept
{
    return usbFlag<SUsbCameraBody>(thiz, &IUsbCamera::isHighSpeedSupported, __func__);
}

int32_t isSuperSpeedSupported(GENICAM_UsbCamera* thiz) noexcept
{
    // For a camera with high speed but without super speed, isHighSpeedSupported gives 0 and this
    // gives -1.
    return usbFlag<SUsbCameraBody>(thiz, &IUsbCamera::isSuperSpeedSupported, __func__);
}

int32_t isDriverInstalled(GENICAM_UsbCamera* thiz) noexcept
{
    return usbFlag<SUsbCameraBody>(thiz, &IUsbCamera::isDriverInstalled, __func__);
}

// Text getters and the yes/no operations sit side by side but fail differently: null for the
// former, -1 for the latter.
void fillUsbCamera(GENICAM_UsbCamera& s)
{
    s.addRef = addRef<SUsbCameraBody, GENICAM_UsbCamera>;
    s.release = release<SUsbCameraBody, GENICAM_UsbCamera>;
    s.getConfigurationValid = getConfigurationValid;
    s.getGenCPVersion = getGenCPVersion;
    s.getU3VVersion = getU3VVersion;
    s.getDeviceGUID = getDeviceGUID;
    s.getFamilyName = getFamilyName;
    s.getU3VSerialNumber = getU3VSerialNumber;
    s.isLowSpeedSupported = isLowSpeedSupported;
    s.isFullSpeedSupported = isFullSpeedSupported;
    s.isHighSpeedSupported = isHighSpeedSupported;
    s.isSuperSpeedSupported = isSuperSpeedSupported;
    s.getSpeed = getSpeed;
    s.getMaxPower = getMaxPower;
    s.isDriverInstalled = isDriverInstalled;
}

// ---- USB3 Vision host controller

const char* getDescription(GENICAM_UsbInterface* thiz) noexcept
{
    // A null answer of the controller comes back as null without a log line, whereas the GigE
    // Vision card's description goes through gigeText and is copied whatever it holds.
    return usbText<SUsbInterfaceBody>(thiz, &IUsbInterface::getDescription, kControllerDescription, __func__);
}

const char* getVendorID(GENICAM_UsbInterface* thiz) noexcept
{
    return usbText<SUsbInterfaceBody>(thiz, &IUsbInterface::getVendorID, kVendorID, __func__);
}

const char* getDeviceID(GENICAM_UsbInterface* thiz) noexcept
{
    return usbText<SUsbInterfaceBody>(thiz, &IUsbInterface::getDeviceID, kDeviceID, __func__);
}

const char* getSubsystemID(GENICAM_UsbInterface* thiz) noexcept
{
    return usbText<SUsbInterfaceBody>(thiz, &IUsbInterface::getSubsystemID, kSubsystemID, __func__);
}

const char* getRevision(GENICAM_UsbInterface* thiz) noexcept
{
    return usbText<SUsbInterfaceBody>(thiz, &IUsbInterface::getRevision, kRevision, __func__);
}

const char* getSpeed(GENICAM_UsbInterface* thiz) noexcept
{
    // Uses kControllerSpeed, an index into SUsbInterfaceBody; kCameraSpeed belongs to the other
    // body and must not be mixed in, as the compiler would accept either as an int.
    return usbText<SUsbInterfaceBody>(thiz, &IUsbInterface::getSpeed, kControllerSpeed, __func__);
}

// getDescription and getSpeed also exist for other structures; the slot types select the host
// controller's versions.
void fillUsbInterface(GENICAM_UsbInterface& s)
{
    s.addRef = addRef<SUsbInterfaceBody, GENICAM_UsbInterface>;
    s.release = release<SUsbInterfaceBody, GENICAM_UsbInterface>;
    s.getDescription = getDescription;
    s.getVendorID = getVendorID;
    s.getDeviceID = getDeviceID;
    s.getSubsystemID = getSubsystemID;
    s.getRevision = getRevision;
    s.getSpeed = getSpeed;
}

// ---- Camera Link camera: the body's object is empty for a camera of another transport

const char* clText(GENICAM_CLCamera* thiz, const char* (ICLCamera::*get)(), int row, const char* function) noexcept
try {
    // This is where a camera of another transport is turned away: its object is empty, so bodyFor
    // logs and returns null.
    SCLCameraBody* const body = bodyFor<SCLCameraBody>(thiz, function);
    if (body == nullptr)
        return nullptr;
    // Asked before the row is touched, so after a null answer the row still holds the text of the
    // last successful call. usbText differs in clearing it first.
    const char* const text = ((*body->object).*get)();
    if (text == nullptr) {
        // Unlike usbText, a null answer is logged here, with the operation's name both as the
        // origin and in the text.
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "%s return NULL.", function);
        return nullptr;
    }
    copyObjectText(body->texts[row], text);
    return body->texts[row];
} catch (...) {
    return failAfterException<const char*>(function, nullptr);
}

const char* getVenderName(GENICAM_CLCamera* thiz) noexcept
{
    return clText(thiz, &ICLCamera::getVenderName, kVenderName, __func__);
}

const char* getModelName(GENICAM_CLCamera* thiz) noexcept
{
    return clText(thiz, &ICLCamera::getModelName, kModelName, __func__);
}

const char* getManufactureInfo(GENICAM_CLCamera* thiz) noexcept
{
    return clText(thiz, &ICLCamera::getManufactureInfo, kManufactureInfo, __func__);
}

const char* getVersion(GENICAM_CLCamera* thiz) noexcept
{
    return clText(thiz, &ICLCamera::getVersion, kVersion, __func__);
}

const char* getSerialNum(GENICAM_CLCamera* thiz) noexcept
{
    return clText(thiz, &ICLCamera::getSerialNum, kSerialNum, __func__);
}

// The slots do not depend on the transport; on a structure with an empty object they are set as
// well, and the getters do the refusing.
void fillCLCamera(GENICAM_CLCamera& s)
{
    s.addRef = addRef<SCLCameraBody, GENICAM_CLCamera>;
    s.release = release<SCLCameraBody, GENICAM_CLCamera>;
    s.getVenderName = getVenderName;
    s.getModelName = getModelName;
    s.getManufactureInfo = getManufactureInfo;
    s.getVersion = getVersion;
    s.getSerialNum = getSerialNum;
}

// A constructor over Info::getInstance; emptyLine null: an empty answer is kept.
template <class Body, class Info, class Record, class Structure, class Fill>
int32_t construct(const char* function, const Record* record, Structure** output, Fill fill,
                  const char* emptyLine) noexcept
try {
    // The next statement reads record->pCamera, so a missing record has to be turned away first.
    if (!argumentsGiven(function, kBadArguments, record, output))
        return kObjectFailure;
    // Body fixes the rows and Info the object to ask for; the lambda wraps Info::getInstance
    // because constructCounted expects something callable with a camera.
    return constructCounted<Body>(
        function, kNoMemory, *record->pCamera, output,
        [](const ICameraPtr& camera) { return Info::getInstance(camera); }, fill, emptyLine);
} catch (...) {
    return failAfterException(function, kObjectFailure);
}

}  // namespace
}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna

namespace Info = Vorna::GenICam::Detail;

// No try block is needed in these constructors, since construct is noexcept and catches for
// itself. Body and Info are named explicitly; the remaining types follow from the arguments. The
// last text is the line logged when the camera yields no GigE Vision object.
int32_t GENICAM_createGigECamera(const GENICAM_GigECameraInfo* pGigECameraInfo, GENICAM_GigECamera** ppGigECamera)
{
    return Info::construct<Info::SGigECameraBody, Vorna::GenICam::IGigECamera>(
        __func__, pGigECameraInfo, ppGigECamera, Info::fillGigECamera, "IGigECamera::getInstance fail!");
}

int32_t GENICAM_createGigEInterface(const GENICAM_GigEInterfaceInfo* pGigEInterfaceInfo,
                                    GENICAM_GigEInterface** ppGigEInterface)
{
    // The record names a camera, not a card: the card's object is obtained from the camera by
    // IGigEInterface::getInstance.
    return Info::construct<Info::SGigEInterfaceBody, Vorna::GenICam::IGigEInterface>(
        __func__, pGigEInterfaceInfo, ppGigEInterface, Info::fillGigEInterface, "IGigEInterface::getInstance fail!");
}

int32_t GENICAM_createUsbCamera(const GENICAM_UsbCameraInfo* pUsbCameraInfo, GENICAM_UsbCamera** ppUsbCamera)
{
    // An empty answer from IUsbCamera::getInstance ends in failure with this line instead of a
    // structure without an object.
    return Info::construct<Info::SUsbCameraBody, Vorna::GenICam::IUsbCamera>(
        __func__, pUsbCameraInfo, ppUsbCamera, Info::fillUsbCamera, "IUsbCamera::getInstance fail!");
}

int32_t GENICAM_createUsbInterface(const GENICAM_UsbInterfaceInfo* pUsbInterfaceInfo,
                                   GENICAM_UsbInterface** ppUsbInterface)
{
    // As with the card, the controller is reached from the camera in the record.
    return Info::construct<Info::SUsbInterfaceBody, Vorna::GenICam::IUsbInterface>(
        __func__, pUsbInterfaceInfo, ppUsbInterface, Info::fillUsbInterface, "IUsbInterface getInstance return NULL.");
}

// Made for a camera of any transport: on another one every getter refuses as for a missing body.
int32_t GENICAM_createCLCamera(const GENICAM_CLCameraInfo* pCLCameraInfo, GENICAM_CLCamera** ppCLCamera)
{
    // The null in the last place is what keeps an empty object from being a failure. A caller
    // learns that the camera is not Camera Link from the getters, not from this result.
    return Info::construct<Info::SCLCameraBody, Vorna::GenICam::ICLCamera>(__func__, pCLCameraInfo, ppCLCamera,
                                                                           Info::fillCLCamera, nullptr);
}
