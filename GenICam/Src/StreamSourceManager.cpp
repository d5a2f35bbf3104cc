/*
 * Finds or opens transport streams and keeps them in a map from device to channel to wrapper. A
 * request first checks that the device is connected, then reuses the registered wrapper or makes a
 * stream component, has the device open it and registers it last, so a failed attempt leaves no
 * entry behind. Closing goes through the device again and needs it alive; otherwise the wrappers
 * are merely dropped. Callers get weak pointers, so dropping an entry here can end a wrapper they
 * still refer to.
 */
#include "GenICam/Src/StreamSourceManager.h"

#include <cstdio>

#include <Infra/Component/Component.h>

#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/RecordError.h"
#include "GenICam/Src/TLDeviceWrap.h"
#include "GenICam/Src/TLStreamWrap.h"
#include "GenICam/Src/Tools.h"
#include "GenTL/TLStream.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace {

constexpr int kCameraOffline = 0x10000002;
constexpr int kStreamFailed = 0x2000000F;

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

// A new stream component of the interface type's transport for the channel; empty when there is no
// factory, it is of another kind, or it makes nothing.
Component::TComPtr<QXGenTL::ITLStream> createStream(int interfaceType, uint16_t channel)
{
    // The lookup may fill client even when no stream comes of it, so the failure path gives it
    // back; on success the TComPtr is built from stream and client together.
    Component::IClient* client = nullptr;
    Component::IFactoryUnknown* found = Component::Detail::CComponentHelper::getComponentFactory(
        QXGenTL::ITLStream::interfaceName(), CTools::getClassId(interfaceType), Infra::CString(), client);
    auto* factory = dynamic_cast<QXGenTL::ITLStream::IFactory*>(found);
    QXGenTL::ITLStream* stream = nullptr;
    if (factory != nullptr) {
        stream = dynamic_cast<QXGenTL::ITLStream*>(
            Component::Detail::CComponentHelper::makeComponentObject(factory->create(channel)));
    }
    if (stream == nullptr) {
        Component::Detail::releaseClient(client);
        return Component::TComPtr<QXGenTL::ITLStream>();
    }
    return Component::TComPtr<QXGenTL::ITLStream>(stream, client);
}

}  // namespace

CStreamSourceManager CStreamSourceManager::m_instace;

CStreamSourceManager::CStreamSourceManager() = default;

CStreamSourceManager::~CStreamSourceManager() = default;

CStreamSourceManager& CStreamSourceManager::getInstance()
{
    return m_instace;
}

bool CStreamSourceManager::getTLStream(const Memory::TSharedPtr<CInternalCamera>& camera,
                                       Memory::TWeakPtr<CTLStreamWrap>& stream, uint16_t channel)
{
    Guard lock(m_mutex);
    // A null camera gives an empty weak pointer, which fails the lock below and takes the same
    // offline path as a lost device.
    const Memory::TWeakPtr<CTLDeviceWrap> weakDevice =
        camera ? camera->getImpl()->getTLDeviceWrapWptr() : Memory::TWeakPtr<CTLDeviceWrap>();
    const Memory::TSharedPtr<CTLDeviceWrap> device = weakDevice.lock();
    if (!device || !device->isConnected(true)) {
        const char* const text = "The camera could not be found or is disconnected\n";
        KXLOG_ERROR("%s", text);
        Detail::recordError(kCameraOffline, text);
        // Drops the device's other channels too, so a request after a reconnect opens fresh
        // streams instead of getting wrappers of the lost connection.
        m_streams.erase(weakDevice);
        return false;
    }

    auto entry = m_streams.find(weakDevice);
    // Remembered so that a failure below removes the entry only when this call added it. Example:
    // channel 0 is registered and opening channel 1 fails; inserted is false, so the entry and
    // channel 0 stay.
    const bool inserted = entry == m_streams.end();
    if (inserted)
        entry = m_streams.emplace(weakDevice, ChannelMap()).first;
    ChannelMap& channels = entry->second;
    const auto known = channels.find(channel);
    if (known != channels.end()) {
        KXLOG_DETAIL("TLStream has already been created!");
        stream = known->second;
        return true;
    }

    const int interfaceType = camera->getImpl()->getInterfaceType();
    Component::TComPtr<QXGenTL::ITLStream> created = createStream(interfaceType, channel);
    char text[512];
    if (!created) {
        std::snprintf(text, sizeof(text), "create TLStream failed, interfaceType=%s\n",
                      CTools::getClassId(interfaceType));
        KXLOG_ERROR("%s", text);
        Detail::recordError(kStreamFailed, text);
        if (inserted)
            m_streams.erase(entry);
        return false;
    }
    if (!device->openStreamChannel(created, channel)) {
        device->closeStreamChannel(created);
        std::snprintf(text, sizeof(text), "open TLStream failed");
        KXLOG_ERROR("%s", text);
        Detail::recordError(kStreamFailed, text);
        KXLOG_ERROR("pStream:%p, channelID:%d", static_cast<void*>(created.get()), channel);
        if (inserted)
            m_streams.erase(entry);
        return false;
    }
    const Memory::TSharedPtr<CTLStreamWrap> wrapper(new CTLStreamWrap(created));
    // The map takes its shared reference before the caller gets the weak one; without it the
    // wrapper would end when this function returns.
    channels[channel] = wrapper;
    stream = wrapper;
    KXLOG_DETAIL("TLStream create success");
    return true;
}

void CStreamSourceManager::CloseCameraAllStream(const Memory::TWeakPtr<CTLDeviceWrap>& device)
{
    Guard lock(m_mutex);
    const auto entry = m_streams.find(device);
    if (entry == m_streams.end())
        return;
    closeChannelsLocked(device, entry->second);
    m_streams.erase(entry);
}

void CStreamSourceManager::closeAll()
{
    decltype(m_streams) closed;  // the wrappers go after the lock
    Guard lock(m_mutex);
    for (const auto& [device, channels] : m_streams)
        closeChannelsLocked(device, channels);
    closed.swap(m_streams);
}

void CStreamSourceManager::closeChannelsLocked(const Memory::TWeakPtr<CTLDeviceWrap>& device,
                                               const ChannelMap& channels)
{
    const Memory::TSharedPtr<CTLDeviceWrap> alive = device.lock();
    if (!alive)
        return;
    for (const auto& [channel, wrapper] : channels) {
        // A failed close is logged and the loop goes on, so one bad channel does not keep the
        // others open.
        if (!alive->closeStreamChannel(wrapper->getTLStream()))
            KXLOG_ERROR("close stream channel failed!");
    }
}

void CStreamSourceManager::DestroyTLStream(const Memory::TWeakPtr<CTLStreamWrap>& stream)
{
    Guard lock(m_mutex);
    // Keeps the wrapper alive past the erase below, which drops the registry's own reference.
    const Memory::TSharedPtr<CTLStreamWrap> target = stream.lock();
    if (!target)
        return;
    for (auto& [weakDevice, channels] : m_streams) {
        for (auto channel = channels.begin(); channel != channels.end(); ++channel) {
            if (channel->second != target)
                continue;
            const Memory::TSharedPtr<CTLDeviceWrap> device = weakDevice.lock();
            if (device)
                device->closeStreamChannel(target->getTLStream());
            // The iterator is invalid after the erase, so the inner loop must be left at once; the
            // search then goes on with the next device.
            channels.erase(channel);
            break;
        }
    }
}

CStreamSourceManager::LinkEvtHandle::LinkEvtHandle(const Memory::TWeakPtr<CTLDeviceWrap>& device)
    : m_device(device)
{}

void CStreamSourceManager::LinkEvtHandle::onDeviceDisconnect(const SConnectArg& arg)
{
    // Event 0 is the one taken as going offline; other values leave the streams open.
    if (arg.event == 0)
        CStreamSourceManager::getInstance().CloseCameraAllStream(m_device);
}

}  // namespace GenICam
}  // namespace Vorna
