// Frames over fake transport buffers: the description's getters, shared copies and their release, payload
// types, chunk texts and clones that outlive the refill of their source's buffer.
#include <GenICam/Frame.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Infra/Component/Component.h>

#include "GenICam/Src/Interface/FrameDesc.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "Support/FakeStream.h"
#include "Support/FakeVersion.h"
#include "Support/LogCapture.h"

namespace {

using Dadad::Test::CFakeFrameBuffer;
using Dadad::Test::CLogCapture;
using Dadad::Test::EFakeChunkPlace;
using Dadad::Test::framePattern;
using Dadad::Test::SFakeFrameScript;
using Vorna::Component::TComPtr;
using Vorna::GenICam::CFrame;
using Vorna::GenICam::CInternalCamera;
using Vorna::GenICam::FrameDesc;
using Vorna::Infra::CString;
using Vorna::Infra::TVector;
using Vorna::Memory::CBlock;
using Vorna::Memory::TSharedPtr;
using Vorna::QXGenTL::ITLFrameBuffer;

// Builds each frame by hand and checks what its getters say as the parts below it are taken away.
// A fake buffer is filled and wrapped as a component, a block is laid over its image bytes, and a
// description holding the buffer is constructed in the block's extra area. Tests then drop the
// buffer, the camera or the source frame and look at the answers, the captured error log or the
// recorded releases. The description must be constructed before it is used, and the extra release
// must take it apart again.
constexpr unsigned int kBufferBytes = 4096;

template <class T>
TComPtr<ITLFrameBuffer> component(T* buffer)
{
    // The helper's result is cast back to the interface with dynamic_cast, so a mismatch would
    // give a null pointer and not an exception.
    return TComPtr<ITLFrameBuffer>(
        dynamic_cast<ITLFrameBuffer*>(Vorna::Component::Detail::CComponentHelper::makeComponentObject(buffer)),
        nullptr);
}

// A buffer that answers nothing: every getter fails and writes nothing.
class CSilentBuffer final : public ITLFrameBuffer
{
public:
    // Deletes the object itself, so an instance must come from new and must not be touched
    // afterwards.
    void destroy() override { delete this; }
    Vorna::Infra::CVersion getVersion() override { return Dadad::Test::fakeVersion(); }
};

TSharedPtr<CInternalCamera> offlineCamera()
{
    // Index 0, an empty interface and an empty weak device pointer: no device stands behind this
    // camera. That is enough for tests that only need a camera object which is alive or gone.
    return TSharedPtr<CInternalCamera>(new CInternalCamera(new CInternalCamera::Impl(
        0, TComPtr<Vorna::QXGenTL::ITLInterface>(), Vorna::Memory::TWeakPtr<Vorna::GenICam::CTLDeviceWrap>())));
}

// What the stream source would hand out for a filled buffer: a block over the image bytes with a
// description in place; release is its data delegate.
CFrame frameOver(const TComPtr<ITLFrameBuffer>& buffer, CBlock::ReleaseFunction release,
                 CBlock::ReleaseFunction extraRelease = CBlock::ReleaseFunction(&Vorna::GenICam::unInitExtraData))
{
    // Both start at null and 0 because the results of the two calls are not checked; a getter that
    // writes nothing leaves these values.
    unsigned char* image = nullptr;
    unsigned int size = 0;
    buffer->getImage(image);
    buffer->getImageSize(size);
    // The extra area is exactly one FrameDesc long, which is the room the next step constructs
    // into.
    CFrame frame(CBlock(image, size, sizeof(FrameDesc), release, extraRelease));
    FrameDesc* desc = Vorna::GenICam::constructFrameDesc(frame.extraData(), frame.extraSize());
    desc->tlFrameBufferPtr = buffer;
    // A width and height of 1 differ from what the filled buffers report, so a test can tell a
    // stored answer from one that came from the buffer.
    desc->width = 1;  // the buffer's answers replace these
    desc->height = 1;
    desc->imageSize = size;
    buffer->getImageFormat(desc->pixelFormat);
    return frame;
}

FrameDesc& descOf(const CFrame& frame)
{
    // Gives write access even through a const frame, because the description lives in the block's
    // extra area. The pointer is not checked, so call this only for a frame that has a
    // description.
    return *Vorna::GenICam::frameDescOf(frame.extraData(), frame.extraSize());
}

// For frames whose image bytes belong to the fake buffer: the block has nothing to free.
void ignoreRelease(unsigned char* /*data*/)
{}

TComPtr<ITLFrameBuffer> filledBuffer(const SFakeFrameScript& script, uint64_t blockId)
{
    auto* fake = new CFakeFrameBuffer();
    // EXPECT and not ASSERT, since a fatal assertion needs a function that returns void.
    EXPECT_TRUE(fake->allocDataMem(kBufferBytes));
    // The third argument is the time stamp, ten times the block id, so block 42 carries 420 and
    // the two getters cannot be confused.
    fake->fill(script, blockId, blockId * 10);
    return component(fake);
}

TEST(CFrameTest, AnEmptyFrameAnswersItsDefaultsAndLogsThatItHasNoDescription)
{
    // The capture must exist before the table below, because the getters already run while the
    // table is initialised.
    CLogCapture log;
    const CFrame frame;
    EXPECT_FALSE(frame.valid());
    EXPECT_EQ(frame.getImage(), nullptr);
    // The pixel format is the one getter here whose default is not 0.
    const struct
    {
        const char* getter;
        uint64_t value;
        uint64_t expected;
    } rows[] = {
        {"getImageSize", frame.getImageSize(), 0},
        {"getImageWidth", frame.getImageWidth(), 0},
        {"getImageHeight", frame.getImageHeight(), 0},
        {"getImagePixelFormat", frame.getImagePixelFormat(), 0xFFFFFFFF},
        {"getImagePadddingX", frame.getImagePadddingX(), 0},
        {"getImagePadddingY", frame.getImagePadddingY(), 0},
        {"getImageRecvFrameTime", frame.getImageRecvFrameTime(), 0},
        {"getBlockId", frame.getBlockId(), 0},
        {"getImageTimeStamp", frame.getImageTimeStamp(), 0},
        {"getFrameStatus", frame.getFrameStatus(), 0},
        {"getChunkCount", frame.getChunkCount(), 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.getter);
        EXPECT_EQ(row.value, row.expected);
    }
    TVector<CFrame::EPayloadType> types;
    EXPECT_FALSE(frame.getPayLoadTypes(types));
    // 7 is a marker: the failed call must leave the caller's id as it was.
    uint32_t chunkId = 7;
    TVector<CString> values;
    EXPECT_FALSE(frame.getChunkDataByIndex(0, chunkId, values));
    EXPECT_EQ(chunkId, 7u);
    EXPECT_FALSE(frame.clone().valid());
    // 13 messages are expected, 11 for the rows and two more, while three calls follow the table.
    EXPECT_EQ(log.count(KXlog4cpp::PRIORITY_ERROR, "desc is NULL"), std::size(rows) + 2);
}

TEST(CFrameTest, AFetchedFrameAsksItsBufferAndWithoutOneOnlyTheStoredFieldsAnswer)
{
    SFakeFrameScript script;
    script.width = 16;
    script.height = 8;
    script.paddingX = 3;
    script.paddingY = 2;
    script.frameStatus = 5;
    // The component returned by filledBuffer is a temporary; the copy in the description keeps the
    // buffer alive for the getters below.
    const CFrame frame = frameOver(filledBuffer(script, 42), CBlock::ReleaseFunction(&ignoreRelease));
    EXPECT_EQ(frame.getImageWidth(), 16u);
    EXPECT_EQ(frame.getImageHeight(), 8u);
    // 16 x 8 at one byte per pixel makes 128; the paddings of 3 and 2 are not counted in.
    EXPECT_EQ(frame.getImageSize(), 128u);
    EXPECT_EQ(frame.getImagePixelFormat(), script.pixelFormat);
    EXPECT_EQ(frame.getImagePadddingX(), 3u);
    EXPECT_EQ(frame.getImagePadddingY(), 2u);
    EXPECT_EQ(frame.getImageRecvFrameTime(), 1u);
    EXPECT_EQ(frame.getBlockId(), 42u);
    EXPECT_EQ(frame.getImageTimeStamp(), 420u);
    EXPECT_EQ(frame.getFrameStatus(), 5u);

    CLogCapture log;
    // Only the buffer pointer goes and the description stays, so this differs from the empty frame
    // above. Three getters follow but two errors are expected, since the width has a stored value
    // to fall back on.
    descOf(frame).tlFrameBufferPtr.reset();
    EXPECT_EQ(frame.getImageWidth(), 1u) << "the stored width";
    EXPECT_EQ(frame.getBlockId(), 0u);
    EXPECT_EQ(frame.getChunkCount(), 0u);
    EXPECT_EQ(log.count(KXlog4cpp::PRIORITY_ERROR, "tlFrameBufferPtr is NULL"), 2u);
}

// Shared by the two recording functions below, which are plain functions without state of their
// own. It has to be cleared before each scenario.
std::vector<std::string> g_releases;

void recordDataRelease(unsigned char* /*data*/)
{
    g_releases.push_back("data");
}

void recordExtraRelease(unsigned char* area)
{
    // Looks at the description before it is taken apart. The delegate receives only the address,
    // so the size is given as frameOver laid it out.
    const FrameDesc* desc = Vorna::GenICam::frameDescOf(area, sizeof(FrameDesc));
    g_releases.push_back(desc != nullptr && desc->tlFrameBufferPtr ? "extra with buffer" : "extra");
    // This delegate replaces the default one of frameOver, so it has to do that one's work as
    // well.
    Vorna::GenICam::unInitExtraData(area);
}

TEST(CFrameTest, CopiesReleasedInAnyOrderReleaseTheDescriptionThenTheBufferOnce)
{
    const struct
    {
        const char* order;
        bool originalFirst;
        bool assignOver;  // the copy goes by assignment of an empty frame instead of reset
    } rows[] = {{"original first", true, false}, {"copy first", false, false}, {"assigned over", false, true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.order);
        g_releases.clear();
        const TComPtr<ITLFrameBuffer> buffer = filledBuffer(SFakeFrameScript(), 1);
        // Held by a unique_ptr so that original.reset() destroys the frame object, while
        // copy.reset() empties a frame that lives on. Both ways of giving up a share are covered.
        auto original = std::make_unique<CFrame>(frameOver(buffer, CBlock::ReleaseFunction(&recordDataRelease),
                                                           CBlock::ReleaseFunction(&recordExtraRelease)));
        CFrame copy(*original);
        CFrame third;
        third = copy;
        // Self-assignment must neither drop the share nor add one; otherwise the releases would
        // come too early or not at all.
        third = third;
        if (row.originalFirst) {
            original.reset();
            EXPECT_TRUE(g_releases.empty());
            EXPECT_EQ(std::memcmp(copy.getImage(), third.getImage(), 1), 0) << "still readable";
            copy.reset();
        } else {
            if (row.assignOver)
                copy = CFrame();
            else
                copy.reset();
            EXPECT_FALSE(copy.valid());
            original.reset();
        }
        EXPECT_TRUE(g_releases.empty()) << "one share is left";
        third.reset();
        // Comparing the whole list checks order and count together: the description goes while it
        // still holds its buffer, the data follows, and neither is released twice.
        EXPECT_EQ(g_releases, (std::vector<std::string>{"extra with buffer", "data"}));
    }
}

TEST(CFrameTest, PayloadTypesComeWithoutDuplicatesAndDefaultWhenTheBufferIsSilent)
{
    SFakeFrameScript chunks;
    chunks.payloadType = 0x4001;
    chunks.imagePlace = EFakeChunkPlace::kMiddle;
    const CFrame chunkFrame = frameOver(filledBuffer(chunks, 1), CBlock::ReleaseFunction(&ignoreRelease));
    TVector<CFrame::EPayloadType> types;
    ASSERT_TRUE(chunkFrame.getPayLoadTypes(types));
    ASSERT_EQ(types.size(), 2u) << "kinds 4, 1, 4";
    EXPECT_EQ(types[0], CFrame::payloadChunk) << "the list runs from the payload's end";
    EXPECT_EQ(types[1], CFrame::payloadImage);
    // Called with the list already filled: kinds 4 and 1 are found there and not added again.
    ASSERT_TRUE(chunkFrame.getPayLoadTypes(types));
    EXPECT_EQ(types.size(), 2u) << "nothing new the second time";

    TVector<CFrame::EPayloadType> image;
    const CFrame imageFrame = frameOver(filledBuffer(SFakeFrameScript(), 1), CBlock::ReleaseFunction(&ignoreRelease));
    ASSERT_TRUE(imageFrame.getPayLoadTypes(image));
    // The same list passed twice ends with two entries, so a plain type is not checked against
    // what is already there.
    ASSERT_TRUE(imageFrame.getPayLoadTypes(image));
    EXPECT_EQ(image.size(), 2u) << "a plain payload type is appended as it is";

    // Static, so the byte outlives the block laid over it.
    static unsigned char byte = 0;
    // Built by hand because frameOver would ask the buffer for its image and size, and this one
    // writes neither.
    CFrame silent(CBlock(&byte, 1, sizeof(FrameDesc), CBlock::ReleaseFunction(&ignoreRelease),
                         CBlock::ReleaseFunction(&Vorna::GenICam::unInitExtraData)));
    Vorna::GenICam::constructFrameDesc(silent.extraData(), silent.extraSize())->tlFrameBufferPtr =
        component(new CSilentBuffer());
    TVector<CFrame::EPayloadType> none;
    ASSERT_TRUE(silent.getPayLoadTypes(none));
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0], CFrame::payloadUndefined);
    EXPECT_EQ(silent.getImageWidth(), 0u) << "a buffer that cannot say gives 0";
    EXPECT_EQ(silent.getImageSize(), 0u) << "the stored size, not consulted";
}

