// CStreamSourceCallBack: the adapter between the public stream source's frame delegates and the C frame
// callbacks of the object C interface, and the process-wide map of adapters by camera key.
#pragma once

#include <string>

#include <GenICam/ObjectApi.h>
#include <GenICam/StreamSource.h>
#include <Infra/SharedPtr.h>

namespace Vorna {
namespace GenICam {

// One adapter per attach, holding exactly one of the two callbacks. It is bound into the stream
// source's delegate through a shared pointer: the signal's copy keeps it alive for a delivery that is
// running when it is detached (detached from its own callback, the public detach does not wait), so it
// goes after its last delivery, whoever drops the last reference.
// Calls in: onCallBack on the stream source's delivery thread; the rest from any thread (read-only).
// Calls out: the C callback, with no lock of this layer held.
class CStreamSourceCallBack
{
public:
    // source: the stream source it is attached through, kept weakly (the stream source's signal holds
    // the adapter, so a strong reference would keep both alive).
    CStreamSourceCallBack(GENICAM_FrameCallBack proc, GENICAM_FrameCallBackEx procEx, void* user,
                          const std::string& cameraKey, const IStreamSourcePtr& source);
    CStreamSourceCallBack(const CStreamSourceCallBack&) = delete;
    CStreamSourceCallBack& operator=(const CStreamSourceCallBack&) = delete;
    ~CStreamSourceCallBack();

    // Hands the frame to the callback as a new frame structure of count 1, which the callback releases;
    // a frame that cannot be wrapped is dropped after "alloc memory fail.".
    void onCallBack(const CFrame& frame);

    GENICAM_FrameCallBack proc() const { return m_proc; }
    GENICAM_FrameCallBackEx procEx() const { return m_procEx; }
    void* user() const { return m_user; }
    const std::string& getCameraKey() const { return m_cameraKey; }
    Memory::TSharedPtr<IStreamSource> source() const { return m_source.lock(); }

    // Adapters alive in the process, for tests.
    static int liveCount();

private:
    const GENICAM_FrameCallBack m_proc;
    const GENICAM_FrameCallBackEx m_procEx;
    void* const m_user;
    const std::string m_cameraKey;
    const Memory::TWeakPtr<IStreamSource> m_source;
};

using CallBackPtr = Memory::TSharedPtr<CStreamSourceCallBack>;

namespace Detail {

// The delegate that the public stream source calls for the adapter; equal for equal adapters.
IStreamSource::FrameProc delegateOf(const CallBackPtr& adapter);

// The map, g_CStreamSourceCallBackMap: one adapter per camera key (the stream sources of a camera's
// channels share it), read and changed only under gs_mutexCStreamSourceCallBackMap. No call leaves these
// functions with the mutex held, and no adapter is destroyed under it.
// Files the adapter under its key; the adapter filed there before, or empty.
CallBackPtr replaceCallBack(const CallBackPtr& adapter);
// Whether the adapter is the one filed under its key.
bool isFiledCallBack(const CallBackPtr& adapter);
// Takes the key's adapter out (into taken, empty when the key has none) unless it has another plain
// callback: then false, and it stays filed.
bool takePlainCallBack(const std::string& key, GENICAM_FrameCallBack proc, CallBackPtr& taken);
// Takes the key's adapter out into taken when it has this callback with user data and this user
// pointer; false otherwise, and a filed adapter stays.
bool takeCallBackEx(const std::string& key, GENICAM_FrameCallBackEx procEx, void* user, CallBackPtr& taken);

}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna
