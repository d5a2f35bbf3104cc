// The operations of a camera structure: each forwards to the public camera of its body.
#include <algorithm>
#include <cstdint>

#include <Infra/String.h>
#include <Infra/Vector.h>

#include "GenICam/Src/ObjectAPI/ObjectCameraTable.h"
#include "GenICam/Src/ObjectAPI/ObjectCommon.h"

namespace Vorna {
namespace GenICam {
namespace Detail {
namespace {

constexpr const char* kNoBody = "pCameraBody is null.";
// the rows of a configuration load's failures that are copied at most
constexpr uint32_t kMaxErrorRows = 1000;

// The camera of thiz's body for one call, or empty after the refusal's line under function: "thiz is
// null.", noBody for a structure without body, "ICameraPtr is null." for a body without camera.
ICameraPtr cameraFor(GENICAM_Camera* thiz, const char* function, const char* noBody = kNoBody)
{
    // Null is refused here, before the table is asked, because the table takes a reference to the
    // structure.
    if (thiz == nullptr) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "thiz is null.");
        return ICameraPtr();
    }
    // The table fills this pointer under its mutex. The local copy keeps the camera alive for the
    // whole call, even if another thread meanwhile releases the body or a discovery gives the slot
    // another one.
    ICameraPtr camera;
    if (!CObjectCameraTable::getInstance().cameraOf(*thiz, camera)) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "%s", noBody);
        return ICameraPtr();
    }
    // Only logged: the return below hands back the empty pointer, so callers need to test nothing
    // but the pointer.
    if (!camera)
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "ICameraPtr is null.");
    return camera;
}

// Turns a bool into the C result, true into 0 and false into -1, so a C caller must compare the
// answer with 0 and not use it as a truth value.
int32_t status(bool done)
{
    return done ? kObjectSuccess : kObjectFailure;
}

// The handler around the whole body matters because the function is noexcept: an exception that
// got past it would end the process.
int32_t addRef(GENICAM_Camera* thiz) noexcept
try {
    if (thiz == nullptr || !CObjectCameraTable::getInstance().addRef(*thiz)) {
        KXLOG_ERROR("input param is invalid.");
        return kObjectFailure;
    }
    return kObjectSuccess;
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

// After a success thiz may be gone: the release that takes a createDevice body from 1 to 0 deletes
// the structure too. Nothing here may read thiz after the table's call.
int32_t release(GENICAM_Camera* thiz) noexcept
try {
    if (thiz == nullptr || !CObjectCameraTable::getInstance().release(*thiz)) {
        KXLOG_ERROR("input param is invalid.");
        return kObjectFailure;
    }
    return kObjectSuccess;
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

int32_t getType(GENICAM_Camera* thiz) noexcept
try {
    const ICameraPtr camera = cameraFor(thiz, __func__);
    return camera ? camera->getType() : kObjectFailure;
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

// The text getters hand out the public camera's own buffers.
template <const char* (ICamera::*getter)()>
const char* text(GENICAM_Camera* thiz, const char* function) noexcept
{
    try {
        const ICameraPtr camera = cameraFor(thiz, function);
        // The local reference to the camera ends with this return, so the text stays readable only
        // while something else, such as the body in the table, holds the camera.
        return camera ? ((*camera).*getter)() : nullptr;
    } catch (...) {
        return failAfterException<const char*>(function, nullptr);
    }
}

const char* getName(GENICAM_Camera* thiz) noexcept
{
    // __func__ is taken here and passed on, so a refusal is logged under this operation's name and
    // not under the shared helper's.
    return text<&ICamera::getName>(thiz, __func__);
}

const char* getKey(GENICAM_Camera* thiz) noexcept
{
    return text<&ICamera::getKey>(thiz, __func__);
}

const char* getInterfaceName(GENICAM_Camera* thiz) noexcept
{
    return text<&ICamera::getInterfaceName>(thiz, __func__);
}

const char* getVendorName(GENICAM_Camera* thiz) noexcept
{
    return text<&ICamera::getVendorName>(thiz, __func__);
}

const char* getModelName(GENICAM_Camera* thiz) noexcept
{
    return text<&ICamera::getModelName>(thiz, __func__);
}

const char* getSerialNumber(GENICAM_Camera* thiz) noexcept
{
    return text<&ICamera::getSerialNumber>(thiz, __func__);
}

const char* getDeviceVersion(GENICAM_Camera* thiz) noexcept
{
    return text<&ICamera::getDeviceVersion>(thiz, __func__);
}

const char* getManufactureInfo(GENICAM_Camera* thiz) noexcept
{
    return text<&ICamera::getManufactureInfo>(thiz, __func__);
}

int32_t connect(GENICAM_Camera* thiz, GENICAM_ECameraAccessPermission accessPermission) noexcept
try {
    const ICameraPtr camera = cameraFor(thiz, __func__, "pCameraBody is NULL.");
    // The permission crosses by its number alone, so the C enumeration and the one of ICamera must
    // keep equal values. Without a camera the && stops before the call and the answer is -1.
    return status(camera && camera->connect(static_cast<ICamera::ECameraAccessPermission>(accessPermission)));
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

int32_t disConnect(GENICAM_Camera* thiz) noexcept
try {
    const ICameraPtr camera = cameraFor(thiz, __func__);
    return status(camera && camera->disConnect());
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

int32_t isConnected(GENICAM_Camera* thiz) noexcept
try {
    const ICameraPtr camera = cameraFor(thiz, __func__);
    // The answer is -1 for a camera that is not connected, for a refused structure and after an
    // exception; only the log tells them apart.
    return status(camera && camera->isConnected());
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

int32_t getInterfaceType(GENICAM_Camera* thiz) noexcept
try {
    const ICameraPtr camera = cameraFor(thiz, __func__);
    return camera ? camera->getInterfaceType() : kObjectFailure;
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

int32_t downLoadGenICamXML(GENICAM_Camera* thiz, const char* pFullFileName) noexcept
try {
    ICameraPtr camera;
    // Asks the table directly instead of cameraFor, so that a null structure, a null file name and
    // a missing body share one log line. A body without camera passes this test and fails below
    // without a line.
    if (thiz == nullptr || pFullFileName == nullptr || !CObjectCameraTable::getInstance().cameraOf(*thiz, camera)) {
        KXLOG_ERROR("input param is invalid.");
        return kObjectFailure;
    }
    return status(camera && camera->downLoadGenICamXML(pFullFileName));
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

// The two configuration operations answer 1 for success and 0 for failure.
constexpr int32_t kConfigDone = 1;
// The reverse of the other operations here, where 0 is success: the results of status() and
// kObjectFailure must not be used in these two.
constexpr int32_t kConfigFailed = 0;

int32_t saveDeviceCfg(GENICAM_Camera* thiz, const char* pFullFileName) noexcept
try {
    const ICameraPtr camera = cameraFor(thiz, __func__);
    // The public camera reports success as 0, which becomes 1 here. The && binds before the ?:, so
    // a missing camera also gives 0.
    return camera && camera->saveDeviceCfg(pFullFileName) == 0 ? kConfigDone : kConfigFailed;
} catch (...) {
    return failAfterException(__func__, kConfigFailed);
}

int32_t loadDeviceCfg(GENICAM_Camera* thiz, const char* pFullFileName, char (*pErrorList)[GENICAM_TEXT_SIZE],
                      uint32_t* pErrorListCnt) noexcept
try {
    // With no camera the function leaves before touching pErrorListCnt, so the caller's number
    // stays as it was.
    const ICameraPtr camera = cameraFor(thiz, __func__);
    if (!camera)
        return kConfigFailed;
    Infra::TVector<Infra::CString> failed;
    // The result is kept until the end because the failed entries are copied out whether or not
    // the load succeeded.
    const int result = camera->loadDeviceCfg(pFullFileName, failed);
    if (pErrorListCnt != nullptr) {
        // The counter works both ways: on entry the rows the caller has room for, on return the
        // rows written. With room for 5000 and 1200 failures, room and rows are both 1000; with
        // room for 10 and 3 failures, rows is 3. A null list gives room 0, so nothing is copied
        // and the counter becomes 0.
        const uint32_t room = pErrorList == nullptr ? 0 : std::min(*pErrorListCnt, kMaxErrorRows);
        const uint32_t rows = static_cast<uint32_t>(std::min<size_t>(failed.size(), room));
        for (uint32_t i = 0; i < rows; ++i)
            fillObjectRow(pErrorList[i], failed[i].c_str());
        *pErrorListCnt = rows;
    }
    return result == 0 ? kConfigDone : kConfigFailed;
} catch (...) {
    return failAfterException(__func__, kConfigFailed);
}

uint32_t writeUARTData(GENICAM_Camera* thiz, const void* pBuffer, uint32_t length) noexcept
try {
    const ICameraPtr camera = cameraFor(thiz, __func__);
    // No byte count is available without a camera, so 0 is the refusal here and not -1, which
    // would read as a huge unsigned number.
    return camera ? static_cast<uint32_t>(camera->writeUARTData(pBuffer, length)) : 0;
} catch (...) {
    return failAfterException<uint32_t>(__func__, 0);
}

uint32_t readUARTData(GENICAM_Camera* thiz, void* pBuffer, uint32_t length) noexcept
try {
    const ICameraPtr camera = cameraFor(thiz, __func__);
    return camera ? static_cast<uint32_t>(camera->readUARTData(pBuffer, length)) : 0;
} catch (...) {
    return failAfterException<uint32_t>(__func__, 0);
}

// Callers may read the operations of a table slot while a discovery gives it another body: an operation
// is written only where it differs, so each slot's are written once.
template <class Operation, class Function>
void setOnce(Operation& slot, Function* function)
{
    // The first fill of a zeroed slot writes the function; a later fill finds the same address and
    // only reads.
    if (slot != function)
        slot = function;
}

}  // namespace

void fillCameraSlots(GENICAM_Camera& structure, SCameraBody* body)
{
    // Unlike the operations, priv is written on each fill, so for a slot of the table the caller
    // must hold the table's mutex, under which other threads read it.
    structure.priv = body;
    setOnce(structure.addRef, addRef);
    setOnce(structure.release, release);
    setOnce(structure.getType, getType);
    setOnce(structure.getName, getName);
    setOnce(structure.getKey, getKey);
    setOnce(structure.connect, connect);
    setOnce(structure.disConnect, disConnect);
    setOnce(structure.isConnected, isConnected);
    setOnce(structure.getInterfaceName, getInterfaceName);
    setOnce(structure.getInterfaceType, getInterfaceType);
    setOnce(structure.downLoadGenICamXML, downLoadGenICamXML);
    setOnce(structure.getVendorName, getVendorName);
    setOnce(structure.getModelName, getModelName);
    setOnce(structure.getSerialNumber, getSerialNumber);
    setOnce(structure.getDeviceVersion, getDeviceVersion);
    setOnce(structure.getManufactureInfo, getManufactureInfo);
    setOnce(structure.saveDeviceCfg, saveDeviceCfg);
    setOnce(structure.loadDeviceCfg, loadDeviceCfg);
    setOnce(structure.writeUARTData, writeUARTData);
    setOnce(structure.readUARTData, readUARTData);
}

}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna
