/*
 * Answers questions about a frame's image from the FrameDesc kept in the block's extra area. A
 * getter first finds the description, then takes the value from the snapshot if the frame is a
 * clone, and otherwise asks the transport buffer, with the stored value as the fallback for some
 * of them. clone() runs these same getters on the source and freezes their answers in the copy's
 * description. Getters that list chunks or payload types append to the caller's vector without
 * clearing it.
 */
#include <GenICam/Frame.h>

#include <algorithm>

#include "GenICam/Src/Interface/FrameDesc.h"
#include "GenICam/Src/InternalCamera.h"
#include "Log/KxLog.h"

namespace Vorna {
namespace GenICam {
namespace {

// Returned by getImagePixelFormat when there is no description, where the other numeric getters
// return 0.
constexpr uint32_t kNoPixelFormat = 0xFFFFFFFF;

// The frame's description; null (logged) for a frame without one.
const FrameDesc* descOf(const CFrame& frame)
{
    const FrameDesc* desc = frameDescOf(frame.extraData(), frame.extraSize());
    if (desc == nullptr)
        KXLOG_ERROR("desc is NULL");
    return desc;
}

// The description of a frame whose answer needs the transport buffer; null (logged) without one.
const FrameDesc* bufferedDescOf(const CFrame& frame)
{
    // The buffer test applies to clones as well: a clone copies its source's buffer pointer, so it
    // passes here exactly when its source did, and its getters then read the snapshot rather than
    // the buffer.
    const FrameDesc* desc = descOf(frame);
    if (desc != nullptr && !desc->tlFrameBufferPtr) {
        KXLOG_ERROR("tlFrameBufferPtr is NULL");
        return nullptr;
    }
    return desc;
}

// A size-like value: the stored one unless the buffer writes another; its result is not consulted.
template <class Getter>
uint32_t replacedOrStored(const FrameDesc& desc, uint32_t stored, Getter get)
{
    // With 1000 stored, a buffer that writes 1200 gives 1200, and one that writes nothing leaves
    // 1000.
    uint32_t value = stored;
    if (desc.tlFrameBufferPtr)
        get(*desc.tlFrameBufferPtr, value);
    return value;
}

// A dimension-like value: the stored one without a buffer, 0 when the buffer cannot say.
template <class Getter>
uint32_t replacedOrZero(const FrameDesc& desc, uint32_t stored, Getter get)
{
    // With 640 stored, no buffer gives 640 and a buffer that answers 320 gives 320, but a buffer
    // that reports failure gives 0 and not 640.
    uint32_t value = stored;
    if (desc.tlFrameBufferPtr && !get(*desc.tlFrameBufferPtr, value))
        return 0;
    return value;
}

}  // namespace

CFrame::CFrame() = default;

CFrame::CFrame(const Memory::CBlock& block)
    : Memory::CBlock(block)
{}

CFrame::~CFrame() = default;

void CFrame::reset()
{
    // The base class must be named: an unqualified reset() would call this method again without
    // end. The same holds for valid() below.
    Memory::CBlock::reset();
}

bool CFrame::valid() const
{
    return Memory::CBlock::valid();
}

const void* CFrame::getImage() const
{
    return data();
}

CFrame CFrame::clone() const
{
    // Uses frameDescOf directly, so a frame without a description yields an empty frame and logs
    // nothing here.
    const FrameDesc* source = frameDescOf(extraData(), extraSize());
    if (source == nullptr)
        return CFrame();
    FrameDesc snapshot(*source);
    // A clone of a clone keeps the first snapshot; asking again could only return the same frozen
    // values.
    if (!source->snapshot) {
        // Only the local copy is marked. The getters below read this frame's own description,
        // whose flag is still false, so they still ask the buffer.
        snapshot.snapshot = true;
        // never more than the copy holds
        snapshot.imageSize = std::min(getImageSize(), size());
        snapshot.width = getImageWidth();
        snapshot.height = getImageHeight();
        snapshot.paddingX = getImagePadddingX();
        snapshot.paddingY = getImagePadddingY();
        snapshot.recvFrameTime = getImageRecvFrameTime();
        snapshot.blockId = getBlockId();
        snapshot.timeStamp = getImageTimeStamp();
        snapshot.frameStatus = getFrameStatus();
        // The result of getPayLoadTypes is not needed: without a buffer the list stays empty, and
        // so does the snapshot's.
        Infra::TVector<EPayloadType> types;
        getPayLoadTypes(types);
        snapshot.payloadTypes.assign(types.begin(), types.end());
    }
    // The delegate points at construct, which points at the local snapshot, so both must stay
    // alive until CBlock::clone has filled the new extra area.
    FrameDescConstruct construct(&snapshot);
    return CFrame(Memory::CBlock::clone(FillFunction(&FrameDescConstruct::constructFunc, &construct)));
}

uint32_t CFrame::getImageSize() const
{
    const FrameDesc* desc = descOf(*this);
    if (desc == nullptr)
        return 0;
    if (desc->snapshot)
        return desc->imageSize;
    return replacedOrStored(*desc, desc->imageSize,
                            [](QXGenTL::ITLFrameBuffer& buffer, uint32_t& value) { buffer.getImageSize(value); });
}

uint32_t CFrame::getImageWidth() const
{
    const FrameDesc* desc = descOf(*this);
    if (desc == nullptr)
        return 0;
    if (desc->snapshot)
        return desc->width;
    return replacedOrZero(*desc, desc->width,
                          [](QXGenTL::ITLFrameBuffer& buffer, uint32_t& value) { return buffer.getImageWidth(value); });
}

uint32_t CFrame::getImageHeight() const
{
    const FrameDesc* desc = descOf(*this);
    if (desc == nullptr)
        return 0;
    if (desc->snapshot)
        return desc->height;
    return replacedOrZero(*desc, desc->height, [](QXGenTL::ITLFrameBuffer& buffer, uint32_t& value) {
        return buffer.getImageHeight(value);
    });
}

uint32_t CFrame::getImagePixelFormat() const
{
    // Comes from the stored description alone; the buffer is not asked, so clones need no separate
    // branch.
    const FrameDesc* desc = descOf(*this);
    return desc == nullptr ? kNoPixelFormat : desc->pixelFormat;
}

uint32_t CFrame::getImagePadddingX() const
{
    const FrameDesc* desc = descOf(*this);
    if (desc == nullptr)
        return 0;
    if (desc->snapshot)
        return desc->paddingX;
    return replacedOrStored(*desc, desc->paddingX,
                            [](QXGenTL::ITLFrameBuffer& buffer, uint32_t& value) { buffer.getPaddingX(value); });
}

uint32_t CFrame::getImagePadddingY() const
{
    const FrameDesc* desc = descOf(*this);
    if (desc == nullptr)
        return 0;
    if (desc->snapshot)
        return desc->paddingY;
    return replacedOrStored(*desc, desc->paddingY,
                            [](QXGenTL::ITLFrameBuffer& buffer, uint32_t& value) { buffer.getPaddingY(value); });
}

uint32_t CFrame::getImageRecvFrameTime() const
{
    const FrameDesc* desc = descOf(*this);
    if (desc == nullptr)
        return 0;
    if (desc->snapshot)
        return desc->recvFrameTime;
    return replacedOrZero(*desc, desc->recvFrameTime, [](QXGenTL::ITLFrameBuffer& buffer, uint32_t& value) {
        return buffer.getRecvFrameTime(value);
    });
}

uint64_t CFrame::getBlockId() const
{
    const FrameDesc* desc = bufferedDescOf(*this);
    if (desc == nullptr)
        return 0;
    if (desc->snapshot)
        return desc->blockId;
    // Starts at 0, so a buffer that writes nothing yields 0.
    unsigned long blockId = 0;
    desc->tlFrameBufferPtr->getBlockId(&blockId);
    return blockId;
}

uint64_t CFrame::getImageTimeStamp() const
{
    const FrameDesc* desc = bufferedDescOf(*this);
    if (desc == nullptr)
        return 0;
    if (desc->snapshot)
        return desc->timeStamp;
    unsigned long timeStamp = 0;
    desc->tlFrameBufferPtr->getImageTimeStamp(&timeStamp);
    return timeStamp;
}

uint32_t CFrame::getFrameStatus() const
{
    const FrameDesc* desc = bufferedDescOf(*this);
    if (desc == nullptr)
        return 0;
    if (desc->snapshot)
        return desc->frameStatus;
    unsigned int status = 0;
    desc->tlFrameBufferPtr->getFrameStatus(&status);
    return status;
}

uint32_t CFrame::getChunkCount() const
{
    const FrameDesc* desc = bufferedDescOf(*this);
    // Counts the entries of the chunk map, one per chunk id, and not what the buffer reports. It
    // is the bound for getChunkDataByIndex: a count of 3 allows indexes 0 to 2.
    return desc == nullptr ? 0 : static_cast<uint32_t>(desc->chunkValues.size());
}

bool CFrame::getPayLoadTypes(Infra::TVector<EPayloadType>& types) const
{
    const FrameDesc* desc = bufferedDescOf(*this);
    if (desc == nullptr)
        return false;
    // Skips a type that is already in the caller's vector, including one that was there before the
    // call. Chunks of kinds A, B, A add A and B, in that order.
    const auto appendNew = [&types](uint32_t type) {
        if (std::find(types.begin(), types.end(), static_cast<EPayloadType>(type)) == types.end())
            types.push_back(static_cast<EPayloadType>(type));
    };
    if (desc->snapshot) {
        for (uint32_t type : desc->payloadTypes)
            appendNew(type);
        return true;
    }
    int payloadType = static_cast<int>(payloadUndefined);
    desc->tlFrameBufferPtr->getPayLoadType(&payloadType);
    // A payload that is not chunk data has a single type, which is appended without the duplicate
    // check. For chunk data the kinds of the chunks are listed instead of the chunk type itself.
    if (payloadType != static_cast<int>(payloadChunk)) {
        types.push_back(static_cast<EPayloadType>(payloadType));
        return true;
    }
    unsigned int count = 0;
    desc->tlFrameBufferPtr->getChunDataCount(count);
    for (unsigned int i = 0; i < count; ++i) {
        QXGenTL::SChunkDataInfo chunk{};
        // A chunk that cannot be read is skipped and the call still succeeds, so true may come
        // with nothing appended.
        if (desc->tlFrameBufferPtr->getChunkDataByIndex(i, chunk))
            appendNew(chunk.kind);
    }
    return true;
}

bool CFrame::getChunkDataByIndex(uint32_t index, uint32_t& chunkId, Infra::TVector<Infra::CString>& values) const
{
    const FrameDesc* desc = bufferedDescOf(*this);
    if (desc == nullptr)
        return false;
    // Only tests that the internal camera still exists; the temporary strong reference is dropped
    // at once. The values come from the map, yet they are refused once the camera is gone, for
    // clones too.
    if (!desc->cameralSptr.lock()) {
        KXLOG_ERROR("cameralSptr is NULL");
        return false;
    }
    if (index >= desc->chunkValues.size()) {
        KXLOG_ERROR("metaIndex(%d) invalid\n", static_cast<int>(index));
        return false;
    }
    // The map is sorted by chunk id, so index follows ascending ids and not arrival order: with
    // ids 7, 3 and 9, index 1 is chunk 7. Both outputs are untouched on the failure paths above.
    auto entry = desc->chunkValues.begin();
    std::advance(entry, index);
    for (const Infra::CString& text : entry->second)
        values.push_back(text);
    chunkId = entry->first;
    return true;
}

}  // namespace GenICam
}  // namespace Vorna
