/*
 * Checks CTLStreamWrap in its two conditions, with no stream behind it and with a fake one.
 * Without a stream the operations return false and leave output arguments as they were. With one,
 * the values arrive at the fake, and both its results and its refusals come back through the wrap.
 */
#include "GenICam/Src/TLStreamWrap.h"

#include <gtest/gtest.h>

#include "Support/FakeTransport.h"

namespace {

using Dadad::Test::CFakeStream;
using Vorna::Component::TComPtr;
using Vorna::GenICam::CTLStreamWrap;
using Vorna::QXGenTL::ITLFrameBuffer;
using Vorna::QXGenTL::ITLInterface;
using Vorna::QXGenTL::ITLStream;

// Calls the operations on an empty pointer, with the outputs preset to 5, 6 and 9 so that a stray
// write can be told from an untouched value.
TEST(CTLStreamWrapTest, WithoutStreamEveryOperationFailsAndWritesNothing)
{
    CTLStreamWrap wrap{TComPtr<ITLStream>()};
    uint32_t count = 5;
    uint32_t value = 6;
    TComPtr<ITLFrameBuffer> buffer;
    Vorna::QXGenTL::StreamStatisticsInfo statistics{};
    statistics.type = 9;
    Vorna::Infra::CString text("t");
    ITLInterface::_InterfaceInfo board{};
    EXPECT_FALSE(wrap.getTLStream());
    EXPECT_FALSE(wrap.acquisitionStart(CTLStreamWrap::grabStrategySequential));
    EXPECT_FALSE(wrap.acquisitionStop());
    EXPECT_FALSE(wrap.setPayloadSize(100));
    EXPECT_FALSE(wrap.getQueuedBufferMax(&count));
    EXPECT_FALSE(wrap.queueBuffer(buffer));
    EXPECT_FALSE(wrap.getNextBuffer(buffer, 10));
    EXPECT_FALSE(wrap.getLostFrameCount(&count));
    EXPECT_FALSE(wrap.setBufferCount(4));
    EXPECT_FALSE(wrap.setInterPacketTimeout(1));
    EXPECT_FALSE(wrap.setSingleResendMaxPacketNum(1));
    EXPECT_FALSE(wrap.setMaxLostPacketNum(1));
    EXPECT_FALSE(wrap.setMaxResendRequestRetryByPacket(1));
    EXPECT_FALSE(wrap.getStatisticsInfo(statistics));
    EXPECT_FALSE(wrap.resetStatisticsInfo());
    EXPECT_FALSE(wrap.clearFrameBuffer());
    EXPECT_FALSE(wrap.setUrbTransfer(1, 2));
    EXPECT_FALSE(wrap.setBoardConfig(1, 2, text));
    EXPECT_FALSE(wrap.setBoardConfigEx(ITLInterface::eInterfaceTypeUndefined, board));
    EXPECT_FALSE(wrap.getParamValue(1, value));
    EXPECT_FALSE(wrap.setParamValue(1, 2));
    EXPECT_FALSE(wrap.setImageProcessInfo(Vorna::QXGenTL::ImageProcessInfo{}));
    EXPECT_FALSE(wrap.syncImageProcessInfo(buffer));
    // count went through both getQueuedBufferMax and getLostFrameCount, so this one check covers
    // the two of them.
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(value, 6u);
    EXPECT_EQ(statistics.type, 9u);
}

TEST(CTLStreamWrapTest, ForwardsToTheStreamAndPassesItsRefusals)
{
    // The raw pointer is kept to look inside the fake. The wrap's TComPtr holds the object, so the
    // pointer may be used only while wrap lives.
    auto* stream = new CFakeStream(3);
    CTLStreamWrap wrap{TComPtr<ITLStream>(stream, nullptr)};
    EXPECT_EQ(wrap.getTLStream().get(), stream);
    EXPECT_TRUE(wrap.setPayloadSize(4096));
    EXPECT_EQ(stream->payloadBytes, 4096u);
    EXPECT_TRUE(wrap.setParamValue(7, 70));
    uint32_t value = 0;
    EXPECT_TRUE(wrap.getParamValue(7, value));
    EXPECT_EQ(value, 70u);
    // Parameter 7 was stored and 8 was not: the stream's refusal must come back as false and not
    // as success with a leftover 70.
    EXPECT_FALSE(wrap.getParamValue(8, value));
    // The last error outlives the call that set it. Clearing it first ties the code checked below
    // to the setBoardConfig call.
    Vorna::Infra::setLastError(0);
    Vorna::Infra::CString text("t");
    EXPECT_FALSE(wrap.setBoardConfig(1, 2, text)) << "an operation the stream leaves out";
    EXPECT_EQ(Vorna::Infra::getLastError(), 0x10030010);
}

}  // namespace
