#include "GigEStack/Src/GigeStream.h"

#include <gtest/gtest.h>

#include "GenTL/CircularQueue.h"

namespace {

using namespace Vorna::QXGenTL;
using Vorna::Component::getRefCount;
using Vorna::Component::TComPtr;

// A frame buffer that counts how often its last reference went.
class CCountedBuffer : public ITLFrameBuffer
{
public:
    void destroy() override { ++destroyed; }
    Vorna::Infra::CVersion getVersion() override { return Vorna::Infra::CVersion("counted", 0, 0, 1, "", ""); }
    int destroyed = 0;
};

TEST(CGigeStreamTest, FrameStartsEmptyAndCopiesShareItsBuffer)
{
    const CGigeStream::CFrame empty;
    EXPECT_EQ(empty.blockId, 0u);
    EXPECT_EQ(empty.frameInfo.payloadSize, 0u);
    EXPECT_TRUE(empty.packetBitmap.none());
    EXPECT_FALSE(empty.frameBuffer);

    CCountedBuffer buffer;
    {
        CGigeStream::CFrame frame;
        frame.frameBuffer = TComPtr<ITLFrameBuffer>(&buffer, nullptr);  // takes the creation reference
        frame.blockId = 9;
        CGigeStream::CFrame copy(frame);
        EXPECT_EQ(getRefCount(&buffer), 2);
        EXPECT_EQ(copy.blockId, 9u);
        CGigeStream::CFrame assigned;
        assigned = copy;
        EXPECT_EQ(getRefCount(&buffer), 3);
    }
    EXPECT_EQ(buffer.destroyed, 1);
}

TEST(CGigeStreamTest, ResetClearsTheAssemblyButKeepsBufferAndDescription)
{
    CCountedBuffer buffer;
    CGigeStream::CFrame frame;
    frame.frameBuffer = TComPtr<ITLFrameBuffer>(&buffer, nullptr);
    frame.frameInfo.width = 640;
    frame.frameInfo.blockId = 5;
    frame.blockId = 5;
    frame.receivedCount = frame.expectedCount = frame.maxPacketId = 100;
    frame.lastInOrderPacketId = frame.payloadBytes = frame.monitorRetries = 3;
    frame.leaderReceived = frame.trailerReceived = true;
    frame.startTime = 123456;
    frame.packetBitmap.set();

    frame.reset();
    EXPECT_EQ(frame.blockId + frame.receivedCount + frame.expectedCount + frame.maxPacketId +
                  frame.lastInOrderPacketId + frame.payloadBytes + frame.monitorRetries + frame.startTime,
              0u);
    EXPECT_FALSE(frame.leaderReceived || frame.trailerReceived);
    EXPECT_TRUE(frame.packetBitmap.none()) << "all 65536 packet bits";
    EXPECT_EQ(frame.frameInfo.width, 640u);
    EXPECT_EQ(frame.frameBuffer.get(), &buffer);
    EXPECT_EQ(getRefCount(&buffer), 1);
}

TEST(CGigeStreamTest, RingReleasesEveryFramesBufferBeforeItsStorageGoes)
{
    CCountedBuffer buffers[3];
    TCircularQueue<CGigeStream::CFrame> ring(4);
    for (CCountedBuffer& buffer : buffers) {
        CGigeStream::CFrame frame;
        frame.frameBuffer = TComPtr<ITLFrameBuffer>(&buffer, nullptr);
        ASSERT_TRUE(ring.push(frame));
        EXPECT_EQ(getRefCount(&buffer), 2);
    }  // the local frame's reference goes: the ring holds the only one
    ring.pop();
    EXPECT_EQ(buffers[0].destroyed, 1);
    ring.renewQueue(8);
    EXPECT_EQ(buffers[1].destroyed, 1);
    EXPECT_EQ(buffers[2].destroyed, 1);
    EXPECT_EQ(ring.capacity(), 8);
}

}  // namespace
