// CEventFactoryTestPeer: what tests read of the event hub's queues.
#pragma once

#include <vector>

#include "GenICam/Src/EventFactory.h"

namespace Vorna {
namespace GenICam {

class CEventFactoryTestPeer
{
public:
    // Takes every queued parameter-update notification, oldest first.
    static std::vector<CEventFactory::ThreadQueArg> takeParamUpdates()
    {
        std::vector<CEventFactory::ThreadQueArg> taken;
        Memory::TSharedPtr<CEventFactory::ThreadQueArg> arg;
        // bounded by the queue's capacity: nothing else takes from it while no hub thread runs
        for (int i = 0; i < kCapacity && CEventFactory::instance()->m_paramQueue.receiveMessage(arg, 0); ++i)
            taken.push_back(*arg);
        return taken;
    }

private:
    static constexpr int kCapacity = 1024;
};

}  // namespace GenICam
}  // namespace Vorna
