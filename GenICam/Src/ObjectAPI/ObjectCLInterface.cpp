// The Camera Link grabber structure: its constructor, the grabber's texts and board type, and the board
// settings handed to the grabber object.
#include "GenICam/Src/ObjectAPI/ObjectCLInterface.h"

#include <memory>
#include <new>

#include "GenICam/Src/ObjectAPI/ObjectCommon.h"
#include "GenICam/Src/ObjectAPI/ObjectCounted.h"

namespace Vorna {
namespace GenICam {
namespace Detail {
namespace {

using SCLInterfaceBody = TCountedBody<ICLInterface, 3>;

// Only the "none" value is compared at compile time. The other board types cross between the two
// enums by plain casts, so their numbers must be kept equal by hand.
static_assert(static_cast<int>(GENICAM_BOARD_NONE) == static_cast<int>(ICLInterface::boardTypeNone),
              "board types are handed on unchanged");

constexpr const char* kBadArguments = "input param is invalid.";

// Each text getter has its own row in the body's texts, numbered 0 to 2 to fit the 3 in
// SCLInterfaceBody. Two getters sharing a row would overwrite each other's result.
enum ERow
{
    kDescription,
    kVendorName,
    kPortId
};

// The grabber of thiz, or empty after "thiz is null." or "input param is invalid.".
ICLInterfacePtr grabberFor(GENICAM_CLInterface* thiz, const char* function)
{
    // thiz is tested only to choose the message, so this counts on bodyOf giving null for a null
    // thiz.
    const SCLInterfaceBody* const body = bodyOf<SCLInterfaceBody>(thiz);
    if (body == nullptr || !body->object) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "%s", thiz == nullptr ? "thiz is null." : kBadArguments);
        return ICLInterfacePtr();
    }
    return body->object;
}

// Turns the grabber's bool into the interface's status and logs only a failure. The caller passes
// its own __func__, so the line names the entry that failed and not this helper.
int32_t result(bool done, const char* function, const char* failure)
{
    if (done)
        return kObjectSuccess;
    OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "%s", failure);
    return kObjectFailure;
}

// The function try block is needed because of noexcept: an exception leaving this function would
// end the process. The handler turns it into a failure status, and the other entries do the same.
int32_t addRef(GENICAM_CLInterface* thiz) noexcept
try {
    return addRefCounted<SCLInterfaceBody>(thiz, __func__, "thiz  is null.");
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

int32_t release(GENICAM_CLInterface* thiz) noexcept
try {
    return releaseCounted<SCLInterfaceBody>(thiz, __func__, "thiz  is null.");
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

// Shared body of the three text getters: get picks the grabber's method and row the buffer for the
// copy. The returned pointer leads into the structure's body, so the caller must not free it or
// use it once the body is gone, and the next successful call of the same getter overwrites it. For
// example, getVendorName always answers with row 1.
const char* text(GENICAM_CLInterface* thiz, const char* (ICLInterface::*get)(), int row, const char* function) noexcept
try {
    const ICLInterfacePtr grabber = grabberFor(thiz, function);
    if (!grabber)
        return nullptr;
    const char* const value = ((*grabber).*get)();
    // A null text leaves the row as the last successful call filled it.
    if (value == nullptr) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "%s return NULL.", function);
        return nullptr;
    }
    // The body needs no second test, as grabberFor has just found it. A reference to the array
    // keeps GENICAM_TEXT_SIZE in the type, which a plain char pointer would lose.
    char(&buffer)[GENICAM_TEXT_SIZE] = bodyOf<SCLInterfaceBody>(thiz)->texts[row];
    copyObjectText(buffer, value);
    return buffer;
} catch (...) {
    // The template argument is spelled out because a bare nullptr would not be deduced as const
    // char*.
    return failAfterException<const char*>(function, nullptr);
}

const char* getDescription(GENICAM_CLInterface* thiz) noexcept
{
    return text(thiz, &ICLInterface::getDescription, kDescription, __func__);
}

const char* getVendorName(GENICAM_CLInterface* thiz) noexcept
{
    return text(thiz, &ICLInterface::getVendorName, kVendorName, __func__);
}

const char* getPortId(GENICAM_CLInterface* thiz) noexcept
{
    return text(thiz, &ICLInterface::getPortId, kPortId, __func__);
}

GENICAM_EInterfaceType getInterfaceType(GENICAM_CLInterface* thiz) noexcept
try {
    const ICLInterfacePtr grabber = grabberFor(thiz, __func__);
    // Without a grabber the answer is the "none" type, so a caller can tell this from a real
    // "none" only by the log.
    return static_cast<GENICAM_EInterfaceType>(grabber ? grabber->getInterfaceType() : ICLInterface::boardTypeNone);
} catch (...) {
    return failAfterException(__func__, GENICAM_BOARD_NONE);
}

int32_t setBoardConfig(GENICAM_CLInterface* thiz, uint16_t value1, uint16_t value2, const char* pConfigFile) noexcept
try {
    // The file is tested first only when thiz is there. With both null, grabberFor reports the
    // null thiz instead.
    if (thiz != nullptr && pConfigFile == nullptr)
        return result(false, __func__, "pConfigFile is null.");
    const ICLInterfacePtr grabber = grabberFor(thiz, __func__);
    if (!grabber)
        return kObjectFailure;
    return result(grabber->setBoardConfig(value1, value2, pConfigFile), __func__, "setBoardConfig fail.");
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

int32_t getParamValue(GENICAM_CLInterface* thiz, GENICAM_EParamName paramName, uint32_t* pValue) noexcept
try {
    const ICLInterfacePtr grabber = grabberFor(thiz, __func__);
    if (!grabber || pValue == nullptr)
        return kObjectFailure;
    // Read into a local first, so the caller's *pValue stays unchanged when the grabber refuses or
    // throws.
    uint32_t value = 0;
    if (!grabber->getParamValue(static_cast<ICLInterface::EParamName>(paramName), value))
        return result(false, __func__, "getParamValue fail.");
    *pValue = value;
    return kObjectSuccess;
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

int32_t setParamValue(GENICAM_CLInterface* thiz, GENICAM_EParamName paramName, uint32_t value) noexcept
try {
    const ICLInterfacePtr grabber = grabberFor(thiz, __func__);
    if (!grabber)
        return kObjectFailure;
    // The parameter number is not range-checked here; it reaches the grabber as given.
    return result(grabber->setParamValue(static_cast<ICLInterface::EParamName>(paramName), value), __func__,
                  "setParamValue fail.");
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

int32_t setInterfaceType(GENICAM_CLInterface* thiz, GENICAM_EInterfaceType interfaceType) noexcept
try {
    const ICLInterfacePtr grabber = grabberFor(thiz, __func__);
    if (!grabber)
        return kObjectFailure;
    // The type set here is the one setBoardConfigEx later asks the grabber for when it chooses the
    // fields.
    return result(grabber->setInterfaceType(static_cast<ICLInterface::EInterfaceType>(interfaceType)), __func__,
                  "setInterfaceType fail.");
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

// The fields of the caller's record that the board type takes; none, after a line, for a type without
// board. The type is read apart from the setting: a concurrent setInterfaceType decides the fields.
ICLInterface::_InterfaceInfo boardRecord(int32_t type, const GENICAM_InterfaceInfo& given, const char* function)
{
    // Value-initialised, so a field the type does not take reaches the grabber as 0 and not as
    // garbage.
    ICLInterface::_InterfaceInfo record{};
    // Type 12 takes all three values; type 7 takes value1 and value3, leaving value2 at 0; type 17
    // falls through to the log line.
    if (type <= 4 || (type >= 10 && type <= 14)) {
        record.value1 = given.value1;
        record.value2 = given.value2;
        record.value3 = given.value3;
    } else if ((type >= 5 && type <= 9) || (type >= 20 && type <= 24)) {
        record.value1 = given.value1;
        record.value3 = given.value3;
    } else {
        // This does not stop the call: the zeroed record still goes to the grabber, whose answer
        // decides the result.
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "Board(%d) is not support.", static_cast<int>(type));
    }
    return record;
}

int32_t setBoardConfigEx(GENICAM_CLInterface* thiz, const GENICAM_InterfaceInfo* pInterfaceInfo) noexcept
try {
    if (thiz != nullptr && pInterfaceInfo == nullptr)
        return result(false, __func__, "interfaceInfo is null.");
    const ICLInterfacePtr grabber = grabberFor(thiz, __func__);
    if (!grabber)
        return kObjectFailure;
    // Dereferencing pInterfaceInfo is sound here: it can still be null only along with a null
    // thiz, and then grabberFor has already ended the call.
    ICLInterface::_InterfaceInfo record = boardRecord(grabber->getInterfaceType(), *pInterfaceInfo, __func__);
    // the line of a failed setParamValue, as the grabber's callers know it
    return result(grabber->setBoardConfigEx(record), __func__, "setParamValue fail.");
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

// Callers reach the functions above through these pointers. A new member of the structure needs
// its line here, or it stays null from the value-initialisation in makeCLInterface.
void fill(GENICAM_CLInterface& s)
{
    s.addRef = addRef;
    s.release = release;
    s.getDescription = getDescription;
    s.getVendorName = getVendorName;
    s.getPortId = getPortId;
    s.getInterfaceType = getInterfaceType;
    s.setBoardConfig = setBoardConfig;
    s.getParamValue = getParamValue;
    s.setParamValue = setParamValue;
    s.setInterfaceType = setInterfaceType;
    s.setBoardConfigEx = setBoardConfigEx;
}

}  // namespace

int32_t makeCLInterface(const ICameraPtr& camera, GENICAM_CLInterface** output, const char* function)
{
    std::unique_ptr<GENICAM_CLInterface> structure(new (std::nothrow) GENICAM_CLInterface());
    // The body is not tried when the structure failed, so the one test of body below covers both
    // allocations.
    std::unique_ptr<SCLInterfaceBody> body(structure ? new (std::nothrow) SCLInterfaceBody() : nullptr);
    if (!body) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "alloc memory fail.");
        return kObjectFailure;
    }
    fill(*structure);
    // Done while both unique_ptrs still own their objects, so an exception from getInstance frees
    // them. The result is not tested here; grabberFor deals with an empty one on each later call.
    body->object = ICLInterface::getInstance(camera);
    // The body now belongs to the structure through a raw pointer. addRef is noexcept, so nothing
    // can throw between here and the hand-over to *output.
    structure->priv = body.release();
    // This reference is the caller's, to be given back through release.
    structure->addRef(structure.get());
    *output = structure.release();
    return kObjectSuccess;
}

}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna

int32_t GENICAM_createCLInterface(const GENICAM_CLInterfaceInfo* pCLInterfaceInfo, GENICAM_CLInterface** ppCLInterface)
try {
    namespace Grabber = Vorna::GenICam::Detail;
    Vorna::GenICam::ICameraPtr camera;
    // A null info record is passed on with a null camera instead of being dereferenced, which
    // leaves the refusal to the lookup. On success the lookup has filled camera.
    if (Grabber::lookUpConstructorCamera(__func__, ppCLInterface != nullptr, pCLInterfaceInfo,
                                         pCLInterfaceInfo == nullptr ? nullptr : pCLInterfaceInfo->pCamera,
                                         camera) != Grabber::kObjectSuccess)
        return Grabber::kObjectFailure;
    return Grabber::makeCLInterface(camera, ppCLInterface, __func__);
} catch (...) {
    // The alias Grabber ends with the try block, so the handler needs the full names.
    return Vorna::GenICam::Detail::failAfterException(__func__, Vorna::GenICam::Detail::kObjectFailure);
}
