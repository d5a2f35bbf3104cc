// CEventFactoryTestPeer: what tests read of the event hub's queues.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "GenICam/Src/EventFactory.h"

namespace Vorna {
namespace GenICam {

class CEventFactoryTestPeer
{
public:
    // Takes every queued parameter-update notification, oldest first. The first call parks the hub's
    // thread "proc" for the rest of the process (what it took before is gone), so that the test is the
    // queue's only reader.
    static std::vector<CEventFactory::ThreadQueArg> takeParamUpdates()
    {
        parkProc(true);
        std::vector<CEventFactory::ThreadQueArg> taken;
        Memory::TSharedPtr<CEventFactory::ThreadQueArg> arg;
        // bounded by the queue's capacity
        for (int i = 0; i < kCapacity && CEventFactory::instance()->m_paramQueue.receiveMessage(arg, 0); ++i) {
            if (arg)
                taken.push_back(*arg);
        }
        return taken;
    }

    // Parked, "proc" takes nothing from the queue; returns once a wait of "proc" under way has ended.
    static void parkProc(bool parked)
    {
        CEventFactory* hub = CEventFactory::instance();
        hub->m_procParked = parked;
        CEventFactory::Guard gate(hub->m_procGate);
    }

    static int queuedParamUpdates() { return CEventFactory::instance()->m_paramQueue.size(); }

    static size_t entryCount()
    {
        CEventFactory* hub = CEventFactory::instance();
        CEventFactory::Guard lock(hub->m_mapMutex);
        return hub->m_devices.size();
    }

    // The device's entry in the process-wide hub; empty without one.
    static Memory::TSharedPtr<EventSignals> entry(const CEventFactory::DeviceWeak& device)
    {
        CEventFactory* hub = CEventFactory::instance();
        CEventFactory::Guard lock(hub->m_mapMutex);
        const auto found = hub->m_devices.find(device);
        return found == hub->m_devices.end() ? Memory::TSharedPtr<EventSignals>() : found->second;
    }
    // The handlers the entry gave the device, to be called as the transport calls them.
    static Memory::TSharedPtr<SLinkInbox> linkInbox(EventSignals& signals) { return signals.link.m_inbox; }
    static Memory::TSharedPtr<SStreamInbox> streamInbox(EventSignals& signals) { return signals.stream.m_inbox; }

    // Fills the device's connection and stream queues to their capacity; false without an entry.
    static bool fillQueues(const CEventFactory::DeviceWeak& device)
    {
        const Memory::TSharedPtr<EventSignals> signals = entry(device);
        if (!signals)
            return false;
        for (int i = 0; i < kCapacity && signals->link.m_inbox->queue.sendMessage("connected", 0); ++i) {
        }
        SStreamArg arg{};
        for (int i = 0; i < kCapacity && signals->stream.m_inbox->queue.sendMessage(arg, 0); ++i) {
        }
        return signals->link.m_inbox->queue.size() == Detail::kEventQueueCapacity &&
               signals->stream.m_inbox->queue.size() == Detail::kEventQueueCapacity;
    }

    // A hub of the test's own, destroyed by the deleter like the process-wide one at exit.
    using HubPtr = std::unique_ptr<CEventFactory, void (*)(CEventFactory*)>;
    static HubPtr makeHub()
    {
        return HubPtr(new CEventFactory, [](CEventFactory* hub) { delete hub; });
    }

private:
    static constexpr int kCapacity = 1 << 16;
};

}  // namespace GenICam
}  // namespace Vorna
