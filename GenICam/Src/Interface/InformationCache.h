// The caches of the transport information objects, one per technology and side, and the text buffers
// of the information objects that hand out const char*.
#pragma once

#include <cstddef>
#include <cstring>
#include <map>
#include <string>

#include <GenICam/Camera.h>
#include <Infra/Mutex.h>
#include <Infra/SharedPtr.h>
#include <Infra/String.h>

#include "GenICam/Src/Interface/Camera.h"
#include "GenICam/Src/Interface/InterfaceLog.h"
#include "GenICam/Src/Interface/ParamControlBase.h"
#include "GenICam/Src/InternalSystem.h"

namespace Vorna {
namespace GenICam {
namespace Detail {

// What a cache holds for one camera key: the object handed out and the internal camera it was made for.
template <class T>
struct TInformationEntry
{
    Memory::TWeakPtr<CInternalCamera> camera;
    Memory::TSharedPtr<T> object;
};

// Camera key (byte order) to the entry made for it last.
template <class T>
using TInformationMap = std::map<std::string, TInformationEntry<T>>;

// The object cached for the camera's key when it was made for the internal camera this public camera
// acts on (Detail::internalCameraOf), else make(internal camera) filed under the key in its place: two
// public cameras of one key over different internal cameras (a later scan's unconnected twin) never
// share one. Empty, and nothing cached, for an empty camera, another type (asked before the lock), a
// camera without key or without internal camera. mutex is held throughout, so two callers get one
// object; lock order: mutex, then the camera's text mutex, then the camera system's.
template <class T, class Make>
Memory::TSharedPtr<T> findOrMakeInformation(TInformationMap<T>& map, Infra::CMutex& mutex, const ICameraPtr& camera,
                                            int type, Make make)
{
    if (!camera || camera->getType() != type)
        return Memory::TSharedPtr<T>();
    Memory::TSharedPtr<T> replaced;  // declared before the guard: an object replaced goes after the mutex
    Infra::Detail::TScopedLock<Infra::CMutex> lock(mutex);
    const char* keyText = camera->getKey();
    if (keyText == nullptr)
        return Memory::TSharedPtr<T>();
    const std::string key(keyText);
    const Memory::TSharedPtr<CInternalCamera> internal = internalCameraOf(camera, "getInstance");
    if (!internal)
        return Memory::TSharedPtr<T>();
    TInformationEntry<T>& entry = map[key];
    if (entry.object && entry.camera.lock() == internal)
        return entry.object;
    replaced = entry.object;
    entry.object = Memory::TSharedPtr<T>(make(internal));
    entry.camera = internal;
    return entry.object;
}

// Empties the cache; the objects only its entries held are let go after the mutex.
template <class T>
void forgetInformation(TInformationMap<T>& map, Infra::CMutex& mutex)
{
    TInformationMap<T> dropped;
    {
        Infra::Detail::TScopedLock<Infra::CMutex> lock(mutex);
        dropped.swap(map);
    }
}

constexpr size_t kInformationTextSize = 256;

// One getter's text buffer and the mutex under which it is rewritten.
struct SInformationText
{
    char text[kInformationTextSize] = {};
    Infra::CMutex mutex;
};

// The getter of a text after its "begin!" trace: the buffer zeroed, then read(CString&) copied in, cut to 255
// characters with the warning "<name> length is longer than 256."; null after the warning "<name> failed.". The caller
// reads the text after the mutex is released: a concurrent call of the same getter on the same object may rewrite it.
template <class Read>
const char* fillInformationText(SInformationText& slot, const char* function, const char* name, Read read)
{
    Infra::Detail::TScopedLock<Infra::CMutex> lock(slot.mutex);
    std::memset(slot.text, 0, sizeof(slot.text));
    Infra::CString text;
    if (!read(text)) {
        DADAD_LOG_IN(::KXlog4cpp::PRIORITY_WARN, function, "%s failed.", name);
        return nullptr;
    }
    const size_t length = text.length() < kInformationTextSize ? text.length() : kInformationTextSize - 1;
    std::memcpy(slot.text, text.c_str(), length);
    if (text.length() > length)
        DADAD_LOG_IN(::KXlog4cpp::PRIORITY_WARN, function, "%s length is longer than %d.", name,
                     static_cast<int>(kInformationTextSize));
    DADAD_LOG_IN(::KXlog4cpp::PRIORITY_TRACE, function, "end:[%s]!", slot.text);
    return slot.text;
}

// A camera information object's text getter: read is the information object's reader.
template <class Info, class Reader>
const char* informationText(const Info& info, SInformationText& slot, const char* function, const char* name,
                            Reader read)
{
    traceIn(function, "begin!");
    return fillInformationText(slot, function, name,
                               [&info, read](Infra::CString& value) { return (info.*read)(value); });
}

// A host-interface information object's text getter: null with 0x1000000B once the record is gone.
template <class Info, class Reader>
const char* interfaceText(const Memory::TWeakPtr<Info>& weak, SInformationText& slot, const char* function,
                          const char* name, Reader read)
{
    traceIn(function, "begin!");
    const Memory::TSharedPtr<Info> info = weak.lock();
    if (!info) {
        reportCameraNotFound(function);
        return nullptr;
    }
    return fillInformationText(slot, function, name,
                               [&info, read](Infra::CString& value) { return ((*info).*read)(value); });
}

// The flag of a meta: false after the warning "<name> failed." when it cannot be read.
template <class Read>
bool readInformationFlag(const char* function, const char* name, Read read)
{
    traceIn(function, "begin!");
    bool flag = false;
    if (!read(flag)) {
        DADAD_LOG_IN(::KXlog4cpp::PRIORITY_WARN, function, "%s failed.", name);
        return false;
    }
    DADAD_LOG_IN(::KXlog4cpp::PRIORITY_TRACE, function, "end!");
    return flag;
}

// Empty the caches of one technology, both sides; the camera side alone.
void forgetGigEInformation();
void forgetUsbInformation();
void forgetCLInformation();
void forgetGenTLInformation();
void forgetGigECameraInformation();
void forgetUsbCameraInformation();
void forgetCLCameraInformation();
void forgetGenTLCameraInformation();

}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna
