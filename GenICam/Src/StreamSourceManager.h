// CStreamSourceManager: the process-wide registry of opened transport-layer streams, one per device
// and channel.
#pragma once

#include <cstdint>
#include <map>

#include <GenICam/EventArgs.h>
#include <Infra/Mutex.h>
#include <Infra/SharedPtr.h>

#include "GenICam/Src/WeakPtrCmp.h"

namespace Vorna {
namespace GenICam {

class CInternalCamera;
class CTLDeviceWrap;
class CTLStreamWrap;

// Owns:      the only shared reference to each stream wrapper it made; users get weak pointers.
// Lifetime:  one static instance, made at load, destroyed at exit.
// Calls in:  thread-safe; every operation holds m_mutex for its whole length, the device's channel
//            opening and closing included, so two callers asking for one device and channel get one
//            stream. Nothing called under it may call back into the registry.
class CStreamSourceManager
{
public:
    // Closes every stream of its device when that device reports itself offline.
    class LinkEvtHandle
    {
    public:
        explicit LinkEvtHandle(const Memory::TWeakPtr<CTLDeviceWrap>& device);
        void onDeviceDisconnect(const SConnectArg& arg);

    private:
        Memory::TWeakPtr<CTLDeviceWrap> m_device;
    };

    static CStreamSourceManager& getInstance();

    CStreamSourceManager(const CStreamSourceManager&) = delete;
    CStreamSourceManager& operator=(const CStreamSourceManager&) = delete;

    // The stream wrapper of the camera's device and channel, created and opened on first request.
    // False with 0x10000002 when the camera's device is gone or not connected (its entry is dropped,
    // nothing closed), with 0x2000000F when the stream cannot be made or opened.
    bool getTLStream(const Memory::TSharedPtr<CInternalCamera>& camera, Memory::TWeakPtr<CTLStreamWrap>& stream,
                     uint16_t channel);
    // Closes every registered channel of the device (while it lives) and forgets the device.
    void CloseCameraAllStream(const Memory::TWeakPtr<CTLDeviceWrap>& device);
    // Closes and forgets that one stream wherever it is registered.
    void DestroyTLStream(const Memory::TWeakPtr<CTLStreamWrap>& stream);
    // Closes every registered channel of every device still alive and forgets them all: the system
    // object's shut-down, before its registries let the devices go (the registry outlives it).
    void closeAll();

private:
    using ChannelMap = std::map<int, Memory::TSharedPtr<CTLStreamWrap>>;

    // Closes the channels in ascending order while the device lives; under m_mutex.
    static void closeChannelsLocked(const Memory::TWeakPtr<CTLDeviceWrap>& device, const ChannelMap& channels);

    CStreamSourceManager();
    ~CStreamSourceManager();

    static CStreamSourceManager m_instace;

    Infra::CMutex m_mutex;
    std::map<Memory::TWeakPtr<CTLDeviceWrap>, ChannelMap, WeakPtrCmp<CTLDeviceWrap>> m_streams;  // guarded by m_mutex
};

}  // namespace GenICam
}  // namespace Vorna
