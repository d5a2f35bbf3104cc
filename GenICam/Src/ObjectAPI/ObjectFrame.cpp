// The operations of a frame structure: each answers from the frame of its body.
#include "GenICam/Src/ObjectAPI/ObjectFrame.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <Infra/String.h>
#include <Infra/Vector.h>

#include "GenICam/Src/ObjectAPI/ObjectCommon.h"

namespace Vorna {
namespace GenICam {
namespace {

using Detail::failAfterException;
using Detail::kObjectFailure;
using Detail::kObjectSuccess;

// The failure answer for the pixel format, where the other value getters answer 0.
constexpr uint32_t kNoPixelFormat = 0xFFFFFFFF;

// Raised by the constructor and lowered by the destructor of SFrameBody; atomic because frames may
// be made and released on different threads.
std::atomic<int> s_liveBodies{0};

// The body of thiz for one call, or null after "thiz is null." or "pFrameBody is null." under function.
SFrameBody* bodyFor(GENICAM_Frame* thiz, const char* function)
{
    if (thiz == nullptr) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "thiz is null.");
        return nullptr;
    }
    auto* const body = static_cast<SFrameBody*>(thiz->priv);
    if (body == nullptr)
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "pFrameBody is null.");
    return body;
}

// The counted-object checks of addRef and release.
SFrameBody* countedBody(GENICAM_Frame* thiz, const char* function)
{
    if (thiz == nullptr) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "thiz  is null.");
        return nullptr;
    }
    auto* const body = static_cast<SFrameBody*>(thiz->priv);
    if (body == nullptr)
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "input param is invalid.");
    return body;
}

