// Frame fetch, chunk values, the release of buffers by frames, frame callbacks, statistics and the trigger
// counter report of CInternalStreamSource::Impl.
#include <algorithm>
#include <exception>
#include <vector>

#include "GenApi/Interfaces.h"
#include "GenApi/NodeMapRef.h"
#include "GenICam/Src/Interface/FrameDesc.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/InternalParameterNode.h"
#include "GenICam/Src/RecordError.h"
#include "GenICam/Src/StreamSourceImpl.h"
#include "GenICam/Src/TLStreamWrap.h"
#include "GenICam/Src/TransportLayer.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace {

constexpr int kProcFail = 0x10000000;
constexpr int kCameraOffline = 0x10000002;
constexpr int kNotOpened = 0x10000006;
constexpr int kNotGrabbing = 0x1000000A;
constexpr int kAlreadyAttached = 0x1000000C;
constexpr int kNotAttached = 0x1000000D;
constexpr int kTypeGige = 0;
constexpr int kTypeUsb3 = 1;
constexpr uint32_t kChunkKind = 4;
constexpr uint32_t kChunkTrailerBytes = 8;    // chunk id and length after each chunk's data
constexpr uint32_t kDeliveryTimeoutMs = 500;  // a stop or detach is noticed within this
constexpr unsigned int kIdleWaitMs = 1;

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;
using RecursiveGuard = Infra::Detail::TScopedLock<Infra::CRecursiveMutex>;

bool traceEnabled()
{
    return KXlog4cpp::CKxLog::Logger_dadad().isLevelEnabled(KXlog4cpp::PRIORITY_TRACE);
}

// One frame callback with a user pointer, listed process-wide so that a pair is attached once.
class CStreamSourceCallBack
{
public:
    CStreamSourceCallBack(const CInternalStreamSource::FrameProcEx& function, void* user, const void* source)
        : m_function(function)
        , m_user(user)
        , m_source(source)
    {}
    void onCallBack(const CFrame& frame) { m_function(frame, m_user); }
    bool matches(const CInternalStreamSource::FrameProcEx& function, const void* user) const
    {
        return m_function == function && m_user == user;
    }
    const void* source() const { return m_source; }

private:
    const CInternalStreamSource::FrameProcEx m_function;
    void* const m_user;
    const void* const m_source;  // the stream source it was attached through, for identity only
};

using CallBackRecord = Memory::TSharedPtr<CStreamSourceCallBack>;

Infra::CMutex gs_mutexCStreamSourceCallBackList;
std::vector<CallBackRecord> g_CStreamSourceCallBackList;  // guarded by gs_mutexCStreamSourceCallBackList

CInternalStreamSource::FrameProc delegateOf(const CallBackRecord& record)
{
    return CInternalStreamSource::FrameProc(&CStreamSourceCallBack::onCallBack, record);
}

// The span from the lowest kind-4 chunk's data to the end of the highest one's trailer, all inside what the
// transport parsed; empty (null) without such a chunk.
struct SChunkSpan
{
    const uint8_t* begin = nullptr;
    const uint8_t* end = nullptr;
};

}  // namespace

void CInternalStreamSource::Impl::CBufferSlot::onRelease(unsigned char* /*data*/)
{
    Memory::TSharedPtr<Impl> owner = m_owner;
    m_owner.reset();
    if (owner)
        owner->releaseBuffer(*this);
    // owner goes last: it may be the source's last reference
}

void CInternalStreamSource::Impl::logFetchFailure(const char* text)
{
    uint16_t budget = m_errorBudget.load();
    while (budget > 0 && !m_errorBudget.compare_exchange_weak(budget, static_cast<uint16_t>(budget - 1))) {
    }
    if (budget > 0)
        KXLOG_ERROR("%s", text);
    else
        KXLOG_TRACE("%s", text);
}

