// The C interface's register and memory functions: raw access to a handle's camera below the feature
// layer, through a register assistant made for each call. No gate and no open check: every condition
// of the device is left to the assistant.
#include <cstdint>

#include <GenICam/Assistant.h>
#include <GenICam/PYXApi.h>

#include "GenICam/Src/InternalAssistantEx.h"
#include "GenICam/Src/PYXAPI/PYXCommon.h"
#include "GenICam/Src/PYXAPI/PYXEntry.h"
#include "GenICam/Src/PYXAPI/PYXHandle.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace Detail {
namespace {

// Lookup (-102), begin's trace, the camera (-106); then access on a fresh assistant with a copy of the
// caller's length, which goes back only after success; a refused access is fail's line and -101.
template <class Begin, class Access, class Fail>
int32_t assistantCall(const char* function, void* handle, uint32_t& length, Begin begin, Access access, Fail fail)
{
    return pyxGuarded<int32_t>(PYX_STATUS_FAILED, function, [&]() -> int32_t {
        const Memory::TSharedPtr<CPYXHandle> found = CPYXCCommon::getInstance().lookup(handle, function);
        if (!found)
            return PYX_STATUS_NO_SUCH_HANDLE;
        const char* serial = found->getSerialNumber();
        begin(serial);
        const ICameraPtr camera = found->getCameraSptr();
        if (!camera) {
            PYXLOG(::KXlog4cpp::PRIORITY_ERROR, function, "The cameraSptr is NULL!");
            return PYX_STATUS_NO_RESOURCE;
        }
        uint32_t local = length;
        const Memory::TSharedPtr<IAssistant> assistant = CInternalAssistantEx::getInstance(camera);
        if (!assistant || !access(*assistant, local)) {
            fail(serial);
            return PYX_STATUS_FAILED;
        }
        length = local;
        PYXLOG(::KXlog4cpp::PRIORITY_TRACE, function, "end, SerialNumber=[%s]", serial);
        return PYX_STATUS_OK;
    });
}

// The memory functions' shape: the same lines, with the verb of the operation.
template <class Access>
int32_t memoryCall(const char* function, const char* verb, void* handle, uint64_t address, uint32_t& length,
                   Access access)
{
    return assistantCall(
        function, handle, length,
        [&](const char* serial) {
            PYXLOG(::KXlog4cpp::PRIORITY_TRACE, function, "begin, regAddress=0x%lx, length=%u, SerialNumber=[%s]",
                   address, length, serial);
        },
        access,
        [&](const char* serial) {
            PYXLOG(::KXlog4cpp::PRIORITY_ERROR, function, "%s failed! regAddress=0x%lx, length=%u, SerialNumber=[%s]",
                   verb, address, length, serial);
        });
}

// The register functions' shape: the lines carry the value shown, which for a read is the caller's
// variable as it stands (before the read, and after a failed one).
template <class Access>
int32_t registerCall(const char* function, const char* verb, void* handle, uint64_t address, const uint64_t& shown,
                     uint32_t& length, Access access)
{
    return assistantCall(
        function, handle, length,
        [&](const char* serial) {
            PYXLOG(::KXlog4cpp::PRIORITY_TRACE, function,
                   "begin, regAddress=0x%lx, regValue=%lu, length=%u, SerialNumber=[%s]", address, shown, length,
                   serial);
        },
        access,
        [&](const char* serial) {
            PYXLOG(::KXlog4cpp::PRIORITY_ERROR, function,
                   "%s failed! regAddress=0x%lx, regValue=%lu, length=%u, SerialNumber=[%s]", verb, address, shown,
                   length, serial);
        });
}

}  // namespace
}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna

using Vorna::GenICam::IAssistant;
using Vorna::GenICam::Detail::memoryCall;
using Vorna::GenICam::Detail::registerCall;

int32_t PYX_InternalReadReg(void* handle, uint64_t regAddress, uint64_t* pRegValue, uint32_t* pLength)
{
    PYX_REQUIRE_ARGUMENT(pRegValue, PYX_STATUS_BAD_ARGUMENT);
    PYX_REQUIRE_ARGUMENT(pLength, PYX_STATUS_BAD_ARGUMENT);
    return registerCall(
        __func__, "readReg", handle, regAddress, *pRegValue, *pLength,
        [&](IAssistant& assistant, uint32_t& length) { return assistant.readReg(regAddress, pRegValue, length); });
}

int32_t PYX_InternalWriteReg(void* handle, uint64_t regAddress, uint64_t regValue, uint32_t* pLength)
{
    PYX_REQUIRE_ARGUMENT(pLength, PYX_STATUS_BAD_ARGUMENT);
    return registerCall(
        __func__, "writeReg", handle, regAddress, regValue, *pLength,
        [&](IAssistant& assistant, uint32_t& length) { return assistant.writeReg(regAddress, regValue, length); });
}

int32_t PYX_InternalReadMemory(void* handle, uint64_t regAddress, void* pBuffer, uint32_t* pLength)
{
    PYX_REQUIRE_ARGUMENT(pBuffer, PYX_STATUS_BAD_ARGUMENT);
    PYX_REQUIRE_ARGUMENT(pLength, PYX_STATUS_BAD_ARGUMENT);
    return memoryCall(__func__, "readMemory", handle, regAddress, *pLength,
                      [&](IAssistant& assistant, uint32_t& length) {
                          return assistant.readMemory(regAddress, static_cast<uint8_t*>(pBuffer), length);
                      });
}

int32_t PYX_InternalWriteMemory(void* handle, uint64_t regAddress, const void* pBuffer, uint32_t* pLength)
{
    PYX_REQUIRE_ARGUMENT(pBuffer, PYX_STATUS_BAD_ARGUMENT);
    PYX_REQUIRE_ARGUMENT(pLength, PYX_STATUS_BAD_ARGUMENT);
    return memoryCall(
        __func__, "writeMemory", handle, regAddress, *pLength, [&](IAssistant& assistant, uint32_t& length) {
            // the assistant's interface takes a writable buffer; it only reads from it
            return assistant.writeMemory(regAddress, static_cast<uint8_t*>(const_cast<void*>(pBuffer)), length);
        });
}
