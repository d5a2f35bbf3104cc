// CPYXHandle: the object behind one handle of the C interface: the camera's public objects, the caller's
// callbacks, automatic reconnection and re-grab, and the thread that delivers frames to a callback.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <GenICam/Camera.h>
#include <GenICam/EventSubscribe.h>
#include <GenICam/Frame.h>
#include <GenICam/PYXApi.h>
#include <GenICam/StreamSource.h>
#include <Infra/Mutex.h>
#include <Infra/Semaphore.h>
#include <Infra/SharedPtr.h>
#include <Infra/Thread.h>

namespace Vorna {
namespace GenICam {

class CPYXHandle;
class CPYXRecordVideo;

// What the event subscriber and the frame thread are bound to: it holds the handle weakly and locks it
// for each call, so that a handle under teardown is never entered and a running call keeps it alive.
// The delegates hold this object strongly; it outlives the handle while the event hub still has them.
class CPYXHandleBinder
{
public:
    void bind(const Memory::TSharedPtr<CPYXHandle>& handle) { m_handle = handle; }

    void connect(const SConnectArg& arg);
    void stream(const SStreamArg& arg);
    void paramUpdate(const SParamUpdataArg& arg);
    void msgChannel(const SMsgChannelArg& arg);
    // Body of "frameCallBackProc": one pass per reference taken; the handle may end on this thread.
    // Between passes with nothing to deliver it waits, holding no reference, until wakeFrameThread.
    void frameThread(Infra::CThreadLite& thread);
    // Something the frame thread waits for changed: a callback attached, grabbing started, a stop.
    void wakeFrameThread() { m_frameWake.post(); }

private:
    Memory::TWeakPtr<CPYXHandle> m_handle;  // set once, before any delegate is handed out
    Infra::CSemaphore m_frameWake{0};
};

// Owns:      the camera, the stream source and event subscriber made by an open, the recorder, the five
//            callback records, the reconnection and re-grab semaphores, and the frame thread
//            "frameCallBackProc".
// Calls in:  caller threads (every PYX_ function), the event hub's "cameraState" (connection events,
//            off-line and reconnection procedures) and "streamEvtTranspond" (stream events, re-grab),
//            the parameter-update and message-channel threads, and the frame thread.
// Calls out: ICamera, IStreamSource, IEventSubscribe; the caller's callbacks, always without a lock.
// Locks:     each record's mutex guards that record; the objects mutex guards the stream source and
//            event subscriber pointers (never held across a call out). The connection and stream
//            records' mutexes are never held together; the message-channel mutex may be taken inside
//            either. No record mutex is held while (un)subscribing at the event subscriber, whose
//            detach waits for a running call: a subscription made meanwhile is marked, or taken back
//            when unsubscribeArgsAll began, under the record's mutex, under which unsubscribeArgsAll
//            reads the mark. Gates, waits and exit requests read atomics only.
//            The recorder mutex guards the recorder and is held across the recording layer's calls,
//            so that the frames of one recording stay in call order and a close never meets a frame.
//            The open mutex guards the count of opens under way and is never held across a call out;
//            the teardown waits for that count without holding any lock.
class CPYXHandle
{
public:
    // Connect states of the connection record.
    static constexpr uint8_t kStateOnline = 0;
    static constexpr uint8_t kStateGoingOffline = 1;
    static constexpr uint8_t kStateOffline = 2;
    static constexpr uint8_t kStateReconnecting = 3;

