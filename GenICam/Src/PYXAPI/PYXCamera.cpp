// The C interface's device-level functions: open and close, the device record, the serial bridge and
// user data, device configuration files, the description file and the GigE Vision only functions.
#include <cstring>

#include <GenICam/GigECamera.h>
#include <GenICam/PYXApi.h>
#include <Infra/String.h>
#include <Infra/Vector.h>

#include "GenICam/Src/PYXAPI/PYXCommon.h"
#include "GenICam/Src/PYXAPI/PYXEntry.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace Detail {
namespace {

using ::KXlog4cpp::PRIORITY_DETAIL;
using ::KXlog4cpp::PRIORITY_ERROR;
using ::KXlog4cpp::PRIORITY_TRACE;
using ::KXlog4cpp::PRIORITY_WARN;
using HandlePtr = Memory::TSharedPtr<CPYXHandle>;

// The answer timeout travels as 16 bits; a larger value would silently wrap.
constexpr uint32_t kMaxAnswerTimeoutMs = 0xFFFF;

// The open path's log budget: traces at 700 and warnings or failures at their own level while it
// lasts (each of those taking one), everything at 800 once it is used up.
int openTracePriority(CPYXHandle& handle)
{
    // Passing false reads the budget without using it up, so the begin and end traces of an open
    // do not shorten it for failures.
    return handle.isPrintOpenDevErrLog(false) ? PRIORITY_DETAIL : PRIORITY_TRACE;
}

int openFailurePriority(CPYXHandle& handle, int priority)
{
    // Passing true takes one from the budget. Once it is used up, a failure sinks to trace level,
    // so an application that retries a failing open in a loop does not flood the log.
    return handle.isPrintOpenDevErrLog(true) ? priority : PRIORITY_TRACE;
}

// Switches on automatic reconnection and, for USB3 Vision, re-grab. A camera opened without them
// would stay closed after its first unplug, so a switch that fails fails the open.
int arm(CPYXHandle& self, int type, const char* function)
{
    // GigE cameras need this switch alone and USB3 Vision cameras need both; any other type skips
    // both tests and succeeds.
    if ((type == PYX_CAMERA_TYPE_GIGE || type == PYX_CAMERA_TYPE_U3V) && self.setAutoReConnect(true) != PYX_STATUS_OK) {
        PYXLOG(openFailurePriority(self, PRIORITY_ERROR), function, "setAutoReConnect failed! SerialNumber=[%s]",
               self.getSerialNumber());
        return PYX_STATUS_FAILED;
    }
    // Reached for USB3 Vision after reconnection is already on; a failure here does not switch
    // that off again but leaves the undoing to open, which disconnects.
    if (type == PYX_CAMERA_TYPE_U3V && self.setAutoGrabing(true) != PYX_STATUS_OK) {
        PYXLOG(openFailurePriority(self, PRIORITY_ERROR), function, "setAutoGrabing failed! SerialNumber=[%s]",
               self.getSerialNumber());
        return PYX_STATUS_FAILED;
    }
    return PYX_STATUS_OK;
}

// Works through the handle, the claim, the gates and the camera's state before it connects; a
// failure up to there returns at once, as nothing has to be undone. After the connect, the event
// subscription, the stream source and arm follow, and a failure in them goes through the common
// undo near the end. withPermission changes just the begin trace; permission is used either way.
int32_t open(void* handle, ICamera::ECameraAccessPermission permission, bool withPermission, const char* function)
{
    // The shared pointer keeps the handle object alive for the whole call, even if it is taken out
    // of the registry meanwhile.
    const HandlePtr found = CPYXCCommon::getInstance().lookup(handle, function);
    if (!found)
        return PYX_STATUS_NO_SUCH_HANDLE;
    // a destroy under way waits for this open and closes what it connected; once it runs, no open starts
    const CPYXHandle::COpenClaim claim(*found);
    // The handle was found but its teardown came first. The caller gets the same status as for an
    // unknown value, because the handle is as good as gone.
    if (!claim) {
        PYXLOG(PRIORITY_ERROR, function, "The handleSptr is NULL!");
        return PYX_STATUS_NO_SUCH_HANDLE;
    }
    CPYXHandle& self = *found;
    if (withPermission)
        PYXLOG(openTracePriority(self), function, "begin, SerialNumber=[%s], accessPermission=[%d]",
               self.getSerialNumber(), static_cast<int>(permission));
    else
        PYXLOG(openTracePriority(self), function, "begin, SerialNumber=[%s]", self.getSerialNumber());
    // The status of the gates is not passed on: whatever they refuse for, the caller sees
    // PYX_STATUS_FAILED.
    if (self.passGates(true) != PYX_STATUS_OK)
        return PYX_STATUS_FAILED;
    const ICameraPtr camera = self.getCameraSptr();
    if (!camera) {
        PYXLOG(openFailurePriority(self, PRIORITY_ERROR), function, "The cameraSptr is NULL!");
        return PYX_STATUS_NO_RESOURCE;
    }
    // An open camera counts as success. The requested permission is not applied to the existing
    // connection, and the event subscription and stream source are not made a second time.
    if (camera->isConnected()) {
        PYXLOG(openFailurePriority(self, PRIORITY_WARN), function, "device has been connected! SerialNumber=[%s]",
               self.getSerialNumber());
        return PYX_STATUS_OK;
    }
    const Memory::TSharedPtr<IGigECamera> gige = IGigECamera::getInstance(camera);
    // Cameras without a GigE Vision object skip this test. It stands before the connect so that a
    // wrong subnet gets its own status instead of the general failure a connect would give.
    if (gige && std::strcmp(gige->getIPConfiguration().c_str(), "Valid") != 0) {
        PYXLOG(openFailurePriority(self, PRIORITY_ERROR), function,
               "Device's and PC's subnet is mismatch! SerialNumber=[%s]", self.getSerialNumber());
        return PYX_STATUS_SUBNET_MISMATCH;
    }
    if (!camera->connect(permission)) {
        PYXLOG(openFailurePriority(self, PRIORITY_ERROR), function, "connect device failed! SerialNumber=[%s]",
               self.getSerialNumber());
        return PYX_STATUS_FAILED;
    }
    // From here on the camera is connected, so no step may return directly. status keeps the first
    // failure, and a later step runs only while it is still PYX_STATUS_OK.
    int status = self.createEventSubscribe();
    if (status != PYX_STATUS_OK) {
        PYXLOG(openFailurePriority(self, PRIORITY_ERROR), function, "createEventSubscribe failed! SerialNumber=[%s]",
               self.getSerialNumber());
    } else {
        status = self.createStreamSource();
        if (status != PYX_STATUS_OK)
            PYXLOG(openFailurePriority(self, PRIORITY_ERROR), function, "createStreamSource failed! SerialNumber=[%s]",
                   self.getSerialNumber());
    }
    // Done last, so that automatic reconnection is switched on only for a camera whose events and
    // stream source are in place.
    if (status == PYX_STATUS_OK)
        status = arm(self, camera->getType(), function);
    // Undoes the connect, subscriptions first while the camera is still there. The caller gets the
    // status of the step that failed; the result of the disconnect is ignored so that it cannot
    // hide it.
    if (status != PYX_STATUS_OK) {
        self.unsubscribeArgsAll();
        self.disConnect();
        return status;
    }
    PYXLOG(openTracePriority(self), function, "end, SerialNumber=[%s]", self.getSerialNumber());
    // Reset after the end trace, which therefore still follows the budget of this open. A failed
    // open does not get here, so a row of failures draws on one budget until an open or a close
    // succeeds in resetting it.
    self.initImageProcessErrLogCnt();
    self.initOpenDevErrLogCnt();
    return PYX_STATUS_OK;
}

// Takes things down in the reverse sense of open: first the reconnection is told to end, then the
// stream stops, then the subscriptions go, and the connection goes last. In another order, a
// reconnection could bring back what was just taken down.
int32_t close(void* handle, const char* function)
{
    const HandlePtr found = CPYXCCommon::getInstance().lookup(handle, function);
    if (!found)
        return PYX_STATUS_NO_SUCH_HANDLE;
    CPYXHandle& self = *found;
    PYXLOG(PRIORITY_DETAIL, function, "begin, SerialNumber=[%s]", self.getSerialNumber());
    // a refused close changes nothing: a running reconnection goes on retrying, and the next one is
    // not cut short by a request left behind
    if (self.passGates(false) != PYX_STATUS_OK)
        return PYX_STATUS_FAILED;
    // The next open starts with a full log budget, whatever failed before this close.
    self.initOpenDevErrLogCnt();
    // off line (state 2) a reconnection may start meanwhile: it ends at its next attempt
    self.setExitTryOpenDevice();
    // The stream source may be empty, for instance when the handle was never opened; that is no
    // error here. A running stream is stopped while the connection still exists.
    const IStreamSourcePtr stream = self.getStreamSptr();
    if (stream && stream->isGrabbing())
        stream->stopGrabbing();
    // Cleared even when no stream was running.
    self.setReGrabbing(false);
    self.unsubscribeArgsAll();
    // Tested after the subscriptions are gone, so they are cleaned up even when the camera object
    // is missing.
    if (!self.getCameraSptr()) {
        PYXLOG(PRIORITY_ERROR, function, "The cameraSptr is NULL!");
        return PYX_STATUS_NO_RESOURCE;
    }
    // By now the stream is stopped and the subscriptions are removed, and a failed disconnect does
    // not restore them.
    if (!self.disConnect()) {
        PYXLOG(PRIORITY_ERROR, function, "disConnect device failed!");
        return PYX_STATUS_FAILED;
    }
    PYXLOG(PRIORITY_DETAIL, function, "end, SerialNumber=[%s]", self.getSerialNumber());
    return PYX_STATUS_OK;
}

// Entry path of the functions that act on the camera (behind the gates unless gate says otherwise):
// the handle, its begin trace written at priority, or empty; a failed lookup's line at lookupPriority.
HandlePtr enterCamera(void* handle, const char* function, int& status, EPyxGate gate = EPyxGate::kStrict,
                      int priority = PRIORITY_TRACE, int lookupPriority = PRIORITY_ERROR)
{
    // Asks for EPyxNeed::kCamera, which is why the callers use getCameraSptr() without a null test
    // of their own. When the result is empty, status holds what the caller has to return.
    const HandlePtr found = pyxEnter(handle, function, gate, EPyxNeed::kCamera, status, nullptr, lookupPriority);
    if (found)
        PYXLOG(priority, function, "begin, SerialNumber=[%s]", found->getSerialNumber());
    return found;
}

// An unknown handle, a closed gate and a disconnected camera all give false; the status that tells
// them apart is dropped. The failed lookup is logged at trace level, so a program that polls with
// a stale handle does not fill the log with errors.
bool isOpen(void* handle, const char* function)
{
    int status = PYX_STATUS_OK;
    const HandlePtr found = enterCamera(handle, function, status, EPyxGate::kStrict, PRIORITY_TRACE, PRIORITY_TRACE);
    if (!found)
        return false;
    const bool connected = found->getCameraSptr()->isConnected();
    PYXLOG(PRIORITY_TRACE, function, "end, SerialNumber=[%s]", found->getSerialNumber());
    return connected;
}

// The serial bridge and user data: the count moved goes back through length (0 on failure).
template <class Buffer, class Transfer>
int32_t transfer(void* handle, Buffer buffer, uint32_t* length, const char* function, Transfer move)
{
    // Both pointers are tested before the handle, so a null pointer is reported even when the
    // handle is bad too. Buffer is void* for the reads and const void* for the writes, which keeps
    // the caller's data const all the way to the camera.
    if (buffer == nullptr) {
        PYXLOG(PRIORITY_ERROR, function, "The pBuffer is NULL!");
        return PYX_STATUS_BAD_ARGUMENT;
    }
    if (length == nullptr) {
        PYXLOG(PRIORITY_ERROR, function, "The pLength is NULL!");
        return PYX_STATUS_BAD_ARGUMENT;
    }
    int status = PYX_STATUS_OK;
    const HandlePtr found = enterCamera(handle, function, status, EPyxGate::kStrict, PRIORITY_TRACE, PRIORITY_TRACE);
    if (!found)
        return status;
    // length goes in as the size of the buffer and comes out as the count moved: 64 in with 10
    // bytes moved leaves 10 and returns PYX_STATUS_OK. A count of 0 returns PYX_STATUS_OK as well,
    // so the caller has to look at the count. When the entry fails above, length keeps its old
    // value.
    const size_t moved = move(*found->getCameraSptr(), buffer, static_cast<size_t>(*length));
    *length = static_cast<uint32_t>(moved);
    PYXLOG(PRIORITY_TRACE, function, "end, SerialNumber=[%s]", found->getSerialNumber());
    return PYX_STATUS_OK;
}

// Tests and logs in one place for the save, load and description file functions, which call it
// before they look up the handle.
bool fileNameGiven(const char* fileName, const char* function)
{
    if (fileName == nullptr)
        PYXLOG(PRIORITY_ERROR, function, "The pFullFileName is NULL!");
    return fileName != nullptr;
}

// The camera's GigE Vision object, or empty with -113 logged.
Memory::TSharedPtr<IGigECamera> gigeOf(const CPYXHandle& handle, const char* function, int& status)
{
    // status is written only on failure, so a caller can return it as it stands when the result is
    // empty.
    Memory::TSharedPtr<IGigECamera> gige = IGigECamera::getInstance(handle.getCameraSptr());
    if (!gige) {
        PYXLOG(PRIORITY_ERROR, function, "The gigeCameraSptr is NULL!");
        status = PYX_STATUS_NOT_SUPPORTED;
    }
    return gige;
}

int32_t loadDeviceCfg(void* handle, const char* fileName, _PYX_ErrorList* errors, const char* function)
{
    if (!fileNameGiven(fileName, function))
        return PYX_STATUS_BAD_ARGUMENT;
    if (errors == nullptr) {
        PYXLOG(PRIORITY_ERROR, function, "The pErrorList is NULL!");
        return PYX_STATUS_BAD_ARGUMENT;
    }
    int status = PYX_STATUS_OK;
    const HandlePtr found = enterCamera(handle, function, status);
    if (!found)
        return status;
    Infra::TVector<Infra::CString> failed;
    // Does not return yet: the names collected in failed are still handed to the caller, together
    // with PYX_STATUS_FAILED.
    if (found->getCameraSptr()->loadDeviceCfg(fileName, failed) != 0) {
        PYXLOG(PRIORITY_ERROR, function, "loadDeviceCfg failed!");
        status = PYX_STATUS_FAILED;
    }
    uint32_t count = static_cast<uint32_t>(failed.size());
    // The caller's list has a fixed number of rows. With three names too many, the warning gives
    // the full count, the list is filled to its end and the last three names are left out.
    if (count > PYX_MAX_ERROR_LIST_NUM) {
        PYXLOG(PRIORITY_WARN, function, "Load device cfg error param count [%u] is more than [%u]!", count,
               static_cast<uint32_t>(PYX_MAX_ERROR_LIST_NUM));
        count = PYX_MAX_ERROR_LIST_NUM;
    }
    // Rows from this count on keep what the caller had in them, so they must not be read.
    errors->nParamCnt = count;
    for (uint32_t i = 0; i < count; ++i) {
        // copyPyxText writes the text and one terminating zero; without the clearing, the rest of
        // the row would keep bytes from earlier use.
        std::memset(errors->paramNameList[i], 0, PYX_TEXT_SIZE);
        copyPyxText(errors->paramNameList[i], failed[i].c_str());
    }
    PYXLOG(PRIORITY_TRACE, function, "end, SerialNumber=[%s]", found->getSerialNumber());
    return status;
}

}  // namespace
}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna

using Vorna::GenICam::CPYXCCommon;
using Vorna::GenICam::CPYXHandle;
using Vorna::GenICam::EPyxGate;
using Vorna::GenICam::EPyxNeed;
using Vorna::GenICam::ICamera;
using Vorna::GenICam::pyxGuarded;
namespace Detail = Vorna::GenICam::Detail;

int32_t PYX_Open(void* handle)
{
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__, [&] {
        // The name is spelled out because __func__ inside a lambda names the lambda's call
        // operator, which would be useless in the log.
        return Detail::open(handle, ICamera::accessPermissionControl, false, "PYX_Open");
    });
}

// Differs from PYX_Open in the permission it asks for and in showing it in the begin trace.
int32_t PYX_OpenEx(void* handle, uint32_t accessPermission)
{
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__, [&] {
        // any value goes to the camera unchanged
        return Detail::open(handle, static_cast<ICamera::ECameraAccessPermission>(accessPermission), true,
                            "PYX_OpenEx");
    });
}

bool PYX_IsOpen(void* handle)
{
    return pyxGuarded<bool>(false, __func__, [&] { return Detail::isOpen(handle, "PYX_IsOpen"); });
}

int32_t PYX_Close(void* handle)
{
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__, [&] { return Detail::close(handle, "PYX_Close"); });
}

