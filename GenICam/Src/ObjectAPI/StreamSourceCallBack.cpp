/*
 * Passes frames from a stream source on to a C callback and remembers, per camera key, the adapter
 * that stands for it. delegateOf binds an adapter into the stream source, replaceCallBack files
 * it, and the two take functions find it again from the callback the C caller names. Adapters that
 * leave the map are moved out to the caller, so their destructors run after the mutex is released.
 */
#include "GenICam/Src/ObjectAPI/StreamSourceCallBack.h"

#include <atomic>
#include <map>
#include <utility>

#include <Infra/Mutex.h>

#include "GenICam/Src/ObjectAPI/ObjectCommon.h"
#include "GenICam/Src/ObjectAPI/ObjectFrame.h"

namespace Vorna {
namespace GenICam {
namespace {

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

// Raised in the constructor and lowered in the destructor; the adapter cannot be copied, so the
// two stay in balance.
std::atomic<int> s_liveAdapters{0};

// Never destroyed: a callback may attach or detach while the process exits, and the adapters left
// filed stay reachable to the end.
Infra::CMutex& gs_mutexCStreamSourceCallBackMap = *new Infra::CMutex();
std::map<std::string, CallBackPtr>& g_CStreamSourceCallBackMap =
    *new std::map<std::string, CallBackPtr>();  // by gs_mutexCStreamSourceCallBackMap

}  // namespace

CStreamSourceCallBack::CStreamSourceCallBack(GENICAM_FrameCallBack proc, GENICAM_FrameCallBackEx procEx, void* user,
                                             const std::string& cameraKey, const IStreamSourcePtr& source)
    : m_proc(proc)
    , m_procEx(procEx)
    , m_user(user)
    , m_cameraKey(cameraKey)
    , m_source(source)
{
    s_liveAdapters.fetch_add(1);
}

CStreamSourceCallBack::~CStreamSourceCallBack()
{
    s_liveAdapters.fetch_sub(1);
}

void CStreamSourceCallBack::onCallBack(const CFrame& frame)
{
    GENICAM_Frame* const wrapped = Detail::makeFrameStructure(frame, __func__);
    if (wrapped == nullptr)
        return;
    // One path consumes the structure: the plain callback goes first, and with neither callback
    // set it is released here, as nobody else would do it.
    if (m_proc != nullptr)
        m_proc(wrapped);
    else if (m_procEx != nullptr)
        m_procEx(wrapped, m_user);
    else
        wrapped->release(wrapped);
}

int CStreamSourceCallBack::liveCount()
{
    return s_liveAdapters.load();
}

namespace Detail {

IStreamSource::FrameProc delegateOf(const CallBackPtr& adapter)
{
    return IStreamSource::FrameProc(&CStreamSourceCallBack::onCallBack, adapter);
}

CallBackPtr replaceCallBack(const CallBackPtr& adapter)
{
    Guard lock(gs_mutexCStreamSourceCallBackMap);
    // A new key gets an empty entry here, so earlier comes back empty for it.
    CallBackPtr& filed = g_CStreamSourceCallBackMap[adapter->getCameraKey()];
    // Moved out before the assignment, which could otherwise drop the last reference under the
    // lock.
    CallBackPtr earlier = std::move(filed);
    filed = adapter;
    return earlier;
}

bool isFiledCallBack(const CallBackPtr& adapter)
{
    Guard lock(gs_mutexCStreamSourceCallBackMap);
    const auto found = g_CStreamSourceCallBackMap.find(adapter->getCameraKey());
    // Compares identity: another adapter with the same callback and key does not count.
    return found != g_CStreamSourceCallBackMap.end() && found->second.get() == adapter.get();
}

bool takePlainCallBack(const std::string& key, GENICAM_FrameCallBack proc, CallBackPtr& taken)
{
    Guard lock(gs_mutexCStreamSourceCallBackMap);
    const auto found = g_CStreamSourceCallBackMap.find(key);
    // No entry counts as success, unlike in takeCallBackEx; taken is not touched, so pass it in
    // empty.
    if (found == g_CStreamSourceCallBackMap.end())
        return true;
    if (found->second->proc() != proc)
        return false;
    taken = std::move(found->second);
    g_CStreamSourceCallBackMap.erase(found);
    return true;
}

bool takeCallBackEx(const std::string& key, GENICAM_FrameCallBackEx procEx, void* user, CallBackPtr& taken)
{
    Guard lock(gs_mutexCStreamSourceCallBackMap);
    const auto found = g_CStreamSourceCallBackMap.find(key);
    // The same function with another user pointer is a different callback and does not match.
    if (found == g_CStreamSourceCallBackMap.end() || found->second->procEx() != procEx || found->second->user() != user)
        return false;
    taken = std::move(found->second);
    g_CStreamSourceCallBackMap.erase(found);
    return true;
}

}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna
