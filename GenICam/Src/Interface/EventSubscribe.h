// CEventSubscribe: IEventSubscribe over the library's camera event subscription, which it owns.
#pragma once

#include <GenICam/EventSubscribe.h>
#include <Infra/SharedPtr.h>

namespace Vorna {
namespace GenICam {

// The forward declaration is enough for the shared pointer member; only the source file, which
// calls through it, needs the full type.
class CInternalEventManager;

// Forwards every call unchanged; manager must not be null.
class DADAD_API CEventSubscribe : public IEventSubscribe
{
public:
    // The manager is neither created nor checked here, and the forwarding methods dereference it
    // without a test.
    explicit CEventSubscribe(const Memory::TSharedPtr<CInternalEventManager>& manager);
    CEventSubscribe(const CEventSubscribe&) = delete;
    CEventSubscribe& operator=(const CEventSubscribe&) = delete;
    ~CEventSubscribe() override;

    bool subscribeConnectArgs(const ConnectProc& proc) override;
    bool unsubscribeConnectArgs(const ConnectProc& proc) override;
    bool subscribeParamUpdate(const ParamUpdateProc& proc) override;
    bool unsubscribeParamUpdate(const ParamUpdateProc& proc) override;
    bool subscribeStreamArg(const StreamProc& proc) override;
    bool unsubscribeStreamArg(const StreamProc& proc) override;
    // The user pointer is passed along with the proc and is neither read nor freed by this class,
    // so its lifetime stays the caller's concern.
    bool subscribeConnectArgsEx(const ConnectProcEx& proc, void* user) override;
    bool unsubscribeConnectArgsEx(const ConnectProcEx& proc, void* user) override;
    bool subscribeParamUpdateEx(const ParamUpdateProcEx& proc, void* user) override;
    bool unsubscribeParamUpdateEx(const ParamUpdateProcEx& proc, void* user) override;
    bool subscribeStreamArgEx(const StreamProcEx& proc, void* user) override;
    bool unsubscribeStreamArgEx(const StreamProcEx& proc, void* user) override;
    bool subscribeMsgChannel(const MsgChannelProc& proc) override;
    bool unsubscribeMsgChannel(const MsgChannelProc& proc) override;
    bool subscribeMsgChannelEx(const MsgChannelProcEx& proc, void* user) override;
    bool unsubscribeMsgChannelEx(const MsgChannelProcEx& proc, void* user) override;
    bool setMaxEventMsgQSize(int size) override;

private:
    // A strong reference, so the manager lives at least as long as this object and the forwarding
    // methods need no lock-and-test step as they would with a weak pointer. Const, so subscribe
    // and unsubscribe calls made through one object reach the same manager.
    const Memory::TSharedPtr<CInternalEventManager> m_manager;
};

}  // namespace GenICam
}  // namespace Vorna