    struct SConnectCallBack
    {
        PYX_ConnectCallBack proc = nullptr;
        void* user = nullptr;
        std::atomic<uint8_t> exitRequest{0};
        std::atomic<uint8_t> autoReConnect{0};
        std::atomic<uint8_t> state{0};
        std::atomic<uint8_t> isResumeGrabbing{0};
        std::atomic<uint8_t> subscribed{0};
        Infra::CMutex mutex;
    };
    struct SStreamCallBack
    {
        PYX_StreamCallBack proc = nullptr;
        void* user = nullptr;
        std::atomic<uint8_t> exitRequest{0};
        std::atomic<uint8_t> autoReGrab{0};
        std::atomic<uint8_t> state{0};  // 1 while a re-grab runs
        std::atomic<uint8_t> subscribed{0};
        Infra::CMutex mutex;
    };
    struct SFrameCallBack
    {
        PYX_FrameCallBack proc = nullptr;
        void* user = nullptr;
        bool isRegister = false;
        // the frame thread is to go on: cleared by a stop, set by a start, read by the thread each pass
        bool threadWanted = false;
        Infra::CMutex mutex;
    };
    // Name rows of 256 bytes, reused for every event of the kind; never shrink.
    struct SParamUpdateCallBack
    {
        PYX_ParamUpdateCallBack proc = nullptr;
        void* user = nullptr;
        std::atomic<uint8_t> subscribed{0};
        std::unique_ptr<char[][PYX_TEXT_SIZE]> rows;
        uint32_t capacity = 0;
        Infra::CMutex mutex;
    };
    struct SMsgChannelCallBack
    {
        PYX_MsgChannelCallBack proc = nullptr;
        void* user = nullptr;
        std::atomic<uint8_t> subscribed{0};
        std::atomic<uint8_t> requested{0};  // kept across a reconnection, which subscribes again
        std::unique_ptr<char[][PYX_TEXT_SIZE]> rows;
        uint32_t capacity = 0;
        Infra::CMutex mutex;
    };

    // A handle over camera (not empty), bound to its own procedures.
    static Memory::TSharedPtr<CPYXHandle> create(const ICameraPtr& camera);
    CPYXHandle(const CPYXHandle&) = delete;
    CPYXHandle& operator=(const CPYXHandle&) = delete;
    // Stops the frame thread (asks only, on that thread) and waits without limit for a running
    // reconnection or re-grab to see its exit request.
    ~CPYXHandle();

    ICameraPtr getCameraSptr() const { return m_cameraSptr; }
    IStreamSourcePtr getStreamSptr() const;
    IEventSubscribePtr getEventSubscribeSptr() const;
    const char* getSerialNumber() const { return m_serialNumber.c_str(); }

    // Error-log budgets: true while the budget is above 0; lower takes one.
    bool isPrintOpenDevErrLog(bool lower);
    bool isPrintImageProcessErrLog();
    void initOpenDevErrLogCnt() { m_openErrLogCnt.store(kLogBudget); }
    void initImageProcessErrLogCnt() { m_imageErrLogCnt.store(kLogBudget); }

    // The gates: true when the call may go on. Strict: closed while automatic reconnection is on and the
    // state is not 0; loose: closed in states 1 and 3 only.
    bool checkAutoReConnect(bool strict) const;
    bool checkAutoReStream() const;
    // Steps 4 and 5 of the common entry path: 0, or -101 (no log line) while a gate is closed.
    int passGates(bool strict) const
    {
        return checkAutoReConnect(strict) && checkAutoReStream() ? PYX_STATUS_OK : PYX_STATUS_FAILED;
    }

    void setExitTryOpenDevice();
    void setReGrabbing(bool on);
    int setAutoReConnect(bool on);
    int setAutoGrabing(bool on);
    int createEventSubscribe();
    int createStreamSource();
    bool disConnect();
    // Detaches the frame callback, drops the four subscriptions, switches both automatic mechanisms off
    // and waits (without limit) until a running reconnection or re-grab has ended. Sets the exit
    // requests first, so that a running procedure ends at its next attempt.
    void unsubscribeArgsAll();
    // PYX_DestroyHandle's steps once the handle is unregistered. Waits first for the opens under way,
    // so that it closes what they connected; opens after it are refused, and so is every subscription.
    void teardown();
    // Whether a subscription may be made and marked: from createEventSubscribe until unsubscribeArgsAll
    // or teardown begins. Asked under the record's mutex, and once more after subscribing.
    bool subscriptionsOpen() const { return m_subscriptions.load() == ESubscriptions::kOpen; }
    // PYX_Open's claim on the handle, held from before its connect to its end; false once the teardown
    // has begun, and the open then does nothing.
    class COpenClaim
    {
    public:
        explicit COpenClaim(CPYXHandle& handle)
            : m_handle(handle)
            , m_held(handle.beginOpen())
        {}
        ~COpenClaim()
        {
            if (m_held)
                m_handle.endOpen();
        }
        COpenClaim(const COpenClaim&) = delete;
        COpenClaim& operator=(const COpenClaim&) = delete;
        explicit operator bool() const { return m_held; }

    private:
        CPYXHandle& m_handle;
        const bool m_held;
    };
    // The library's end: stops the frame thread (waiting for it unless called on it) and waits for a
    // running reconnection or re-grab to see its exit request; afterwards no event starts one and no
    // frame thread starts again. The handle stays registered and its objects stay in place.
    void stopThreads();
    // Stores the frame callback (null detaches) and starts the frame thread when needed.
    int attachGrabbing(PYX_FrameCallBack proc, void* user);
    // The caller's event functions, one per kind (null deregisters): stored, then the handle's own
    // procedure (un)subscribed as the function needs it. 0, -101 (failed), -106 (not opened). The
    // connection function switches automatic reconnection and re-grab off.
    int subscribeConnect(PYX_ConnectCallBack proc, void* user);
    int subscribeStreamArgs(PYX_StreamCallBack proc, void* user);
    int subscribeParamUpdate(PYX_ParamUpdateCallBack proc, void* user);
    int subscribeMsgChannelArg(PYX_MsgChannelCallBack proc, void* user);

    // Event procedures, entered through the binder.
    void connectCallBackProc(const SConnectArg& arg);
    void streamCallBackProc(const SStreamArg& arg);
    void paramUpdateCallBackProc(const SParamUpdataArg& arg);
    void msgChannelCallBackProc(const SMsgChannelArg& arg);
    // One pass of the frame thread's loop: a fetch and callback; true when there is nothing to deliver
    // (no callback, no stream source, nothing grabbed), and the thread then waits until woken. The
    // thread runs from the first attach until disConnect or the destructor; reconnection and re-grab
    // leave it running, idle while nothing grabs.
    bool frameCallBackPass();
    // Asked by the frame thread before each pass: false when it is to end (it then ends after this).
    bool keepFrameThread(Infra::CThreadLite& thread);

    // Frame handles. addFrame makes one over frame and fills record (0, or -108 with the record cleared);
    // releseFrame frees the one in record, if it is one the library gave out, and nulls frameHandle:
    // true when it was.
    static int addFrame(const CFrame& frame, _PYX_Frame& record);
    static void getFrameInfo(const CFrame& frame, _PYX_FrameInfo& info);
    static bool releseFrame(_PYX_Frame& record);

    // The image functions: C-interface statuses; the caller's buffers are bounded as the records say.
    int pixelConvert(_PYX_PixelConvertParam& param) const;
    int rotateImage(_PYX_RotateImageParam& param) const;
    int flipImage(_PYX_FlipImageParam& param) const;
    // Recording: a new recorder replaces (and so closes) the previous one, also when its open fails;
    // frames and the close without a recorder give -106.
    int openRecordVideo(const _PYX_RecordParam& param);
    int recordOneFrame(const _PYX_RecordFrameInfoParam& param);
    int closeRecordVideo();

    // For the tests: the records and counters.
    const SConnectCallBack& connectRecord() const { return *m_connectCallBackSptr; }
    const SStreamCallBack& streamRecord() const { return *m_streamCallBackSptr; }
    uint32_t reconnectCount() const { return m_reconnectCount.load(); }
    uint32_t reGrabCount() const { return m_reGrabCount.load(); }
    int frameThreadId() { return m_frameThread.getThreadID(); }
    bool tornDown() const
    {
        Infra::Detail::TScopedLock<Infra::CMutex> lock(m_openMutex);
        return m_tornDown;
    }

private:
    static constexpr uint16_t kLogBudget = 5;

    enum class ESubscriptions : uint8_t
    {
        kClosed,     // not opened, or closing: no new subscription
        kOpen,       // opened: subscriptions are made and marked
        kDestroyed,  // torn down: never again
    };

    CPYXHandle(const ICameraPtr& camera, const Memory::TSharedPtr<CPYXHandleBinder>& binder);

    bool beginOpen();
    void endOpen();

    IEventSubscribe::ConnectProc connectProc() const;
    IEventSubscribe::StreamProc streamProc() const;
    IEventSubscribe::ParamUpdateProc paramUpdateProc() const;
    IEventSubscribe::MsgChannelProc msgChannelProc() const;