int32_t addRef(GENICAM_Frame* thiz) noexcept
try {
    SFrameBody* const body = countedBody(thiz, __func__);
    if (body == nullptr)
        return kObjectFailure;
    // Valid only while the caller already holds a reference, as nothing here can revive a body
    // that is being deleted.
    body->count.fetch_add(1);
    return kObjectSuccess;
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

// Decrement and test in one step: of two threads dropping the last two references one sees zero.
int32_t release(GENICAM_Frame* thiz) noexcept
try {
    SFrameBody* const body = countedBody(thiz, __func__);
    if (body == nullptr)
        return kObjectFailure;
    // fetch_sub returns the old count, so 1 means this was the last reference. The structure is a
    // member of the body, so thiz itself is gone after the delete.
    if (body->count.fetch_sub(1) == 1)
        delete body;  // the frame's share goes: the last one queues the buffer back to its stream
    return kObjectSuccess;
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

// Gives a second structure with its own body and a count of 1, which the caller must release
// separately; the count of thiz does not change.
GENICAM_Frame* clone(GENICAM_Frame* thiz) noexcept
try {
    const SFrameBody* const body = bodyFor(thiz, __func__);
    return body == nullptr ? nullptr : Detail::makeFrameStructure(body->frame.clone(), __func__);
} catch (...) {
    return failAfterException<GENICAM_Frame*>(__func__, nullptr);
}

// Resets the frame inside the body but leaves the structure and its count alone, so the caller
// still has to release it.
void reset(GENICAM_Frame* thiz) noexcept
try {
    SFrameBody* const body = bodyFor(thiz, __func__);
    if (body != nullptr)
        body->frame.reset();
} catch (...) {
    // There is no return value to carry a failure, so the exception is reported and dropped.
    Detail::reportCurrentException(__func__);
}

// Answers with the interface's success and failure codes, not with a truth value, so callers have
// to compare against the success code.
int32_t valid(GENICAM_Frame* thiz) noexcept
try {
    const SFrameBody* const body = bodyFor(thiz, __func__);
    return body != nullptr && body->frame.valid() ? kObjectSuccess : kObjectFailure;
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

// Hands on the frame's own pointer without copying the image; null stands for a missing structure
// or body and for an exception.
const void* getImage(GENICAM_Frame* thiz) noexcept
try {
    const SFrameBody* const body = bodyFor(thiz, __func__);
    return body == nullptr ? nullptr : body->frame.getImage();
} catch (...) {
    return failAfterException<const void*>(__func__, nullptr);
}

// The getters of a value: the frame's answer, or failure for a missing structure or body.
template <class R, R (CFrame::*getter)() const>
R value(GENICAM_Frame* thiz, const char* function, R failure = 0) noexcept
{
    // The getter is a template argument, so each wrapper below differs only in the member it
    // names. Failure also covers an exception, and with the default of 0 a caller cannot tell a
    // failed call from a frame that really answers 0.
    try {
        const SFrameBody* const body = bodyFor(thiz, function);
        return body == nullptr ? failure : (body->frame.*getter)();
    } catch (...) {
        return failAfterException(function, failure);
    }
}

uint32_t getFrameStatus(GENICAM_Frame* thiz) noexcept
{
    return value<uint32_t, &CFrame::getFrameStatus>(thiz, __func__);
}

uint32_t getImageWidth(GENICAM_Frame* thiz) noexcept
{
    return value<uint32_t, &CFrame::getImageWidth>(thiz, __func__);
}

uint32_t getImageHeight(GENICAM_Frame* thiz) noexcept
{
    return value<uint32_t, &CFrame::getImageHeight>(thiz, __func__);
}

uint32_t getImageSize(GENICAM_Frame* thiz) noexcept
{
    return value<uint32_t, &CFrame::getImageSize>(thiz, __func__);
}

// The one value getter that passes its own failure answer in place of the default 0.
uint32_t getImagePixelFormat(GENICAM_Frame* thiz) noexcept
{
    return value<uint32_t, &CFrame::getImagePixelFormat>(thiz, __func__, kNoPixelFormat);
}

uint64_t getImageTimeStamp(GENICAM_Frame* thiz) noexcept
{
    return value<uint64_t, &CFrame::getImageTimeStamp>(thiz, __func__);
}

uint64_t getBlockId(GENICAM_Frame* thiz) noexcept
{
    return value<uint64_t, &CFrame::getBlockId>(thiz, __func__);
}

uint32_t getChunkCount(GENICAM_Frame* thiz) noexcept
{
    return value<uint32_t, &CFrame::getChunkCount>(thiz, __func__);
}

uint32_t getImagePaddingX(GENICAM_Frame* thiz) noexcept
{
    return value<uint32_t, &CFrame::getImagePadddingX>(thiz, __func__);
}

uint32_t getImagePaddingY(GENICAM_Frame* thiz) noexcept
{
    return value<uint32_t, &CFrame::getImagePadddingY>(thiz, __func__);
}

int32_t getPayLoadTypes(GENICAM_Frame* thiz, GENICAM_EPayloadType* pPayloadTypes, uint32_t* pPayloadTypeCnt) noexcept
try {
    // pPayloadTypeCnt goes both ways: on entry the room in pPayloadTypes, on success the number of
    // types written. On failure neither output is changed.
    if (thiz == nullptr || pPayloadTypes == nullptr || pPayloadTypeCnt == nullptr) {
        KXLOG_ERROR("thiz is null.");
        return kObjectFailure;
    }
    const SFrameBody* const body = bodyFor(thiz, __func__);
    if (body == nullptr)
        return kObjectFailure;
    Infra::TVector<CFrame::EPayloadType> types;
    if (!body->frame.getPayLoadTypes(types)) {
        KXLOG_ERROR("getPayLoadTypes fail.");
        return kObjectFailure;
    }
    // With room for 2 and 5 types in the frame, 2 are copied and 2 is reported; the caller does
    // not learn that there were more.
    const uint32_t copied = static_cast<uint32_t>(std::min<size_t>(types.size(), *pPayloadTypeCnt));
    for (uint32_t i = 0; i < copied; ++i)
        pPayloadTypes[i] = static_cast<GENICAM_EPayloadType>(types[i]);
    *pPayloadTypeCnt = copied;
    return kObjectSuccess;
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

// A row takes at most its 256 characters and nothing more: no terminating zero, nothing cleared after a
// shorter text, as callers of this interface rely on zeroed rows.
int32_t getChunkDataByIndex(GENICAM_Frame* thiz, uint32_t index, uint32_t* pChunkID,
                            char (*pParamNames)[GENICAM_TEXT_SIZE], uint32_t* pParamCnt) noexcept
try {
    if (thiz == nullptr || pChunkID == nullptr || pParamNames == nullptr || pParamCnt == nullptr) {
        KXLOG_ERROR("input param is null.");
        return kObjectFailure;
    }
    const SFrameBody* const body = bodyFor(thiz, __func__);
    if (body == nullptr)
        return kObjectFailure;
    // The frame answers into locals, so a failed query leaves the caller's chunk id, rows and
    // count as they were.
    uint32_t chunkId = 0;
    Infra::TVector<Infra::CString> texts;
    if (!body->frame.getChunkDataByIndex(index, chunkId, texts)) {
        KXLOG_ERROR("getChunkDataByIndex fail.");
        return kObjectFailure;
    }
    *pChunkID = chunkId;
    // pParamCnt is the number of rows offered on entry and the number used on return; further
    // texts are dropped.
    const uint32_t rows = static_cast<uint32_t>(std::min<size_t>(texts.size(), *pParamCnt));
    for (uint32_t i = 0; i < rows; ++i) {
        const char* const text = texts[i].c_str();
        // A text of 5 characters writes 5 bytes and one of 300 writes 256. strnlen stops at the
        // row size, so the copy cannot run into the next row.
        std::memcpy(pParamNames[i], text, strnlen(text, GENICAM_TEXT_SIZE));
    }
    *pParamCnt = rows;
    return kObjectSuccess;
} catch (...) {
    return failAfterException(__func__, kObjectFailure);
}

}  // namespace

// Ties the C structure to the body that contains it: priv points back at this object, so a body
// must stay at its address. The reference count is not set here; makeFrameStructure does that.
SFrameBody::SFrameBody(const CFrame& shared)
    : frame(shared)
{
    structure.priv = this;
    structure.addRef = addRef;
    structure.release = release;
    structure.clone = clone;
    structure.reset = reset;
    structure.valid = valid;
    structure.getImage = getImage;
    structure.getFrameStatus = getFrameStatus;
    structure.getImageWidth = getImageWidth;
    structure.getImageHeight = getImageHeight;
    structure.getImageSize = getImageSize;
    structure.getImagePixelFormat = getImagePixelFormat;
    structure.getImageTimeStamp = getImageTimeStamp;
    structure.getBlockId = getBlockId;
    structure.getPayLoadTypes = getPayLoadTypes;
    structure.getChunkCount = getChunkCount;
    structure.getChunkDataByIndex = getChunkDataByIndex;
    structure.getImagePaddingX = getImagePaddingX;
    structure.getImagePaddingY = getImagePaddingY;
    // Last in the constructor, so a body whose construction throws is not counted; its destructor
    // would not run to take it off again.
    s_liveBodies.fetch_add(1);
}

SFrameBody::~SFrameBody()
{
    s_liveBodies.fetch_sub(1);
}

// A momentary value: other threads may create or release bodies while the caller looks at it.
int SFrameBody::liveCount()
{
    return s_liveBodies.load();
}

namespace Detail {

GENICAM_Frame* makeFrameStructure(const CFrame& frame, const char* function) noexcept
try {
    // nothrow covers the allocation alone; an exception from copying the frame reaches the catch
    // below, and the language frees the memory.
    auto* const body = new (std::nothrow) SFrameBody(frame);
    if (body == nullptr) {
        OBJLOG(::KXlog4cpp::PRIORITY_ERROR, function, "alloc memory fail.");
        return nullptr;
    }
    // The first reference, owned by the caller, set before the structure's address leaves this
    // function.
    body->count.store(1);
    return &body->structure;
} catch (...) {
    return failAfterException<GENICAM_Frame*>(function, nullptr);
}

}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna
