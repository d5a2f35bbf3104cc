// CEventFactory: the process-wide event hub; so far the queue of parameter-update notifications that
// feature-node callbacks fill.
#pragma once

#include <Infra/MsgQue.h>
#include <Infra/SharedPtr.h>
#include <Infra/String.h>
#include <Infra/Vector.h>

namespace Vorna {
namespace GenICam {

class CTLDeviceWrap;

// Owns:      the notification queue (1024 entries; a notification that finds it full is dropped).
// Calls in:  any thread, GenApi callbacks inside GenApi's lock included: paramUpdateNotify only queues.
// Lifetime:  built on the first instance() call, destroyed at exit.
class CEventFactory
{
public:
    // One queued parameter-update notification.
    struct ThreadQueArg
    {
        bool isPoll = false;
        Memory::TWeakPtr<CTLDeviceWrap> device;
        Infra::TVector<Infra::CString> names;
    };

    static CEventFactory* instance();

    CEventFactory(const CEventFactory&) = delete;
    CEventFactory& operator=(const CEventFactory&) = delete;

    // Queues a copy of the names for the device's subscribers; never waits.
    void paramUpdateNotify(const Memory::TWeakPtr<CTLDeviceWrap>& device, Infra::TVector<Infra::CString>& names);

private:
    friend class CEventFactoryTestPeer;

    CEventFactory();
    ~CEventFactory();

    Utils::TMsgQue<Memory::TSharedPtr<ThreadQueArg>> m_paramQueue;
};

}  // namespace GenICam
}  // namespace Vorna