    // The lines of one automatic mechanism's switch.
    struct SSwitchTexts
    {
        const char* subscribeFailed;
        const char* on;
        const char* unsubscribeFailed;
        const char* off;
    };
    template <class Record, class Refused, class Subscribe, class Unsubscribe>
    int setSwitch(Record& record, std::atomic<uint8_t>& flag, bool on, Refused refused, Subscribe subscribe,
                  Unsubscribe unsubscribe, const SSwitchTexts& texts);

    void offLine();
    void reConnect();
    void reGrab();
    // Tries connect every 500 ms until it works or exitRequest is set; false when the request is set,
    // also once a connect worked. The record's lock is released during the waits only.
    bool connectUntilExit(Infra::Detail::TScopedLock<Infra::CMutex>& lock, const std::atomic<uint8_t>& exitRequest);
    // Step 9 of the reconnection (and the re-grab's rebuild): false when a step failed.
    bool rebuild(bool startGrabbing, bool alwaysGoOn);
    void subscribeMsgChannelAgain();
    // A camera that was unreachable when grabbing stopped still acquires towards the old stream channel
    // and ignores a start; stopping it first makes the start take the new channel.
    void stopStaleAcquisition();
    void unsubscribeMsgChannelForOffline();
    // Asks the frame thread to end and waits until it has, unless called on the thread itself (from a
    // callback): then the thread ends after its pass, unless a start in that pass keeps it.
    void stopFrameThread();
    void startFrameThreadIfAttached();
    // A start while the thread runs, or was asked to end from its own callback, keeps it; otherwise a new
    // one starts, once a body still ending has ended (lock, on the frame record's mutex, is released
    // while it waits for that).
    void startFrameThread(Infra::Detail::TScopedLock<Infra::CMutex>& lock);
    bool onFrameThread() { return m_frameThread.getThreadID() == Infra::CThread::getCurrentThreadID(); }
    // Waits while flag equals busy; from the sixth 500 ms pass on each pass logs text.
    void waitWhile(const std::atomic<uint8_t>& flag, uint8_t busy, std::atomic<uint8_t>& exitRequest,
                   Infra::CSemaphore& ended, const char* text);
    void setStreamSptr(const IStreamSourcePtr& stream);
    void setEventSubscribeSptr(const IEventSubscribePtr& subscriber);
    // Closes an open recording (disConnect, the destructor).
    void dropRecorder();

    const Memory::TSharedPtr<CPYXHandleBinder> m_binder;
    const std::unique_ptr<SConnectCallBack> m_connectCallBackSptr;
    const std::unique_ptr<SFrameCallBack> m_frameCallBackSptr;
    const std::unique_ptr<SParamUpdateCallBack> m_paramUpdateCallBackSptr;
    const std::unique_ptr<SStreamCallBack> m_streamCallBackSptr;
    const std::unique_ptr<SMsgChannelCallBack> m_msgChannelCallBackSptr;
    const std::string m_serialNumber;
    const ICameraPtr m_cameraSptr;
    mutable Infra::CMutex m_objectsMutex;
    IStreamSourcePtr m_streamSptr;            // by m_objectsMutex
    IEventSubscribePtr m_eventSubscribeSptr;  // by m_objectsMutex
    Infra::CMutex m_recordMutex;
    std::unique_ptr<CPYXRecordVideo> m_recordVideoSptr;  // by m_recordMutex
    std::atomic<uint16_t> m_imageErrLogCnt{0};
    std::atomic<uint16_t> m_openErrLogCnt{kLogBudget};
    std::atomic<uint32_t> m_reconnectCount{0};
    std::atomic<uint32_t> m_reGrabCount{0};
    std::atomic<ESubscriptions> m_subscriptions{ESubscriptions::kClosed};
    Infra::CSemaphore m_reconnectEnded{0};
    Infra::CSemaphore m_reGrabEnded{0};
    std::atomic<bool> m_ended{false};  // the library's end came: set once, by stopThreads
    mutable Infra::CMutex m_openMutex;
    int m_opensUnderWay = 0;  // by m_openMutex
    bool m_tornDown = false;  // by m_openMutex
    Infra::CSemaphore m_opensEnded{0};
    Infra::CThreadLite m_frameThread;
};

}  // namespace GenICam
}  // namespace Vorna
