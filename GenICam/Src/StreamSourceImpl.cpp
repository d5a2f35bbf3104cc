// Construction, settings, the buffer pool, start and stop; fetch and delivery are in StreamSourceDelivery.cpp.
#include "GenICam/Src/StreamSourceImpl.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include <Infra/Component/Component.h>

#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/InternalParameterNode.h"
#include "GenICam/Src/RecordError.h"
#include "GenICam/Src/StreamSourceManager.h"
#include "GenICam/Src/TLStreamWrap.h"
#include "GenICam/Src/Tools.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace {

// Runs one stream channel of a camera from start to stop. A start sizes and allocates a pool of
// frame buffers, queues them on the transport stream, starts the stream and then the camera, and
// wakes the delivery thread; a stop halts camera and stream before the pool's memory goes. Camera
// and stream are held weakly, so a method takes a strong reference before it uses them. A run
// number stamped on each buffer keeps late returns out of a stream that is closing. Locks nest in
// the order start/stop, channel, pool, buffer owners.
constexpr int kCameraOffline = 0x10000002;
constexpr int kCameraGrabbing = 0x10000009;
constexpr int kTypeGige = 0;
constexpr int kTypeUsb3 = 1;
constexpr int kTypeGenTL = 5;
constexpr uint32_t kDefaultInterPacketTimeout = 50;  // what an area-scan GigE stream gets unless told otherwise
constexpr unsigned int kDeliveryEndCheckMs = 10;     // a stop looks again this often while the body ends

using SourceWeak = Memory::TWeakPtr<CInternalStreamSource::Impl>;

// The source of every buffer in an open pool, so that a source of the same channel can hand a buffer
// it took back to its owner. An entry lives exactly as long as its buffer is in its owner's pool.
struct SBufferOwners
{
    // Taken inside m_poolMutex by createBufferPool and releasePool, so code holding it must not
    // reach for a pool lock.
    Infra::CMutex mutex;
    std::unordered_map<const QXGenTL::ITLFrameBuffer*, SourceWeak> owners;  // guarded by mutex
};

// Never destroyed: a source that outlives the statics at exit still releases its pool.
SBufferOwners& bufferOwners()
{
    static SBufferOwners* s_owners = new SBufferOwners();
    return *s_owners;
}

bool execute(const Memory::TSharedPtr<CInternalCamera>& camera, const char* command)
{
    CInternalParameterNode node(camera, Infra::CString(command));
    return node.execute();
}

bool setInt(const Memory::TSharedPtr<CInternalCamera>& camera, const char* name, int64_t value)
{
    CInternalParameterNode node(camera, Infra::CString(name));
    return node.setIntValue(value);
}

// The integer feature's value, 0 when it cannot be read or does not fit 32 bits.
uint32_t readUint32(const Memory::TSharedPtr<CInternalCamera>& camera, const char* name)
{
    CInternalParameterNode node(camera, Infra::CString(name));
    int64_t value = 0;
    // The comparison is done in 64 bits: 4294967295 is returned as it is, while 4294967296 and -1
    // both give 0, which the callers here refuse as unusable.
    if (!node.getIntValue(value) || value < 0 || value > std::numeric_limits<uint32_t>::max())
        return 0;
    return static_cast<uint32_t>(value);
}

// A feature that is absent or unreadable counts as a mismatch, so a camera without Compress is
// handled as uncompressed and one without DeviceScanType as not line scan.
bool featureTextIs(const Memory::TSharedPtr<CInternalCamera>& camera, const char* name, const char* text)
{
    CInternalParameterNode node(camera, Infra::CString(name));
    Infra::CString value;
    return node.isValid() && node.getValueAsString(value) && value == text;
}

// A new frame buffer of the camera's transport; empty when its factory is missing or makes nothing.
Component::TComPtr<QXGenTL::ITLFrameBuffer> createFrameBuffer(const CInternalCamera& camera)
{
    // The client obtained along with the factory ends up either in the returned TComPtr or in
    // releaseClient; a new exit from this function must take one of these two ways.
    Component::IClient* client = nullptr;
    auto* factory =
        dynamic_cast<QXGenTL::ITLFrameBuffer::IFactory*>(Component::Detail::CComponentHelper::getComponentFactory(
            QXGenTL::ITLFrameBuffer::interfaceName(), CTools::getClassId(camera.getType()), Infra::CString(), client));
    QXGenTL::ITLFrameBuffer* buffer = nullptr;
    if (factory != nullptr) {
        buffer = dynamic_cast<QXGenTL::ITLFrameBuffer*>(Component::Detail::CComponentHelper::makeComponentObject(
            factory->create(camera.getImpl()->getTlInterfacePtr())));
    }
    if (buffer == nullptr) {
        Component::Detail::releaseClient(client);
        return Component::TComPtr<QXGenTL::ITLFrameBuffer>();
    }
    return Component::TComPtr<QXGenTL::ITLFrameBuffer>(buffer, client);
}

}  // namespace

CInternalStreamSource::Impl::Impl(const Memory::TSharedPtr<CInternalCamera>& camera, uint16_t channel)
    : m_camera(camera)
    , m_channel(channel)
    , m_deliveryThread(Infra::TFunction1<void, Infra::CThreadLite&>(&Impl::deliveryBody, this),
                       "sendAsynFrameQueueThread", 64)
{
    if (!camera) {
        KXLOG_ERROR("cameraPtr is NULL");
        return;
    }
    // Kept as a member so that log lines do not need the camera, which may be gone by then.
    m_serialNumber = camera->getSerialNumber();
    Memory::TWeakPtr<CTLStreamWrap> stream;
    if (CStreamSourceManager::getInstance().getTLStream(camera, stream, channel))
        m_stream = stream;
    else
        KXLOG_ERROR("Fail to get TLStream from the map.");
    // Other transports and unconnected cameras are not asked and keep the initial m_scanType. The
    // result, 1 for line scan and 0 for everything else, later decides about the default
    // inter-packet timeout and about compression.
    const int type = camera->getType();
    if ((type == kTypeGige || type == kTypeUsb3) && camera->isConnected(true))
        m_scanType = featureTextIs(camera, "DeviceScanType", "Linescan") ? 1 : 0;
}

CInternalStreamSource::Impl::~Impl()
{
    stopDelivery();
    if (m_grabbing.load()) {
        // the transport stops filling before any buffer memory goes
        const Memory::TSharedPtr<CTLStreamWrap> stream = lockStream();
        closeRun();
        if (stream)
            stream->acquisitionStop();
    }
    destroyStreamChannel();
    forgetCallbackRecords();
}

Memory::TSharedPtr<CInternalCamera> CInternalStreamSource::Impl::lockCamera() const
{
    Memory::TSharedPtr<CInternalCamera> camera = m_camera.lock();
    if (!camera)
        KXLOG_ERROR("cameralSptr is NULL");
    return camera;
}

Memory::TSharedPtr<CTLStreamWrap> CInternalStreamSource::Impl::currentStream() const
{
    // createStream replaces m_stream under this mutex. The lock ends with the call; the strong
    // reference returned keeps the stream alive, so callers talk to the transport without holding
    // the channel lock.
    Guard lock(m_channelMutex);
    return m_stream.lock();
}

Memory::TSharedPtr<CTLStreamWrap> CInternalStreamSource::Impl::lockStream() const
{
    Memory::TSharedPtr<CTLStreamWrap> stream = currentStream();
    if (!stream)
        KXLOG_ERROR("TL Stream is no longer exists");
    return stream;
}

// The quiet flag lowers only the log level; the offline error is recorded either way.
Memory::TSharedPtr<CTLStreamWrap> CInternalStreamSource::Impl::streamOrOffline(bool quiet) const
{
    Memory::TSharedPtr<CTLStreamWrap> stream = currentStream();
    if (stream)
        return stream;
    if (quiet)
        KXLOG_TRACE("camera offline");
    else
        KXLOG_ERROR("camera offline");
    Detail::recordError(kCameraOffline, "camera offline");
    return stream;
}

bool CInternalStreamSource::Impl::createStream()
{
    // A living stream is kept, and its pool with it. currentStream takes m_channelMutex itself, so
    // this test comes before the guard and not under it.
    if (currentStream())
        return true;
    Guard lock(m_channelMutex);
    // The flag says that a stream was attached here and its channel has not been torn down since.
    // At this point that stream is gone, so its buffers are released before another one is
    // attached.
    if (m_channelFlag)
        releasePool();
    m_channelFlag = false;
    const Memory::TSharedPtr<CInternalCamera> camera = m_camera.lock();
    if (!camera) {
        KXLOG_ERROR("cameralSptr is not exist");
        return false;
    }
    Memory::TWeakPtr<CTLStreamWrap> stream;
    if (!CStreamSourceManager::getInstance().getTLStream(camera, stream, m_channel)) {
        KXLOG_ERROR("Get TLStream fail.");
        return false;
    }
    m_stream = stream;
    m_channelFlag = true;
    return true;
}