// Enters with EPyxGate::kNone, unlike most functions here that act on the camera, so the strict
// gate does not hold it up; a handle with a camera is still required.
int32_t PYX_GetDeviceInfo(void* handle, _PYX_DeviceInfo* pDevInfo)
{
    static const char* const function = "PYX_GetDeviceInfo";
    if (pDevInfo == nullptr) {
        PYXLOG(::KXlog4cpp::PRIORITY_ERROR, function, "The pDevInfo is NULL!");
        return PYX_STATUS_BAD_ARGUMENT;
    }
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__, [&] {
        int status = PYX_STATUS_OK;
        const auto found = Detail::enterCamera(handle, function, status, EPyxGate::kNone);
        if (!found)
            return status;
        // Cleared so that fields getDevicesInfo leaves alone read as zero. This comes after the
        // lookup: a call with a bad handle leaves the caller's record as it was.
        std::memset(pDevInfo, 0, sizeof(*pDevInfo));
        CPYXCCommon::getDevicesInfo(found->getCameraSptr(), pDevInfo);
        PYXLOG(::KXlog4cpp::PRIORITY_TRACE, function, "end, SerialNumber=[%s]", found->getSerialNumber());
        // The lambda has no declared return type, so all its returns must have one type; the cast
        // makes the constant agree with status.
        return static_cast<int32_t>(PYX_STATUS_OK);
    });
}

int32_t PYX_ReadUARTData(void* handle, void* pBuffer, uint32_t* pLength)
{
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__, [&] {
        // pLength must hold the size of pBuffer on entry, as it is the limit given to the camera.
        return Detail::transfer(
            handle, pBuffer, pLength, "PYX_ReadUARTData",
            [](ICamera& camera, void* buffer, size_t length) { return camera.readUARTData(buffer, length); });
    });
}

int32_t PYX_WriteUARTData(void* handle, const void* pBuffer, uint32_t* pLength)
{
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__, [&] {
        // pLength holds the bytes to send on entry and the bytes taken on return; a smaller number
        // is a partial write, not an error status.
        return Detail::transfer(
            handle, pBuffer, pLength, "PYX_WriteUARTData",
            [](ICamera& camera, const void* buffer, size_t length) { return camera.writeUARTData(buffer, length); });
    });
}

int32_t PYX_ReadUserPrivateData(void* handle, void* pBuffer, uint32_t* pLength)
{
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__, [&] {
        return Detail::transfer(
            handle, pBuffer, pLength, "PYX_ReadUserPrivateData",
            [](ICamera& camera, void* buffer, size_t length) { return camera.readUserPrivateData(buffer, length); });
    });
}

int32_t PYX_WriteUserPrivateData(void* handle, const void* pBuffer, uint32_t* pLength)
{
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__, [&] {
        return Detail::transfer(handle, pBuffer, pLength, "PYX_WriteUserPrivateData",
                                [](ICamera& camera, const void* buffer, size_t length) {
                                    return camera.writeUserPrivateData(buffer, length);
                                });
    });
}