void CInternalStreamSource::Impl::recordFetchFailure(int code, const char* text)
{
    Detail::recordError(code, text);
    logFetchFailure(text);
}

bool CInternalStreamSource::Impl::fetchAllowed(const Memory::TSharedPtr<CInternalCamera>& camera,
                                               Memory::TSharedPtr<CTLStreamWrap>& stream)
{
    if (!camera) {
        logFetchFailure("cameralSptr is NULL");
        return false;
    }
    if (!camera->isConnected(true)) {
        recordFetchFailure(kNotOpened, "the camera has not been opened");
        return false;
    }
    if (!m_grabbing.load()) {
        recordFetchFailure(kNotGrabbing, "the camera is not grabbing");
        return false;
    }
    stream = currentStream();
    if (!stream) {
        recordFetchFailure(kCameraOffline, "camera offline");
        return false;
    }
    return true;
}

bool CInternalStreamSource::Impl::takeFrameTicket(uint64_t& ticket, bool& stop)
{
    Guard lock(m_fetchMutex);
    ticket = 0;
    stop = false;
    SFetchCount& count = m_fetchCount;
    if (count.maxImages == 0)
        return true;
    if (count.fetched >= count.maxImages) {
        stop = true;
        return false;
    }
    // the last frames are promised to fetches under way; the camera runs on until they have them
    if (count.fetched + count.pending >= count.maxImages)
        return false;
    ++count.pending;
    ticket = count.run;
    return true;
}

void CInternalStreamSource::Impl::useFrameTicket(uint64_t ticket)
{
    Guard lock(m_fetchMutex);
    if (ticket == 0 || ticket != m_fetchCount.run)
        return;  // no maximum, or a run since restarted
    --m_fetchCount.pending;
    ++m_fetchCount.fetched;
}

void CInternalStreamSource::Impl::returnFrameTicket(uint64_t ticket)
{
    Guard lock(m_fetchMutex);
    if (ticket != 0 && ticket == m_fetchCount.run)
        --m_fetchCount.pending;
}

bool CInternalStreamSource::Impl::getFrame(CFrame& frame, uint32_t timeoutMs)
{
    const Memory::TSharedPtr<CInternalCamera> camera = m_camera.lock();
    Memory::TSharedPtr<CTLStreamWrap> stream;
    if (!fetchAllowed(camera, stream))
        return false;
    uint64_t ticket = 0;
    bool reached = false;
    if (!takeFrameTicket(ticket, reached)) {
        if (reached && !CInternalParameterNode(camera, Infra::CString("AcquisitionStop")).execute())
            KXLOG_ERROR("stop acquisition failed. maybe device offline ");
        return false;
    }
    const unsigned long startUs = Infra::CTime::getCurrentMicroSecond();
    Component::TComPtr<QXGenTL::ITLFrameBuffer> buffer;
    const SlotPtr slot = nextOwnBuffer(*stream, timeoutMs, buffer);
    if (!slot) {
        returnFrameTicket(ticket);
        return false;
    }
    if (traceEnabled())
        traceFetch(*buffer, startUs);
    unsigned char* data = nullptr;
    buffer->getImage(data);
    if (data == nullptr) {
        KXLOG_ERROR("dataPtr is NULL");
        releaseBuffer(*slot);
        returnFrameTicket(ticket);
        return false;
    }
    uint32_t size = 0;
    buffer->getImageSize(size);
    slot->m_owner = sharedFromThis();
    const CFrame made(Memory::CBlock(data, size, sizeof(FrameDesc),
                                     Memory::CBlock::ReleaseFunction(&CBufferSlot::onRelease, slot),
                                     Memory::CBlock::ReleaseFunction(&unInitExtraData)));
    FrameDesc* desc = constructFrameDesc(made.extraData(), made.extraSize());
    if (desc == nullptr) {
        KXLOG_ERROR("desc is NULL");
        returnFrameTicket(ticket);
        return false;
    }
    fillDescription(*desc, buffer, size);
    fillChunkValues(*desc, *buffer, camera);
    frame = made;
    useFrameTicket(ticket);
    return true;
}