TEST(CFrameTest, ChunkTextsComeByIdOrderAppendedAndOnlyWhileTheCameraLives)
{
    TSharedPtr<CInternalCamera> camera = offlineCamera();
    const CFrame frame = frameOver(filledBuffer(SFakeFrameScript(), 1), CBlock::ReleaseFunction(&ignoreRelease));
    FrameDesc& desc = descOf(frame);
    // Resetting the test's own pointer further down ends the camera, so the description does not
    // keep it alive.
    desc.cameralSptr = camera;
    // The higher id goes in first, so index 0 giving 0x1001 shows that the order is by id and not
    // by insertion.
    desc.chunkValues[0x1002].push_back(CString("B Value:2"));
    desc.chunkValues[0x1001].push_back(CString("A Value:1"));
    desc.chunkValues[0x1001].push_back(CString("C Value:3"));
    // Counts ids, not texts: three texts lie under two ids.
    ASSERT_EQ(frame.getChunkCount(), 2u);

    TVector<CString> values;
    values.push_back(CString("kept"));
    uint32_t chunkId = 0;
    ASSERT_TRUE(frame.getChunkDataByIndex(0, chunkId, values));
    EXPECT_EQ(chunkId, 0x1001u);
    // "kept" plus the two texts of 0x1001; the caller's list is extended, not cleared.
    ASSERT_EQ(values.size(), 3u);
    EXPECT_STREQ(values[0].c_str(), "kept");
    EXPECT_STREQ(values[2].c_str(), "C Value:3");
    ASSERT_TRUE(frame.getChunkDataByIndex(1, chunkId, values));
    EXPECT_EQ(chunkId, 0x1002u);

    CLogCapture log;
    // Two ids make 0 and 1 the valid indexes, so 2 is the first one past the end.
    EXPECT_FALSE(frame.getChunkDataByIndex(2, chunkId, values));
    EXPECT_EQ(log.count(KXlog4cpp::PRIORITY_ERROR, "metaIndex(2) invalid"), 1u);
    camera.reset();
    EXPECT_FALSE(frame.getChunkDataByIndex(0, chunkId, values));
    EXPECT_EQ(log.count(KXlog4cpp::PRIORITY_ERROR, "cameralSptr is NULL"), 1u);
    EXPECT_EQ(frame.getChunkCount(), 2u) << "the texts stay with the frame";
}