bool CInternalStreamSource::Impl::setBufferCount(uint32_t count)
{
    if (m_grabbing.load()) {
        KXLOG_ERROR("the camera is grabbing");
        Detail::recordError(kCameraGrabbing, "the camera is grabbing");
        return false;
    }
    {
        // Stored before the stream is looked up: with the stream gone the call returns false, yet
        // the next start still reads the new count.
        Guard lock(m_bufferCountMutex);
        m_bufferCount = count;
    }
    const Memory::TSharedPtr<CTLStreamWrap> stream = streamOrOffline(false);
    if (!stream)
        return false;
    stream->setBufferCount(count);
    return true;
}

// A missing stream also gives 0, so 0 alone does not prove that no frame was lost.
uint32_t CInternalStreamSource::Impl::getLostFrameCount() const
{
    const Memory::TSharedPtr<CTLStreamWrap> stream = lockStream();
    uint32_t count = 0;
    if (stream)
        stream->getLostFrameCount(&count);
    return count;
}

bool CInternalStreamSource::Impl::setInterPacketTimeout(uint32_t value)
{
    const Memory::TSharedPtr<CTLStreamWrap> stream = streamOrOffline(false);
    if (!stream || !stream->setInterPacketTimeout(value))
        return false;
    // Stored only once the stream has accepted it. A non-zero value keeps excuteStartLocked from
    // applying its default: after 200 a start leaves 200, after 0 an area-scan GigE camera is
    // given 50.
    m_interPacketTimeout.store(value);
    return true;
}

bool CInternalStreamSource::Impl::setSingleResendMaxPacketNum(uint32_t value)
{
    const Memory::TSharedPtr<CTLStreamWrap> stream = streamOrOffline(false);
    return stream && stream->setSingleResendMaxPacketNum(value);
}

bool CInternalStreamSource::Impl::setMaxLostPacketNum(uint32_t value)
{
    const Memory::TSharedPtr<CTLStreamWrap> stream = streamOrOffline(false);
    return stream && stream->setMaxLostPacketNum(value);
}

bool CInternalStreamSource::Impl::setMaxResendRequestRetryByPacket(uint32_t value)
{
    const Memory::TSharedPtr<CTLStreamWrap> stream = streamOrOffline(false);
    return stream && stream->setMaxResendRequestRetryByPacket(value);
}

bool CInternalStreamSource::Impl::setUrbTransfer(uint32_t first, uint32_t second)
{
    const Memory::TSharedPtr<CTLStreamWrap> stream = streamOrOffline(true);
    return stream && stream->setUrbTransfer(first, second);
}

bool CInternalStreamSource::Impl::clearFrameBuffer()
{
    const Memory::TSharedPtr<CTLStreamWrap> stream = streamOrOffline(true);
    return stream && stream->clearFrameBuffer();
}

bool CInternalStreamSource::Impl::resetStatisticsInfo()
{
    const Memory::TSharedPtr<CTLStreamWrap> stream = streamOrOffline(true);
    return stream && stream->resetStatisticsInfo();
}

bool CInternalStreamSource::Impl::isGrabbing()
{
    // Taking the lock makes the answer wait for a start or stop in progress instead of reporting a
    // half-finished one.
    Guard lock(m_startStopMutex);
    return m_grabbing.load();
}

bool CInternalStreamSource::Impl::startGrabbing(uint64_t maxImages, EGrabStrategy strategy)
{
    const Memory::TSharedPtr<CInternalCamera> camera = m_camera.lock();
    logStep("Begin.", static_cast<bool>(camera));
    Guard lock(m_startStopMutex);
    if (m_grabbing.load()) {
        KXLOG_ERROR("stream is already grabing");
        return false;
    }
    wantDeliveryLocked();
    // A limited grab overrides the caller's strategy: with maxImages 10, whatever was passed in
    // becomes grabStrategyDropLatestImage.
    if (maxImages != 0)
        strategy = grabStrategyDropLatestImage;
    // Fails when the camera is gone, so the steps after it use camera without another check. It
    // leaves no pool behind on failure, so there is no pool to undo here.
    if (!createBufferLocked()) {
        KXLOG_ERROR("create buffer failed.");
        return false;
    }
    {
        Guard count(m_fetchMutex);
        // The whole record is replaced under the fetch lock, so the new run number, the limit and
        // the zeroed counters change together.
        m_fetchCount = SFetchCount{m_fetchCount.run + 1, maxImages, 0, 0};
    }
    if (!setInt(camera, "TLParamsLocked", 1))
        KXLOG_WARN("lock paramter failed");
    uint32_t bufferCount = 0;
    {
        Guard count(m_bufferCountMutex);
        bufferCount = m_bufferCount;
    }
    KXLOG_DETAIL("bufferCount=[%u], bufferSize=[%lu], SerialNumber=[%s]", bufferCount,
                 static_cast<unsigned long>(kMinBufferBytes), m_serialNumber.c_str());
    deviceFeaturesShow(camera, true);
    if (!excuteStartLocked(strategy)) {
        KXLOG_ERROR("excute start failed");
        undoFailedStartLocked(camera);
        return false;
    }
    {
        // Both flags go up under one lock, and only after stream and camera have started, so a
        // reader holding this lock sees both or neither.
        Guard active(m_deliveryMutex);
        m_grabbing.store(true);
        m_deliveryActive = true;
    }
    m_errorBudget.store(kErrorBudget);
    // The delivery body was requested before the buffers existed and may be idle by now; this
    // wakes it.
    m_wake.post();
    logStep("End.", static_cast<bool>(camera));
    return true;
}

void CInternalStreamSource::Impl::logStep(const char* step, bool cameraLives) const
{
    if (cameraLives)
        KXLOG_DETAIL("%s SerialNumber=[%s]", step, m_serialNumber.c_str());
    else
        KXLOG_DETAIL("%s", step);
}

// The start may have broken off at either the stream or the camera, so every reversal is tried and
// a failing one is only logged. The camera stops first, then the run closes and the stream stops,
// and the pool's memory goes last.
void CInternalStreamSource::Impl::undoFailedStartLocked(const Memory::TSharedPtr<CInternalCamera>& camera)
{
    releaseDeliveryLocked();
    const Memory::TSharedPtr<CTLStreamWrap> stream = lockStream();
    if (camera && stream && !execute(camera, "AcquisitionStop"))
        KXLOG_WARN("stop acquisition failed maybe device offline.");
    closeRun();
    if (stream && !stream->acquisitionStop())
        KXLOG_ERROR("TL stop acquistion failed.");
    if (camera && stream && !setInt(camera, "TLParamsLocked", 0))
        KXLOG_WARN("unLock parameter failed maybe device offline");
    // also without camera or stream: the next start makes a pool of its own
    destroyStreamChannel();
}

// A result of 0 means that there is no usable size, and createBufferLocked refuses it. The type
// check keeps a PayloadSize that is not an integer feature from being read as one.
uint32_t CInternalStreamSource::Impl::readPayloadSize(const Memory::TSharedPtr<CInternalCamera>& camera)
{
    if (camera->getType() == kTypeGenTL)
        return 0;
    CInternalParameterNode node(camera, Infra::CString("PayloadSize"));
    if (node.getType() != CInternalParameterNode::FEATURE_INT)
        return 0;
    return readUint32(camera, "PayloadSize");
}

bool CInternalStreamSource::Impl::createBufferLocked()
{
    const Memory::TSharedPtr<CInternalCamera> camera = lockCamera();
    const Memory::TSharedPtr<CTLStreamWrap> stream = camera ? lockStream() : Memory::TSharedPtr<CTLStreamWrap>();
    // A missing camera or stream also turns into size 0, so the single check below covers all
    // three cases and both references are valid after it.
    m_payloadSize = camera && stream ? readPayloadSize(camera) : 0;
    if (m_payloadSize == 0) {
        KXLOG_ERROR("invalid pay load size");
        return false;
    }
    KXLOG_TRACE("PayloadSize:%u", m_payloadSize);
    uint32_t queuedMax = 0;
    // intended: the query also drops what the stream's rings still hold, which the new buffers replace
    if (!stream->getQueuedBufferMax(&queuedMax))
        queuedMax = 0;
    uint32_t count = 0;
    {
        Guard lock(m_bufferCountMutex);
        // The smaller number wins: with room for 16 and 32 requested, 16 buffers are made. A
        // failed query has set queuedMax to 0, which ends the start at the count check below.
        count = std::min(queuedMax, m_bufferCount);
    }
    // A small payload still gets a buffer of kMinBufferBytes, while the stream is told the real
    // payload size at the end.
    const uint64_t size = std::max<uint64_t>(m_payloadSize, kMinBufferBytes);
    if (count == 0) {
        KXLOG_ERROR("realSize: %ld, realCount: %d.", static_cast<long>(size), static_cast<int>(count));
        return false;
    }
    const uint32_t width = readUint32(camera, "Width");
    const uint32_t height = readUint32(camera, "Height");
    m_width.store(width);
    m_height.store(height);
    if (width == 0 || height == 0) {
        KXLOG_ERROR("invalid arguement,imageHight=%d, imageWith==%d", static_cast<int>(height),
                    static_cast<int>(width));
        return false;
    }
    // Has to come before the pool: createBufferPool calls syncImageProcessInfo on the stream for
    // each new buffer, which needs the info of this start.
    if (!sendImageProcessInfo(camera, *stream))
        return false;
    if (!createBufferPool(count, size)) {
        KXLOG_ERROR("create buffer pool failed");
        return false;
    }
    stream->setPayloadSize(m_payloadSize);
    return true;
}