CInternalStreamSource::Impl::SlotPtr
CInternalStreamSource::Impl::nextOwnBuffer(CTLStreamWrap& stream, uint32_t timeoutMs,
                                           Component::TComPtr<QXGenTL::ITLFrameBuffer>& buffer)
{
    const unsigned long deadlineMs = Infra::CTime::getCurrentMilliSecond() + timeoutMs;
    // each pass takes a frame from the stream, so a camera that sends only others' buffers still ends
    // the wait at the deadline
    for (;;) {
        const unsigned long nowMs = Infra::CTime::getCurrentMilliSecond();
        const uint32_t leftMs = nowMs < deadlineMs ? static_cast<uint32_t>(deadlineMs - nowMs) : 0;
        buffer.reset();
        if (!stream.getNextBuffer(buffer, leftMs) || !buffer)
            return SlotPtr();
        bool foreign = false;
        const SlotPtr slot = claimSlot(buffer, foreign);
        if (slot)
            return slot;
        if (!foreign)
            return SlotPtr();  // a buffer of a run that closed meanwhile: its memory may be gone
        // another source's on this channel: back to the stream for it
        if (const Memory::TSharedPtr<Impl> owner = ownerOf(buffer.get()))
            owner->takeBack(buffer.get());
        if (leftMs == 0)
            return SlotPtr();
    }
}

CInternalStreamSource::Impl::SlotPtr
CInternalStreamSource::Impl::claimSlot(const Component::TComPtr<QXGenTL::ITLFrameBuffer>& buffer, bool& foreign)
{
    Guard lock(m_poolMutex);
    const auto found = m_poolIndex.find(buffer.get());
    foreign = found == m_poolIndex.end();
    if (foreign || found->second->m_run != m_run)
        return SlotPtr();
    found->second->m_out = true;
    return found->second;
}

void CInternalStreamSource::Impl::traceFetch(QXGenTL::ITLFrameBuffer& buffer, unsigned long startUs) const
{
    unsigned long blockId = 0;
    unsigned int width = 0;
    unsigned int height = 0;
    unsigned int size = 0;
    unsigned int format = 0;
    unsigned int recvTime = 0;
    buffer.getBlockId(&blockId);
    buffer.getImageWidth(width);
    buffer.getImageHeight(height);
    buffer.getImageSize(size);
    buffer.getImageFormat(format);
    buffer.getRecvFrameTime(recvTime);
    const unsigned long nowUs = Infra::CTime::getCurrentMicroSecond();
    KXLOG_TRACE("GetFrame BlockID=[%lu], width=[%u], height=[%u], imageSize=[%u], pixelFormat=[%u], "
                "Elapsed-time=[%lu]us, recvFrameTime[%u]us, SerialNumber=[%s]",
                blockId, width, height, size, format, nowUs >= startUs ? nowUs - startUs : 0, recvTime,
                m_serialNumber.c_str());
}

void CInternalStreamSource::Impl::fillDescription(FrameDesc& desc,
                                                  const Component::TComPtr<QXGenTL::ITLFrameBuffer>& buffer,
                                                  uint32_t size)
{
    desc.tlFrameBufferPtr = buffer;
    desc.cameralSptr = m_camera;
    buffer->getImageFormat(desc.pixelFormat);
    desc.width = m_width.load();
    desc.height = m_height.load();
    desc.imageSize = size;
    buffer->getPaddingX(desc.paddingX);
    buffer->getPaddingY(desc.paddingY);
    buffer->getRecvFrameTime(desc.recvFrameTime);
}

void CInternalStreamSource::Impl::fillChunkValues(FrameDesc& desc, QXGenTL::ITLFrameBuffer& buffer,
                                                  const Memory::TSharedPtr<CInternalCamera>& camera)
{
    desc.chunkValues.clear();
    unsigned int count = 0;
    buffer.getChunDataCount(count);
    if (count == 0)
        return;
    std::vector<QXGenTL::SChunkDataInfo> chunks;
    SChunkSpan span;
    for (unsigned int i = 0; i < count; ++i) {
        QXGenTL::SChunkDataInfo chunk{};
        if (!buffer.getChunkDataByIndex(i, chunk) || chunk.kind != kChunkKind || chunk.data == nullptr)
            continue;
        chunks.push_back(chunk);
        const uint8_t* end = chunk.data + chunk.length + kChunkTrailerBytes;
        span.begin = span.begin == nullptr ? chunk.data : std::min<const uint8_t*>(span.begin, chunk.data);
        span.end = std::max(span.end, end);
    }
    if (chunks.empty())
        return;
    CInternalCamera::Impl& impl = *camera->getImpl();
    const Memory::TSharedPtr<CTransportLayer> port = impl.getPort();
    // the port's chunk nodes are raw pointers into the node map: this reference keeps them, and goes
    // after the lock
    Memory::TSharedPtr<GenApi::CNodeMapRef> nodeMap;
    // the chunk adapter reads this frame's chunks until the values are read; a reconnect empties the
    // port and lets go of the map under this lock, so the port's nodes are those of nodeMap
    RecursiveGuard lock(impl.getChunkMutex());
    nodeMap = impl.getNodeMap();
    impl.attachExtendBuffer(CInternalCamera::Impl::chunkData, span.begin,
                            static_cast<unsigned long>(span.end - span.begin));
    for (const QXGenTL::SChunkDataInfo& chunk : chunks) {
        Infra::TVector<Infra::CString>& texts = desc.chunkValues[chunk.chunkId];
        GenApi::node_vector nodes;
        if (!nodeMap || !port || !port->getRefNodesByChunkID(chunk.chunkId, nodes) || nodes.empty()) {
            KXLOG_ERROR("get chunk node failed. chunk id[%u]", chunk.chunkId);
            continue;
        }
        for (GenApi::INode* node : nodes) {
            const Infra::CString name(node->GetName().c_str());
            CInternalParameterNode feature(camera, name);
            Infra::CString value;
            if (feature.getValueAsString(value))
                texts.push_back(name + " Value:" + value);
        }
    }
}

void CInternalStreamSource::Impl::releaseBuffer(CBufferSlot& slot)
{
    const bool grabbing = m_grabbing.load();
    if (!grabbing)
        KXLOG_DETAIL("the stream has already stopped grabbing");
    const Memory::TSharedPtr<CTLStreamWrap> stream = currentStream();
    Guard lock(m_poolMutex);
    slot.m_out = false;
    if (slot.m_retired) {
        // its run closed while this frame held it: nothing fills it any more
        slot.m_buffer->freeDataMem();
        return;
    }
    if (!grabbing || slot.m_run != m_run)
        return;  // the closing run frees it
    if (!stream) {
        KXLOG_ERROR("TL Stream is no longer exists");
        return;
    }
    stream->queueBuffer(slot.m_buffer);
}

void CInternalStreamSource::Impl::deliveryBody(Infra::CThreadLite& thread)
{
    KXLOG_DETAIL("create get frame asyn thread begin.");
    // empty when the source is already ending: its end waits for this body
    const Memory::TWeakPtr<Impl> weak(sharedFromThis());
    for (Memory::TSharedPtr<Impl> source = weak.lock(); source; source = weak.lock()) {
        const EPass pass = source->deliveryPass(thread);
        if (pass == EPass::kEnd)
            break;
        Infra::CSemaphore& wake = source->m_wake;
        // may be the source's last reference: the source, and thread with it, can end here
        source.reset();
        // Idle without holding the source, which may go meanwhile: its end posts the wake and waits for
        // this body before its members go. Gone already (here, or on another thread), it is not waited on.
        if (pass == EPass::kIdle && !weak.expired())
            wake.pend();
    }
    KXLOG_DETAIL("frame asyn thread has been destroyed.");
}

CInternalStreamSource::Impl::EPass CInternalStreamSource::Impl::deliveryPass(Infra::CThreadLite& thread)
{
    if (!thread.looping())
        return EPass::kEnd;
    bool deliver = false;
    {
        Guard callbacks(m_callbackMutex);
        Guard active(m_deliveryMutex);
        if (!m_deliveryWanted) {
            // stopped and not started again: this body ends, and the next start starts another
            m_bodyLooping = false;
            thread.cancelThread();
            m_deliveryEnded.post();
            return EPass::kEnd;
        }
        deliver = m_callbacksAttached && m_deliveryActive;
    }
    // until a start, a stop, or a callback attached or detached changes what it is to do
    if (!deliver)
        return EPass::kIdle;
    // a body ended by an exception would leave a stop waiting for it, and no start would start another
    try {
        CFrame frame;
        if (getFrame(frame, kDeliveryTimeoutMs) && frame.valid())
            m_frameSignal(frame);
        else
            Infra::CThread::sleep(kIdleWaitMs);
    } catch (const std::exception& e) {
        KXLOG_ERROR("exception:[%s]", e.what());
        Infra::CThread::sleep(kIdleWaitMs);
    }
    return EPass::kDelivered;
}

void CInternalStreamSource::Impl::updateCallbacksAttached()
{
    {
        Guard lock(m_callbackMutex);
        m_callbacksAttached = m_frameSignal.attachedCount() > 0;
    }
    m_wake.post();
}

bool CInternalStreamSource::Impl::attachGrabbing(const FrameProc& proc)
{
    if (m_frameSignal.isAttached(proc)) {
        KXLOG_ERROR("the function has been attached");
        Detail::recordError(kAlreadyAttached, "the function has been attached");
        return false;
    }
    const int result = m_frameSignal.attach(proc);
    if (result < 0) {
        KXLOG_ERROR("proc register fail!");
        Detail::recordError(kProcFail, "proc register fail!");
        return false;
    }
    updateCallbacksAttached();
    KXLOG_DETAIL("attachGrabbing successfully!");
    return true;
}

bool CInternalStreamSource::Impl::detachGrabbing(const FrameProc& proc)
{
    if (proc.valid() && !m_frameSignal.isAttached(proc)) {
        KXLOG_ERROR("the function has not been attached");
        Detail::recordError(kNotAttached, "the function has not been attached");
        return false;
    }
    // waits for a call of it running on the delivery thread, unless called from there
    if (m_frameSignal.detach(proc, true) < 0) {
        KXLOG_ERROR("detach proc fail");
        Detail::recordError(kProcFail, "detach proc fail");
        return false;
    }
    updateCallbacksAttached();
    KXLOG_DETAIL("detachGrabbing successfully!");
    return true;
}

bool CInternalStreamSource::Impl::attachGrabbingEx(const FrameProcEx& proc, void* user)
{
    CallBackRecord record;
    {
        Guard lock(gs_mutexCStreamSourceCallBackList);
        for (const CallBackRecord& listed : g_CStreamSourceCallBackList) {
            if (listed->matches(proc, user)) {
                lock.unlock();
                KXLOG_ERROR("the proc has already been attached.");
                return false;
            }
        }
        record = CallBackRecord(new CStreamSourceCallBack(proc, user, this));
        // a failed attach leaves it listed: the pair stays refused until detached
        g_CStreamSourceCallBackList.push_back(record);
    }
    return attachGrabbing(delegateOf(record));
}

bool CInternalStreamSource::Impl::detachGrabbingEx(const FrameProcEx& proc, void* user)
{
    CallBackRecord record;
    {
        Guard lock(gs_mutexCStreamSourceCallBackList);
        const auto found = std::find_if(g_CStreamSourceCallBackList.begin(), g_CStreamSourceCallBackList.end(),
                                        [&](const CallBackRecord& listed) { return listed->matches(proc, user); });
        if (found == g_CStreamSourceCallBackList.end()) {
            lock.unlock();
            KXLOG_ERROR("proc is not attached Or pUser is different.");
            return false;
        }
        record = *found;
        g_CStreamSourceCallBackList.erase(found);
    }
    if (!detachGrabbing(delegateOf(record))) {
        KXLOG_ERROR("detachGrabbing fail.");
        // attached through another source, whose signal still calls it: it stays listed for that one
        Guard lock(gs_mutexCStreamSourceCallBackList);
        g_CStreamSourceCallBackList.push_back(record);
        return false;
    }
    return true;  // the record goes with the local, after the signal let go of it
}

void CInternalStreamSource::Impl::forgetCallbackRecords()
{
    std::vector<CallBackRecord> forgotten;  // destroyed after the lock
    Guard lock(gs_mutexCStreamSourceCallBackList);
    auto mine = std::stable_partition(g_CStreamSourceCallBackList.begin(), g_CStreamSourceCallBackList.end(),
                                      [this](const CallBackRecord& listed) { return listed->source() != this; });
    forgotten.assign(mine, g_CStreamSourceCallBackList.end());
    g_CStreamSourceCallBackList.erase(mine, g_CStreamSourceCallBackList.end());
    lock.unlock();
}

bool CInternalStreamSource::Impl::getStatisticsInfo(QXGenTL::StreamStatisticsInfo& info)
{
    const Memory::TSharedPtr<CTLStreamWrap> stream = streamOrOffline(true);
    if (!stream)
        return false;
    const Memory::TSharedPtr<CInternalCamera> camera = lockCamera();
    if (!camera)
        return false;
    info = QXGenTL::StreamStatisticsInfo{};
    info.type = static_cast<uint32_t>(camera->getType());
    return stream->getStatisticsInfo(info);
}

void CInternalStreamSource::Impl::deviceFeaturesShow(const Memory::TSharedPtr<CInternalCamera>& camera, bool atStart)
{
    static const char* const kCounters[] = {"FrameTriggerCount", "FrameTriggerLostCount", "LineTriggerCount",
                                            "LineTriggerLostCount"};
    if (atStart)
        std::fill(std::begin(m_triggerBaselines), std::end(m_triggerBaselines), 0);
    const int type = camera ? camera->getType() : -1;
    if (type == kTypeGige || type == kTypeUsb3) {
        const size_t counters = m_scanType == 1 ? 4 : 2;
        for (size_t i = 0; i < counters; ++i) {
            CInternalParameterNode node(camera, Infra::CString(kCounters[i]));
            int64_t value = 0;
            if (!node.isValid() || !node.getIntValue(value))
                continue;
            if (atStart) {
                m_triggerBaselines[i] = static_cast<uint64_t>(value);
            } else {
                const Infra::CString serial = camera->getSerialNumber();
                KXLOG_DETAIL("%s=[%lu], SerialNumber=[%s]", kCounters[i],
                             static_cast<unsigned long>(static_cast<uint64_t>(value) - m_triggerBaselines[i]),
                             serial.c_str());
            }
        }
    }
    if (type == kTypeGige) {
        CInternalParameterNode delay(camera, Infra::CString("GevSCPD"));
        int64_t value = 0;
        if (delay.isValid() && delay.isReadable() && delay.getIntValue(value))
            KXLOG_DETAIL("GevSCPD=[%u]", static_cast<unsigned>(value));
    }
    if (!atStart)
        std::fill(std::begin(m_triggerBaselines), std::end(m_triggerBaselines), 0);
}

}  // namespace GenICam
}  // namespace Vorna
