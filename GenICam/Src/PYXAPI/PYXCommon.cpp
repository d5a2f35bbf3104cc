/*
 * Keeps the registry that turns the opaque values given to C callers into device and frame
 * handles, with a few conversions beside it. createHandle files a device handle under its camera
 * key and under a new value, later calls find it by that value, and destroyHandle removes both
 * entries before the teardown. Frame handles have their own map and mutex but draw values from the
 * same counter. Lookups return shared pointers, so an object stays alive for a call that found it
 * even if it is removed meanwhile.
 */
#include "GenICam/Src/PYXAPI/PYXCommon.h"

#include <cstdio>
#include <cstring>

#include <GenICam/System.h>

#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalSystem.h"
#include "GenICam/Src/LibraryEnd.h"
#include "GenICam/Src/PYXAPI/PYXHandle.h"
#include "GenICam/Src/Tools.h"

namespace Vorna {
namespace GenICam {
namespace {

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;
using HandlePtr = Memory::TSharedPtr<CPYXHandle>;

// Returned for a missing camera as well as for a type outside the switch in getInterfaceType.
constexpr uint32_t kUnknownInterfaceType = 0xFFFFFFFF;
// "255.255.255.255" and its terminating zero
constexpr size_t kQuadTextSize = 16;

}  // namespace

// Cuts the text to PYX_TEXT_SIZE - 1 characters so that the zero fits; a null text gives an empty
// row. Bytes after the zero are not touched: "Gain" writes row[0] to row[4].
void copyPyxText(char (&row)[PYX_TEXT_SIZE], const char* text)
{
    const size_t length = text == nullptr ? 0 : strnlen(text, PYX_TEXT_SIZE - 1);
    if (length != 0)
        std::memcpy(row, text, length);
    row[length] = '\0';
}

CPYXCCommon& CPYXCCommon::getInstance()
{
    // made first, so that the system outlives the registry and the handles it still holds at exit
    static CSystem& system = CSystem::getInstance();
    static_cast<void>(system);
    static CPYXCCommon instance;
    return instance;
}

CPYXCCommon::CPYXCCommon()
{
    // The function must not run during this constructor, since it calls getInstance(), whose
    // static object is still being made.
    LibraryEnd::add([] {
        pyxGuarded<int>(0, "CPYXCCommon::stopHandleThreads", [] {
            getInstance().stopHandleThreads();
            return 0;
        });
    });
}

CPYXCCommon::~CPYXCCommon()
{
    // when no other object of the library went before: the handles' threads stop while all they use
    // is still in place
    LibraryEnd::run();
    // the handles nobody destroyed go with their last reference; no teardown steps run for them
    std::map<std::string, SHandleEntry> handles;
    // Swapped out under the lock and destroyed after it is released, so no handle's destructor
    // runs with m_mutex held.
    std::map<const void*, HandlePtr> values;
    {
        Guard lock(m_mutex);
        handles.swap(m_handles);
        values.swap(m_values);
    }
}

int CPYXCCommon::createHandle(void** handle, ICameraPtr camera)
{
    if (!camera) {
        KXLOG_ERROR("The cameraSptr is NULL!");
        return PYX_STATUS_NO_RESOURCE;
    }
    const char* key = camera->getKey();
    if (key == nullptr || *key == '\0') {
        KXLOG_ERROR("The cameraSptr is NULL!");
        return PYX_STATUS_NO_RESOURCE;
    }
    const std::string keyText(key);
    Guard lock(m_mutex);
    SHandleEntry& entry = m_handles[keyText];
    // A second call for the same camera key returns the same value and counts nothing, so a single
    // destroyHandle ends it for all holders.
    if (!entry.handle) {
        entry.handle = CPYXHandle::create(camera);
        entry.value = nextValueLocked();
        m_values[entry.value] = entry.handle;
    }
    *handle = entry.value;
    return PYX_STATUS_OK;
}

int CPYXCCommon::destroyHandle(void* handle)
{
    HandlePtr found;
    if (handle != nullptr) {
        Guard lock(m_mutex);
        const auto value = m_values.find(handle);
        if (value != m_values.end()) {
            found = value->second;
            m_values.erase(value);
            // m_handles is keyed by camera key, so the entry has to be searched for by its value.
            // With both entries gone, the next createHandle for this camera makes a new handle.
            for (auto it = m_handles.begin(); it != m_handles.end(); ++it) {
                if (it->second.value == handle) {
                    m_handles.erase(it);
                    break;
                }
            }
        }
    }
    if (!found) {
        KXLOG_ERROR("The handleSptr is NULL!");
        return PYX_STATUS_NO_SUCH_HANDLE;
    }
    // Outside the lock, so a slow teardown does not hold up calls on other handles. Of two
    // destroys at once, just one finds the value and gets here.
    found->teardown();
    return PYX_STATUS_OK;
}

void CPYXCCommon::stopHandleThreads()
{
    std::vector<HandlePtr> handles;
    {
        Guard lock(m_mutex);
        for (const auto& entry : m_values)
            handles.push_back(entry.second);
    }
    // Works on a copy, so the registry stays usable while threads are being stopped.
    for (const HandlePtr& handle : handles)
        handle->stopThreads();
}

HandlePtr CPYXCCommon::getDeviceHandlePtr(void* handle)
{
    if (handle == nullptr)
        return HandlePtr();
    Guard lock(m_mutex);
    const auto found = m_values.find(handle);
    return found == m_values.end() ? HandlePtr() : found->second;
}

HandlePtr CPYXCCommon::lookup(void* handle, const char* function, int failurePriority)
{
    HandlePtr found = getDeviceHandlePtr(handle);
    if (!found) {
        ::KXlog4cpp::CKxLog& logger = ::KXlog4cpp::CKxLog::Logger_dadad();
        // Logs the caller's name but this place in the source; callers that expect failures pass a
        // lower priority.
        if (logger.isLevelEnabled(failurePriority))
            logger.Log(failurePriority, "[%s(%d) %s] The handleSptr is NULL!", ::KXlog4cpp::Detail::baseName(__FILE__),
                       __LINE__, function);
    }
    return found;
}

uint32_t CPYXCCommon::getInterfaceType(const ICameraPtr& camera)
{
    if (!camera) {
        KXLOG_ERROR("cameraPtr is NULL!");
        return kUnknownInterfaceType;
    }
    switch (camera->getInterfaceType()) {
    case 0:
        return PYX_INTERFACE_TYPE_GIGE;
    case 1:
        return PYX_INTERFACE_TYPE_USB3;
    case 2:
        return PYX_INTERFACE_TYPE_CL;
    case 3:
        return PYX_INTERFACE_TYPE_PCIE;
    default:
        return kUnknownInterfaceType;
    }
}

int64_t CPYXCCommon::ipStrToIntVal(const char* text)
{
    uint32_t value = 0;
    // The result is 64 bits wide so that -1 differs from all addresses, including the one with all
    // bits set.
    return CTools::readDottedQuad(text, value) ? static_cast<int64_t>(value) : -1;
}

Infra::CString CPYXCCommon::intValToIpStr(uint32_t value)
{
    char text[kQuadTextSize] = {};
    std::snprintf(text, sizeof(text), "%u.%u.%u.%u", value >> 24, (value >> 16) & 0xFFu, (value >> 8) & 0xFFu,
                  value & 0xFFu);
    return Infra::CString(text);
}

void* CPYXCCommon::nextValueLocked()
{
    // never 0 and never given out twice, so that a stale copy of a value finds nothing
    return reinterpret_cast<void*>(static_cast<uintptr_t>(++m_lastValue) << 4);
}

void* CPYXCCommon::addFrameHandle(std::shared_ptr<SFrameHandle> frameHandle)
{
    Guard lock(m_frameMutex);
    void* const value = nextValueLocked();
    m_frameHandles[value] = std::move(frameHandle);
    return value;
}

std::shared_ptr<SFrameHandle> CPYXCCommon::findFrameHandle(const void* value)
{
    Guard lock(m_frameMutex);
    const auto found = m_frameHandles.find(value);
    return found == m_frameHandles.end() ? nullptr : found->second;
}

std::shared_ptr<SFrameHandle> CPYXCCommon::takeFrameHandle(const void* value)
{
    Guard lock(m_frameMutex);
    const auto found = m_frameHandles.find(value);
    if (found == m_frameHandles.end())
        return nullptr;
    // Taken and erased under one lock, so two releases of the same value cannot both get the
    // frame.
    std::shared_ptr<SFrameHandle> taken = std::move(found->second);
    m_frameHandles.erase(found);
    return taken;
}

}  // namespace GenICam
}  // namespace Vorna