int32_t PYX_SaveDeviceCfg(void* handle, const char* pFullFileName)
{
    static const char* const function = "PYX_SaveDeviceCfg";
    if (!Detail::fileNameGiven(pFullFileName, function))
        return PYX_STATUS_BAD_ARGUMENT;
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__, [&] {
        int status = PYX_STATUS_OK;
        const auto found = Detail::enterCamera(handle, function, status);
        if (!found)
            return status;
        // saveDeviceCfg reports success as 0, like loadDeviceCfg, while downLoadGenICamXML returns
        // true for it; mind the difference when copying one of these functions.
        if (found->getCameraSptr()->saveDeviceCfg(pFullFileName) != 0) {
            PYXLOG(::KXlog4cpp::PRIORITY_ERROR, function, "saveDeviceCfg failed!");
            return static_cast<int32_t>(PYX_STATUS_FAILED);
        }
        PYXLOG(::KXlog4cpp::PRIORITY_TRACE, function, "end, SerialNumber=[%s]", found->getSerialNumber());
        return static_cast<int32_t>(PYX_STATUS_OK);
    });
}

int32_t PYX_LoadDeviceCfg(void* handle, const char* pFullFileName, _PYX_ErrorList* pErrorList)
{
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__, [&] {
        return Detail::loadDeviceCfg(handle, pFullFileName, pErrorList, "PYX_LoadDeviceCfg");
    });
}