bool CInternalStreamSource::Impl::sendImageProcessInfo(const Memory::TSharedPtr<CInternalCamera>& camera,
                                                       CTLStreamWrap& stream)
{
    // Only a line-scan GigE camera with Compress set to On counts as compressing. Without the
    // installed driver such a start fails; it does not fall back to uncompressed images.
    const bool compress = camera->getType() == kTypeGige && m_scanType == 1 && featureTextIs(camera, "Compress", "On");
    if (compress) {
        bool installed = false;
        if (camera->isDriverInstalled(installed) && installed) {
            KXLOG_DETAIL("image compress is on");
        } else {
            KXLOG_ERROR("image compress is on, but GigE driver is not installed!");
            return false;
        }
    }
    // Sent on each start, also with compress false, so that the setting of an earlier run does not
    // stay in the stream.
    QXGenTL::ImageProcessInfo info{};
    info.compress = compress;
    info.width = m_width.load();
    info.height = m_height.load();
    stream.setImageProcessInfo(info);
    return true;
}

// Makes all the buffers or keeps none. If allocation fails at the fifth of eight, the loop ends
// and the block after it closes the run, stops the stream and releases the four already entered.
bool CInternalStreamSource::Impl::createBufferPool(uint32_t count, uint64_t size)
{
    const Memory::TSharedPtr<CInternalCamera> camera = lockCamera();
    if (!camera)
        return false;
    bool made = true;
    for (uint32_t i = 0; i < count && made; ++i) {
        const Component::TComPtr<QXGenTL::ITLFrameBuffer> buffer = createFrameBuffer(*camera);
        if (!buffer) {
            KXLOG_ERROR("m_frameBufferPtr is NULL");
            made = false;
            break;
        }
        const Memory::TSharedPtr<CTLStreamWrap> stream = lockStream();
        if (!stream) {
            made = false;
            break;
        }
        stream->syncImageProcessInfo(buffer);
        if (!buffer->allocDataMem(static_cast<unsigned int>(size))) {
            KXLOG_ERROR("alloc data memory failed");
            made = false;
            break;
        }
        Guard lock(m_poolMutex);
        const SlotPtr slot(new CBufferSlot(buffer, m_run));
        // The slot is entered in the pool, the index and the owner table before it is queued. From
        // the moment the stream has the buffer, takeBack and ownerOf can find it, and if queueing
        // fails the rollback frees it with the others.
        m_pool.push_back(slot);
        m_poolIndex[buffer.get()] = slot;
        {
            SBufferOwners& owners = bufferOwners();
            Guard ownersLock(owners.mutex);
            owners.owners[buffer.get()] = SourceWeak(sharedFromThis());
        }
        if (!stream->queueBuffer(buffer)) {
            KXLOG_ERROR("queue TL buffer failed");
            made = false;
        }
    }
    if (!made) {
        // the stream lets go of the buffers already queued before their memory goes
        const Memory::TSharedPtr<CTLStreamWrap> stream = currentStream();
        closeRun();
        if (stream)
            stream->acquisitionStop();
        releasePool();
    }
    return made;
}

bool CInternalStreamSource::Impl::excuteStartLocked(EGrabStrategy strategy)
{
    const Memory::TSharedPtr<CInternalCamera> camera = lockCamera();
    if (!camera)
        return false;
    const Memory::TSharedPtr<CTLStreamWrap> stream = lockStream();
    if (!stream)
        return false;
    // intended: a stream that refuses the default inter-packet timeout keeps its own, and the start goes on
    if (camera->getType() == kTypeGige && m_scanType == 0 && m_interPacketTimeout.load() == 0 &&
        stream->setInterPacketTimeout(kDefaultInterPacketTimeout))
        m_interPacketTimeout.store(kDefaultInterPacketTimeout);
    // The host side starts before the camera, so the stream is ready when the first frame is sent.
    // If the camera then refuses, startGrabbing stops the stream again through
    // undoFailedStartLocked.
    if (!stream->acquisitionStart(static_cast<CTLStreamWrap::EGrabStrategy>(strategy))) {
        KXLOG_ERROR("TL Stream acquisitionStart failed");
        return false;
    }
    if (!execute(camera, "AcquisitionStart")) {
        KXLOG_ERROR("start excute failed");
        return false;
    }
    return true;
}

bool CInternalStreamSource::Impl::stopGrabbing()
{
    const Memory::TSharedPtr<CInternalCamera> camera = m_camera.lock();
    logStep("Begin.", static_cast<bool>(camera));
    Guard lock(m_startStopMutex);
    // A repeated stop counts as success and changes nothing.
    if (!m_grabbing.load()) {
        KXLOG_DETAIL("the stream has already stopped grabbing");
        return true;
    }
    {
        Guard active(m_deliveryMutex);
        m_deliveryActive = false;
    }
    if (!camera) {
        KXLOG_ERROR("cameralSptr is NULL");
        // still grabbing for the caller, but the transport no longer fills what the pool will free
        const Memory::TSharedPtr<CTLStreamWrap> stream = currentStream();
        // m_grabbing stays true on this path, so the new run number is what keeps takeBack from
        // queueing buffers into the stream being stopped.
        closeRun();
        if (stream)
            stream->acquisitionStop();
        return false;
    }
    // A lost connection or a refused command does not end the stop: the host side still has to be
    // torn down, and the result can still be true.
    if (camera->isConnected(true) && !execute(camera, "AcquisitionStop"))
        KXLOG_WARN("stop acquisition failed maybe device offline ");
    m_grabbing.store(false);
    deviceFeaturesShow(camera, false);
    const Memory::TSharedPtr<CTLStreamWrap> stream = lockStream();
    // Closed before acquisitionStop, so that a buffer coming back in the meantime is not queued
    // into the stopping stream.
    closeRun();
    releaseDeliveryLocked();
    if (!stream) {
        destroyStreamChannel();
        lock.unlock();
        waitForDeliveryEnd();
        return false;
    }
    if (!stream->acquisitionStop())
        KXLOG_ERROR("TL stop acquistion failed");
    if (!setInt(camera, "TLParamsLocked", 0))
        KXLOG_WARN("unLock parameter failed maybe device offline");
    // a callback still holding a frame keeps its buffer's memory (closeRun)
    destroyStreamChannel();
    // a callback may take the start/stop lock: its thread is waited for only without it
    lock.unlock();
    waitForDeliveryEnd();
    logStep("End.", true);
    return true;
}

void CInternalStreamSource::Impl::wantDeliveryLocked()
{
    bool start = false;
    {
        Guard lock(m_deliveryMutex);
        m_deliveryWanted = true;
        start = !m_bodyLooping;
        // Claimed under the same lock as the test, so a body that still loops is reused and no
        // second thread is created. If creating the thread fails, the claim is taken back and the
        // next start tries again.
        m_bodyLooping = true;
    }
    // a body that ended itself may still be on its last lines: createThread waits for them, and they
    // take none of our locks
    if (start && !m_deliveryThread.createThread()) {
        Guard lock(m_deliveryMutex);
        m_bodyLooping = false;
    }
}

// Leaves m_bodyLooping alone, because waitForDeliveryEnd watches that flag to learn when the body
// has ended. stopDelivery is the variant that clears it and ends the thread.
void CInternalStreamSource::Impl::releaseDeliveryLocked()
{
    {
        Guard lock(m_deliveryMutex);
        m_deliveryActive = false;
        m_deliveryWanted = false;
    }
    m_wake.post();  // an idle body waits for it
}

bool CInternalStreamSource::Impl::onDeliveryThread()
{
    return m_deliveryThread.getThreadID() == Infra::CThread::getCurrentThreadID();
}