TEST(CFrameTest, ACloneKeepsItsBytesAndMetadataWhenItsSourceBufferIsRefilled)
{
    // The raw pointer is kept for the refill below; the component made from it owns the object.
    auto* fake = new CFakeFrameBuffer();
    ASSERT_TRUE(fake->allocDataMem(kBufferBytes));
    SFakeFrameScript small;
    small.width = 8;
    small.height = 4;
    small.paddingX = 1;
    fake->fill(small, 7, 70);
    const TComPtr<ITLFrameBuffer> buffer = component(fake);
    TSharedPtr<CInternalCamera> camera = offlineCamera();
    CFrame source = frameOver(buffer, CBlock::ReleaseFunction(&ignoreRelease));
    descOf(source).cameralSptr = camera;
    descOf(source).chunkValues[0x1001].push_back(CString("ChunkFrameCounter Value:7"));

    const CFrame clone = source.clone();
    ASSERT_TRUE(clone.valid());
    EXPECT_NE(clone.getImage(), source.getImage());
    // The source goes first, so the clone cannot lean on its block or its description. The buffer
    // itself lives on through the local component.
    source.reset();
    SFakeFrameScript large;
    // 64 x 32 needs 2048 bytes, which fits the 4096 allocated, and covers the 32 bytes of the
    // small image. Each value read from the clone below that this script sets differs from the
    // small one.
    large.width = 64;
    large.height = 32;
    large.paddingX = 9;
    large.frameStatus = 3;
    fake->fill(large, 8, 80);

    EXPECT_EQ(clone.getImageSize(), 32u);
    EXPECT_EQ(clone.getImageWidth(), 8u);
    EXPECT_EQ(clone.getImageHeight(), 4u);
    EXPECT_EQ(clone.getImagePadddingX(), 1u);
    EXPECT_EQ(clone.getBlockId(), 7u);
    EXPECT_EQ(clone.getImageTimeStamp(), 70u);
    EXPECT_EQ(clone.getFrameStatus(), 0u);
    TVector<CFrame::EPayloadType> types;
    ASSERT_TRUE(clone.getPayLoadTypes(types));
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(types[0], CFrame::payloadImage);
    // a sanitizer build sees a read past the copy
    std::vector<uint8_t> copied(clone.getImageSize());
    std::memcpy(copied.data(), clone.getImage(), copied.size());
    // The pattern depends on the block id, so bytes of the refill with block 8 would show up here.
    for (size_t i = 0; i < copied.size(); ++i)
        ASSERT_EQ(copied[i], framePattern(7, i)) << i;
    uint32_t chunkId = 0;
    TVector<CString> values;
    // Works because the camera is still held by this test; the chunk texts are refused once it is
    // gone.
    ASSERT_TRUE(clone.getChunkDataByIndex(0, chunkId, values));
    EXPECT_STREQ(values[0].c_str(), "ChunkFrameCounter Value:7");

    const CFrame cloneOfClone = clone.clone();
    EXPECT_EQ(cloneOfClone.getBlockId(), 7u);
    EXPECT_EQ(cloneOfClone.getImageWidth(), 8u);
}