int32_t PYX_DownLoadGenICamXML(void* handle, const char* pFullFileName)
{
    static const char* const function = "PYX_DownLoadGenICamXML";
    if (!Detail::fileNameGiven(pFullFileName, function))
        return PYX_STATUS_BAD_ARGUMENT;
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__, [&] {
        int status = PYX_STATUS_OK;
        const auto found = Detail::enterCamera(handle, function, status);
        if (!found)
            return status;
        // A bool here: false is the failure.
        if (!found->getCameraSptr()->downLoadGenICamXML(pFullFileName)) {
            PYXLOG(::KXlog4cpp::PRIORITY_ERROR, function, "downLoadGenICamXML failed!");
            return static_cast<int32_t>(PYX_STATUS_FAILED);
        }
        PYXLOG(::KXlog4cpp::PRIORITY_TRACE, function, "end, SerialNumber=[%s]", found->getSerialNumber());
        return static_cast<int32_t>(PYX_STATUS_OK);
    });
}

int32_t PYX_GIGE_ForceIpAddress(void* handle, const char* pIpAddress, const char* pSubnetMask, const char* pGateway)
{
    static const char* const function = "PYX_GIGE_ForceIpAddress";
    if (pIpAddress == nullptr) {
        PYXLOG(::KXlog4cpp::PRIORITY_ERROR, function, "The pIpAddress is NULL!");
        return PYX_STATUS_BAD_ARGUMENT;
    }
    // Mask and gateway go together: both given or both null. A mask with a null gateway compares
    // false with true and is refused before the handle is looked up.
    if ((pSubnetMask == nullptr) != (pGateway == nullptr)) {
        PYXLOG(::KXlog4cpp::PRIORITY_ERROR, function, "SubnetMask or Gateway is NULL!");
        return PYX_STATUS_BAD_ARGUMENT;
    }
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__, [&] {
        int status = PYX_STATUS_OK;
        // Begin and end are logged at detail priority instead of trace, so a change of address
        // shows up in a log that leaves out the ordinary calls.
        const auto found =
            Detail::enterCamera(handle, function, status, EPyxGate::kStrict, ::KXlog4cpp::PRIORITY_DETAIL);
        if (!found)
            return status;
        const auto gige = Detail::gigeOf(*found, function, status);
        if (!gige)
            return status;
        // The mask and the gateway may both be null at this point and are passed on that way.
        if (!gige->forceIpAddress(pIpAddress, pSubnetMask, pGateway)) {
            PYXLOG(::KXlog4cpp::PRIORITY_ERROR, function, "forceIpAddress failed!");
            return static_cast<int32_t>(PYX_STATUS_FAILED);
        }
        PYXLOG(::KXlog4cpp::PRIORITY_DETAIL, function, "end, SerialNumber=[%s]", found->getSerialNumber());
        return static_cast<int32_t>(PYX_STATUS_OK);
    });
}

