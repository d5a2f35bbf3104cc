// The stream source structure: its constructor and its operations, each forwarding to the public stream
// source of its body; frame callbacks go through adapters filed by camera key.
#include "GenICam/Src/ObjectAPI/ObjectStreamSource.h"

#include <atomic>
#include <new>

#include <GenICam/System.h>

#include "GenICam/Src/ObjectAPI/ObjectCommon.h"
#include "GenICam/Src/ObjectAPI/ObjectFrame.h"
#include "GenICam/Src/ObjectAPI/StreamSourceCallBack.h"

namespace Vorna {
namespace GenICam {
namespace {

using Detail::failAfterException;
using Detail::kObjectFailure;
using Detail::kObjectSuccess;

constexpr uint32_t kChannelMask = 0xFFFF;  // the public factory takes a 16-bit channel

std::atomic<int> s_liveBodies{0};

int32_t status(bool done)
{
    return done ? kObjectSuccess : kObjectFailure;
}

// The body of thiz for one call, or null after "thiz is invalid." or "pStreamSourceBody is null."
// under function's name.
SStreamSourceBody* bodyFor(GENICAM_StreamSource* thiz, const char* function)
{
    if (thiz == nullptr) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "thiz is invalid.");
        return nullptr;
    }
    auto* const body = static_cast<SStreamSourceBody*>(thiz->priv);
    if (body == nullptr)
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "pStreamSourceBody is null.");
    return body;
}

// The counted-object checks of addRef and release.
SStreamSourceBody* countedBody(GENICAM_StreamSource* thiz, const char* function)
{
    if (thiz == nullptr) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "thiz  is null.");
        return nullptr;
    }
    auto* const body = static_cast<SStreamSourceBody*>(thiz->priv);
    if (body == nullptr)
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "input param is invalid.");
    return body;
}

int32_t addRef(GENICAM_StreamSource* thiz) noexcept
try {
    SStreamSourceBody* const body = countedBody(thiz, __func__);
    if (body == nullptr)
        return kObjectFailure;
    body->count.fetch_add(1);
    return kObjectSuccess;
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

// At zero the key's statistics record is forgotten, not freed, and adapters stay attached. Dropping the
// public stream source may wait for its delivery thread (not from inside a callback): no lock is held.
int32_t release(GENICAM_StreamSource* thiz) noexcept
try {
    SStreamSourceBody* const body = countedBody(thiz, __func__);
    if (body == nullptr)
        return kObjectFailure;
    if (body->count.fetch_sub(1) == 1) {
        Detail::forgetStatisticsRecord(body->cameraKey);
        delete body;
    }
    return kObjectSuccess;
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

int32_t startGrabbing(GENICAM_StreamSource* thiz, uint64_t maxImagesGrabbed, GENICAM_EGrabStrategy strategy) noexcept
try {
    SStreamSourceBody* const body = bodyFor(thiz, __func__);
    return status(body != nullptr &&
                  body->stream->startGrabbing(maxImagesGrabbed, static_cast<IStreamSource::EGrabStrategy>(strategy)));
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

int32_t stopGrabbing(GENICAM_StreamSource* thiz) noexcept
try {
    SStreamSourceBody* const body = bodyFor(thiz, __func__);
    return status(body != nullptr && body->stream->stopGrabbing());
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

int32_t isGrabbing(GENICAM_StreamSource* thiz) noexcept
try {
    SStreamSourceBody* const body = bodyFor(thiz, __func__);
    return status(body != nullptr && body->stream->isGrabbing());
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

// A fetch that times out fails without a line of this layer; the caller's pointer is written only on
// success.
int32_t getFrame(GENICAM_StreamSource* thiz, GENICAM_Frame** ppFrame, uint32_t timeoutMs) noexcept
try {
    if (thiz == nullptr || ppFrame == nullptr) {
        KXLOG_ERROR("input param is invalid.");
        return kObjectFailure;
    }
    const SStreamSourceBody* const body = static_cast<SStreamSourceBody*>(thiz->priv);
    if (body == nullptr) {
        KXLOG_ERROR("pStreamSourceBody is null.");
        return kObjectFailure;
    }
    CFrame frame;
    if (!body->stream->getFrame(frame, timeoutMs))
        return kObjectFailure;
    GENICAM_Frame* const made = Detail::makeFrameStructure(frame, __func__);
    if (made == nullptr)
        return kObjectFailure;
    *ppFrame = made;
    return kObjectSuccess;
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

// Detaches the adapter from the stream source it was attached through, if that still lives.
void detachFromItsSource(const CallBackPtr& adapter)
{
    const IStreamSourcePtr source = adapter->source();
    if (source)
        source->detachGrabbing(Detail::delegateOf(adapter));
}

// Files a new adapter under the body's key and attaches it. The adapter it replaces is detached from its
// own stream source first and let go (it goes once a delivery running in it has ended), so one adapter
// per key receives frames. An attach that raced with another attach or a detach of the key checks that
// its adapter is still filed after the public attach, and detaches it otherwise: nothing stays attached
// that the map no longer names.
int32_t attach(GENICAM_StreamSource* thiz, GENICAM_FrameCallBack proc, GENICAM_FrameCallBackEx procEx, void* user,
               const char* function)
{
    SStreamSourceBody* const body = bodyFor(thiz, function);
    if (body == nullptr)
        return kObjectFailure;
    OBJLOG(::KXlog4cpp::PRIORITY_TRACE, function, "proc:%p procEx:%p pUser:%p", reinterpret_cast<void*>(proc),
           reinterpret_cast<void*>(procEx), user);
    const CallBackPtr adapter(new CStreamSourceCallBack(proc, procEx, user, body->cameraKey, body->stream));
    CallBackPtr earlier = Detail::replaceCallBack(adapter);
    if (earlier) {
        detachFromItsSource(earlier);
        earlier.reset();
    }
    const bool attached = body->stream->attachGrabbing(Detail::delegateOf(adapter));
    if (attached && !Detail::isFiledCallBack(adapter))
        body->stream->detachGrabbing(Detail::delegateOf(adapter));
    // a refused adapter stays filed, as the caller may still detach it
    return status(attached);
}

int32_t attachGrabbing(GENICAM_StreamSource* thiz, GENICAM_FrameCallBack proc) noexcept
try {
    return attach(thiz, proc, nullptr, nullptr, __func__);
} catch (const std::bad_alloc&) {
    KXLOG_ERROR("alloc memory fail.");
    return kObjectFailure;
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

int32_t attachGrabbingEx(GENICAM_StreamSource* thiz, GENICAM_FrameCallBackEx proc, void* pUser) noexcept
try {
    return attach(thiz, nullptr, proc, pUser, __func__);
} catch (const std::bad_alloc&) {
    KXLOG_ERROR("alloc memory fail.");
    return kObjectFailure;
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

// Detaches what was taken out of the map (an empty delegate when nothing was); the adapter goes with
// taken, after a delivery running in it has ended.
int32_t detachTaken(SStreamSourceBody& body, CallBackPtr& taken, const char* function)
{
    const bool detached = body.stream->detachGrabbing(taken ? Detail::delegateOf(taken) : IStreamSource::FrameProc());
    taken.reset();
    if (!detached) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "detachGrabbing fail.");
        return kObjectFailure;
    }
    return kObjectSuccess;
}

int32_t detachGrabbing(GENICAM_StreamSource* thiz, GENICAM_FrameCallBack proc) noexcept
try {
    SStreamSourceBody* const body = bodyFor(thiz, __func__);
    if (body == nullptr)
        return kObjectFailure;
    KXLOG_TRACE("proc:%p", reinterpret_cast<void*>(proc));
    CallBackPtr taken;
    if (!Detail::takePlainCallBack(body->cameraKey, proc, taken)) {
        KXLOG_ERROR("proc is not attached.");
        return kObjectFailure;
    }
    return detachTaken(*body, taken, __func__);
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

int32_t detachGrabbingEx(GENICAM_StreamSource* thiz, GENICAM_FrameCallBackEx proc, void* pUser) noexcept
try {
    SStreamSourceBody* const body = bodyFor(thiz, __func__);
    if (body == nullptr)
        return kObjectFailure;
    KXLOG_TRACE("proc:%p pUser:%p", reinterpret_cast<void*>(proc), pUser);
    CallBackPtr taken;
    if (!Detail::takeCallBackEx(body->cameraKey, proc, pUser, taken)) {
        KXLOG_ERROR("proc is not attached Or pUser is different.");
        return kObjectFailure;
    }
    return detachTaken(*body, taken, __func__);
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

// The setters log the value refused, as the line's %d prints it.
int32_t setBufferCount(GENICAM_StreamSource* thiz, uint32_t bufferCount) noexcept
try {
    SStreamSourceBody* const body = bodyFor(thiz, __func__);
    if (body == nullptr)
        return kObjectFailure;
    if (body->stream->setBufferCount(bufferCount))
        return kObjectSuccess;
    KXLOG_ERROR("set bufferCount(%d) is failed.", static_cast<int>(bufferCount));
    return kObjectFailure;
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

int32_t setInterPacketTimeout(GENICAM_StreamSource* thiz, uint32_t interPacketTimeout) noexcept
try {
    SStreamSourceBody* const body = bodyFor(thiz, __func__);
    if (body == nullptr)
        return kObjectFailure;
    if (body->stream->setInterPacketTimeout(interPacketTimeout))
        return kObjectSuccess;
    KXLOG_ERROR("set InterPacketTimeout(%d) is failed.", static_cast<int>(interPacketTimeout));
    return kObjectFailure;
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

int32_t setSingleResendMaxPacketNum(GENICAM_StreamSource* thiz, uint32_t maxPacketNum) noexcept
try {
    SStreamSourceBody* const body = bodyFor(thiz, __func__);
    if (body == nullptr)
        return kObjectFailure;
    if (body->stream->setSingleResendMaxPacketNum(maxPacketNum))
        return kObjectSuccess;
    KXLOG_ERROR("set SingleResendMaximumPacketNum(%d) is failed.", static_cast<int>(maxPacketNum));
    return kObjectFailure;
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

int32_t setMaxLostPacketNum(GENICAM_StreamSource* thiz, uint32_t maxLostPacketNum) noexcept
try {
    SStreamSourceBody* const body = bodyFor(thiz, __func__);
    if (body == nullptr)
        return kObjectFailure;
    if (body->stream->setMaxLostPacketNum(maxLostPacketNum))
        return kObjectSuccess;
    KXLOG_ERROR("set MaximumLostPacketNum(%d) is failed.", static_cast<int>(maxLostPacketNum));
    return kObjectFailure;
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

// The same record of the key on every call, rewritten by each; callers of one camera share it.
int32_t getStatisticsInfo(GENICAM_StreamSource* thiz, GENICAM_StreamStatisticsInfo** ppStreamStatsInfo) noexcept
try {
    if (thiz == nullptr) {
        KXLOG_ERROR("thiz is invalid.");
        return kObjectFailure;
    }
    if (ppStreamStatsInfo == nullptr) {
        KXLOG_ERROR("pStreamStatsInfo is null.");
        return kObjectFailure;
    }
    SStreamSourceBody* const body = bodyFor(thiz, __func__);
    if (body == nullptr)
        return kObjectFailure;
    GENICAM_StreamStatisticsInfo* const record = Detail::statisticsRecordOf(body->cameraKey);
    if (record == nullptr) {
        KXLOG_ERROR("alloc memory fail.");
        return kObjectFailure;
    }
    QXGenTL::StreamStatisticsInfo info{};
    if (!body->stream->getStatisticsInfo(info)) {
        KXLOG_ERROR("getStatisticsInfo is failed.");
        return kObjectFailure;
    }
    Detail::fillStatisticsRecord(*record, info);
    *ppStreamStatsInfo = record;
    return kObjectSuccess;
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

int32_t resetStatisticsInfo(GENICAM_StreamSource* thiz) noexcept
try {
    SStreamSourceBody* const body = bodyFor(thiz, __func__);
    if (body == nullptr)
        return kObjectFailure;
    if (body->stream->resetStatisticsInfo())
        return kObjectSuccess;
    KXLOG_ERROR("resetStatisticsInfo is failed.");
    return kObjectFailure;
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

}  // namespace

SStreamSourceBody::SStreamSourceBody(const IStreamSourcePtr& made, const std::string& key)
    : stream(made)
    , cameraKey(key)
{
    structure.priv = this;
    structure.addRef = addRef;
    structure.release = release;
    structure.startGrabbing = startGrabbing;
    structure.stopGrabbing = stopGrabbing;
    structure.isGrabbing = isGrabbing;
    structure.getFrame = getFrame;
    structure.attachGrabbing = attachGrabbing;
    structure.detachGrabbing = detachGrabbing;
    structure.setBufferCount = setBufferCount;
    structure.attachGrabbingEx = attachGrabbingEx;
    structure.detachGrabbingEx = detachGrabbingEx;
    structure.setInterPacketTimeout = setInterPacketTimeout;
    structure.setSingleResendMaxPacketNum = setSingleResendMaxPacketNum;
    structure.setMaxLostPacketNum = setMaxLostPacketNum;
    structure.getStatisticsInfo = getStatisticsInfo;
    structure.resetStatisticsInfo = resetStatisticsInfo;
    s_liveBodies.fetch_add(1);
}

SStreamSourceBody::~SStreamSourceBody()
{
    s_liveBodies.fetch_sub(1);
}

int SStreamSourceBody::liveCount()
{
    return s_liveBodies.load();
}

namespace Detail {

int32_t createStreamSourceStructure(const GENICAM_StreamSourceInfo* info, GENICAM_StreamSource** output,
                                    const char* function) noexcept
try {
    ICameraPtr camera;
    if (lookUpConstructorCamera(function, output != nullptr, info, info == nullptr ? nullptr : info->pCamera, camera) !=
        kObjectSuccess)
        return kObjectFailure;
    const char* const key = camera->getKey();
    if (key == nullptr) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "getCameraPtr fail.");
        return kObjectFailure;
    }
    const IStreamSourcePtr stream =
        CSystem::getInstance().createStreamSource(camera, static_cast<uint16_t>(info->channelId & kChannelMask));
    if (!stream) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "Create stream object fail.");
        return kObjectFailure;
    }
    auto* const body = new (std::nothrow) SStreamSourceBody(stream, key);
    if (body == nullptr) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "alloc memory fail.");
        return kObjectFailure;
    }
    body->count.store(1);
    *output = &body->structure;
    return kObjectSuccess;
} catch (...) {
    return failAfterException(function, kObjectFailure);
}

}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna
