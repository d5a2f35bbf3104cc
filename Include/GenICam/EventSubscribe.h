// IEventSubscribe: subscribing to one camera's connection, parameter-update, stream and message-channel events.
#pragma once

#include <GenICam/EventArgs.h>
#include <Infra/Export.h>
#include <Infra/Function.h>
#include <Infra/SharedPtr.h>

namespace Vorna {
namespace GenICam {

// The slot order of the virtual operations is part of the binary interface: append, never reorder.
// Callbacks run on the library's event threads; checks, messages and error codes are the library's
// event subscription's, unchanged.
class DADAD_API IEventSubscribe
{
public:
    using ConnectProc = Infra::TFunction1<void, const SConnectArg&>;
    using ParamUpdateProc = Infra::TFunction1<void, const SParamUpdataArg&>;
    using StreamProc = Infra::TFunction1<void, const SStreamArg&>;
    using MsgChannelProc = Infra::TFunction1<void, const SMsgChannelArg&>;
    using ConnectProcEx = Infra::TFunction2<void, const SConnectArg&, void*>;
    using ParamUpdateProcEx = Infra::TFunction2<void, const SParamUpdataArg&, void*>;
    using StreamProcEx = Infra::TFunction2<void, const SStreamArg&, void*>;
    using MsgChannelProcEx = Infra::TFunction2<void, const SMsgChannelArg&, void*>;

    virtual ~IEventSubscribe();

    // "offline" (event 0): the camera stopped answering; it stays connected in name and its stream
    // delivers nothing. "online" (event 1): it answers again, but the link is not rebuilt by itself: the
    // application disconnects it, connects it again and starts grabbing again (preferably from a thread of
    // its own; a callback may do it too).
    virtual bool subscribeConnectArgs(const ConnectProc& proc) = 0;
    virtual bool unsubscribeConnectArgs(const ConnectProc& proc) = 0;
    virtual bool subscribeParamUpdate(const ParamUpdateProc& proc) = 0;
    virtual bool unsubscribeParamUpdate(const ParamUpdateProc& proc) = 0;
    virtual bool subscribeStreamArg(const StreamProc& proc) = 0;
    virtual bool unsubscribeStreamArg(const StreamProc& proc) = 0;
    // A (function, user) pair is subscribed once per kind across all cameras.
    virtual bool subscribeConnectArgsEx(const ConnectProcEx& proc, void* user) = 0;
    virtual bool unsubscribeConnectArgsEx(const ConnectProcEx& proc, void* user) = 0;
    virtual bool subscribeParamUpdateEx(const ParamUpdateProcEx& proc, void* user) = 0;
    virtual bool unsubscribeParamUpdateEx(const ParamUpdateProcEx& proc, void* user) = 0;
    virtual bool subscribeStreamArgEx(const StreamProcEx& proc, void* user) = 0;
    virtual bool unsubscribeStreamArgEx(const StreamProcEx& proc, void* user) = 0;
    // Opens the camera's message channel, which stays open after an unsubscribe.
    virtual bool subscribeMsgChannel(const MsgChannelProc& proc) = 0;
    virtual bool unsubscribeMsgChannel(const MsgChannelProc& proc) = 0;
    virtual bool subscribeMsgChannelEx(const MsgChannelProcEx& proc, void* user) = 0;
    virtual bool unsubscribeMsgChannelEx(const MsgChannelProcEx& proc, void* user) = 0;
    // The process-wide capacity of queued parameter updates.
    virtual bool setMaxEventMsgQSize(int size) = 0;
};

using IEventSubscribePtr = Memory::TSharedPtr<IEventSubscribe>;

}  // namespace GenICam
}  // namespace Vorna