void CInternalStreamSource::Impl::waitForDeliveryEnd()
{
    if (onDeliveryThread())
        return;
    for (;;) {
        {
            Guard lock(m_deliveryMutex);
            // If m_deliveryWanted is set again, another start has taken over the body after the
            // start/stop lock was released; waiting on would last for that whole new run.
            if (!m_bodyLooping || m_deliveryWanted)
                return;
        }
        // The timeout limits one wait, not the total. A callback that runs for 500 ms holds up the
        // stop for about as long, with the flags looked at again at least every 10 ms or so.
        m_deliveryEnded.pend(kDeliveryEndCheckMs);
    }
}

// Ends the thread itself, where releaseDeliveryLocked only withdraws the request for it. The flags
// are cleared and the idle body woken before the thread is destroyed, so that a body waiting on
// m_wake gets to see them.
void CInternalStreamSource::Impl::stopDelivery()
{
    {
        Guard lock(m_deliveryMutex);
        m_deliveryActive = false;
        m_deliveryWanted = false;
        m_bodyLooping = false;
    }
    m_wake.post();  // an idle body waits for it
    if (onDeliveryThread()) {
        // the body sees it after the running callback; waiting here would wait for itself
        if (m_deliveryThread.looping())
            m_deliveryThread.cancelThread();
        return;
    }
    if (!m_deliveryThread.isThreadOver())
        m_deliveryThread.destroyThread();
}

// Slots keep the number they were made with, so one increment shuts out the whole pool: with slots
// of run 4, m_run becomes 5 and takeBack queues none of them. For the same reason nothing between
// createBufferPool and the end of a successful start may change m_run.
void CInternalStreamSource::Impl::closeRun()
{
    Guard lock(m_poolMutex);
    ++m_run;
}

void CInternalStreamSource::Impl::releasePool()
{
    Guard lock(m_poolMutex);
    ++m_run;
    {
        SBufferOwners& owners = bufferOwners();
        Guard ownersLock(owners.mutex);
        // The owner entries go before the memory does, so ownerOf no longer leads to this source
        // for a buffer that is being released.
        for (const SlotPtr& slot : m_pool)
            owners.owners.erase(slot->m_buffer.get());
    }
    for (const SlotPtr& slot : m_pool) {
        // A buffer that is out still has a holder, so its memory is not freed here; the slot is
        // only marked as retired.
        if (slot->m_out)
            slot->m_retired = true;
        else
            slot->m_buffer->freeDataMem();
    }
    m_pool.clear();
    m_poolIndex.clear();
}

Memory::TSharedPtr<CInternalStreamSource::Impl>
CInternalStreamSource::Impl::ownerOf(const QXGenTL::ITLFrameBuffer* buffer)
{
    SBufferOwners& owners = bufferOwners();
    // The mutex covers just the lookup; the weak copy is locked afterwards. The result is empty
    // both for an unknown buffer and for one whose source is already gone.
    SourceWeak owner;
    {
        Guard lock(owners.mutex);
        const auto found = owners.owners.find(buffer);
        if (found != owners.owners.end())
            owner = found->second;
    }
    return owner.lock();
}

void CInternalStreamSource::Impl::takeBack(const QXGenTL::ITLFrameBuffer* buffer)
{
    // Fetched before the pool lock, since currentStream takes m_channelMutex and
    // destroyStreamChannel takes the two in the order channel, pool. Asking for it under the pool
    // lock could deadlock.
    const Memory::TSharedPtr<CTLStreamWrap> stream = currentStream();
    // Held through queueBuffer, so once closeRun has returned, no buffer of the closed run can
    // enter the stream from here.
    Guard lock(m_poolMutex);
    const auto found = m_poolIndex.find(buffer);
    if (!stream || !m_grabbing.load() || found == m_poolIndex.end())
        return;
    const SlotPtr& slot = found->second;
    // a buffer of a closed run goes with that run; one out is another frame's
    if (slot->m_run == m_run && !slot->m_out)
        stream->queueBuffer(slot->m_buffer);
}

// The stream reference stays in m_stream, so a later start can use the same stream if it still
// lives; only the pool and the flag are reset.
void CInternalStreamSource::Impl::destroyStreamChannel()
{
    Guard lock(m_channelMutex);
    releasePool();
    m_channelFlag = false;
}

}  // namespace GenICam
}  // namespace Vorna