TEST(CFrameTest, AFrameClonedThroughItsBlockIsAPlainCopyWithoutADescription)
{
    CFrame source = frameOver(filledBuffer(SFakeFrameScript(), 3), CBlock::ReleaseFunction(&ignoreRelease));
    descOf(source).chunkValues[0x1001].push_back(CString("ChunkFrameCounter Value:3"));
    CLogCapture log;
    // The cast picks the block's clone instead of the frame's, which would copy the description
    // too.
    CFrame plain(static_cast<const CBlock&>(source).clone());
    ASSERT_TRUE(plain.valid());
    EXPECT_NE(plain.getImage(), source.getImage());
    ASSERT_EQ(plain.size(), source.size());
    EXPECT_EQ(std::memcmp(plain.getImage(), source.getImage(), plain.size()), 0);
    EXPECT_EQ(plain.getImageWidth(), 0u);
    EXPECT_EQ(plain.getChunkCount(), 0u);
    // One message each for the width and the chunk count; the clone call comes after this count.
    EXPECT_EQ(log.count(KXlog4cpp::PRIORITY_ERROR, "desc is NULL"), 2u);
    EXPECT_FALSE(plain.clone().valid()) << "no description to copy";
    // a sanitizer build sees the description destroyed twice here, and its buffer let go once too often
    plain.reset();
    // The chunk text and the buffer's answers must survive the release of the plain copy.
    EXPECT_EQ(source.getChunkCount(), 1u) << "the source's description is untouched";
    EXPECT_EQ(source.getImageWidth(), 8u);
    EXPECT_EQ(source.getBlockId(), 3u);
}

}  // namespace