int32_t PYX_GIGE_GetAccessPermission(void* handle, uint32_t* pAccessPermission)
{
    static const char* const function = "PYX_GIGE_GetAccessPermission";
    if (pAccessPermission == nullptr) {
        PYXLOG(::KXlog4cpp::PRIORITY_ERROR, function, "The pAccessPermission is NULL!");
        return PYX_STATUS_BAD_ARGUMENT;
    }
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__, [&] {
        int status = PYX_STATUS_OK;
        // Without the strict gate, as in PYX_GetDeviceInfo.
        const auto found = Detail::enterCamera(handle, function, status, EPyxGate::kNone);
        if (!found)
            return status;
        const auto gige = Detail::gigeOf(*found, function, status);
        if (!gige)
            return status;
        *pAccessPermission = static_cast<uint32_t>(gige->getAccessPermission());
        // Reached on success alone; on the failures above, the caller's value is unchanged.
        PYXLOG(::KXlog4cpp::PRIORITY_TRACE, function, "end, SerialNumber=[%s], accessPermission=[%d]",
               found->getSerialNumber(), static_cast<int>(*pAccessPermission));
        return static_cast<int32_t>(PYX_STATUS_OK);
    });
}

int32_t PYX_GIGE_SetAnswerTimeout(void* handle, uint32_t timeout)
{
    static const char* const function = "PYX_GIGE_SetAnswerTimeout";
    // 65535 is the largest value accepted; 65536 would turn into 0 in the cast below.
    if (timeout > Detail::kMaxAnswerTimeoutMs) {
        PYXLOG(::KXlog4cpp::PRIORITY_ERROR, function, "timeout=[%u] is out of range!", timeout);
        return PYX_STATUS_BAD_ARGUMENT;
    }
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, __func__, [&] {
        int status = PYX_STATUS_OK;
        const auto found = Detail::enterCamera(handle, function, status);
        if (!found)
            return status;
        // A camera of another kind ends here with PYX_STATUS_NOT_SUPPORTED.
        const auto gige = Detail::gigeOf(*found, function, status);
        if (!gige)
            return status;
        if (!gige->setAnswerTimeout(static_cast<uint16_t>(timeout))) {
            PYXLOG(::KXlog4cpp::PRIORITY_ERROR, function, "setAnswerTimeout failed!");
            return static_cast<int32_t>(PYX_STATUS_FAILED);
        }
        PYXLOG(::KXlog4cpp::PRIORITY_TRACE, function, "end, SerialNumber=[%s]", found->getSerialNumber());
        return static_cast<int32_t>(PYX_STATUS_OK);
    });
}
