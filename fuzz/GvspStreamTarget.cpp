// Fuzz target: stream datagrams (each a 16-bit length and its bytes) read by the GVSP codec and fed to
// the stream's frame assembly, as its receive thread hands them over; every frame it completes is taken
// and its description and chunks read.
#include "fuzz/FuzzTargets.h"

#include <vector>

#include "GigEStack/Src/GigeFrameBuffer.h"
#include "GigEStack/Src/GigeStream.h"
#include "GigEStack/Src/GvspCodec.h"
#include "Support/GigeStreamTestPeer.h"
#include "fuzz/FuzzInput.h"

namespace Dadad::Fuzz {
namespace {

using namespace Vorna::QXGenTL;
using Vorna::Component::TComPtr;

// A small frame (a few packets) so that a short input can complete one; some buffers, so that several
// blocks are assembled at once and abandoned ones are reused.
constexpr uint32_t kPacketLength = 1472;
constexpr uint32_t kPayloadBytes = 4000;
constexpr int kBuffers = 3;
// What a receive thread would pass in one call of a run: more only repeats the same paths.
constexpr int kMaxDatagrams = 256;
constexpr uint64_t kMicrosPerDatagram = 50;

void readCodec(const std::vector<uint8_t>& datagram)
{
    SGvspHeader header{};
    if (!gvspDecodeHeader(datagram.data(), datagram.size(), header))
        return;
    SGvspLeader leader{};
    gvspDecodeLeader(datagram.data(), datagram.size(), header.headerBytes, leader);
    SGvspTrailer trailer{};
    gvspDecodeTrailer(datagram.data(), datagram.size(), header.headerBytes, trailer);
}

void readFrame(ITLFrameBuffer& buffer)
{
    volatile uint64_t sink = 0;
    unsigned int value = 0;
    unsigned long wide = 0;
    int type = 0;
    buffer.getImageSize(value) && buffer.getImageWidth(value) && buffer.getImageHeight(value);
    buffer.getFrameStatus(&value);
    buffer.getBlockId(&wide);
    buffer.getImageTimeStamp(&wide);
    buffer.getPayLoadType(&type);
    buffer.getChunkLen(value);
    unsigned int chunks = 0;
    buffer.getChunDataCount(chunks);
    for (unsigned int i = 0; i < chunks; ++i) {
        SChunkDataInfo chunk{};
        if (buffer.getChunkDataByIndex(i, chunk) && chunk.data != nullptr)
            for (uint32_t k = 0; k < chunk.length; ++k)
                sink = sink + chunk.data[k];
    }
}

}  // namespace

int gvspStream(const uint8_t* data, size_t size)
{
    TComPtr<CGigeStream> stream(new CGigeStream(0), nullptr);
    CGigeStreamTestPeer peer(*stream);
    stream->setStreamInfo(nullptr, kPacketLength, "127.0.0.1");
    stream->setPayloadSize(kPayloadBytes);
    for (int i = 0; i < kBuffers; ++i) {
        auto* buffer = new CGigeFrameBuffer(TComPtr<ITLInterface>());
        buffer->allocDataMem(kPayloadBytes);
        stream->queueBuffer(TComPtr<ITLFrameBuffer>(buffer, nullptr));
    }
    // started without its threads: the input alone drives assembly and resend detection
    peer.setResendSupported(true);
    peer.setStarted(true);
    CFuzzInput input(data, size);
    uint64_t nowUs = 1000;
    for (int i = 0; i < kMaxDatagrams && !input.empty(); ++i) {
        // an exact-size copy: a read past the datagram shows under the sanitizers
        const std::vector<uint8_t> datagram = input.piece();
        readCodec(datagram);
        peer.feed(datagram, nowUs);
        nowUs += kMicrosPerDatagram;
        TComPtr<ITLFrameBuffer> frame;
        while (stream->getNextBuffer(frame, 0)) {
            readFrame(*frame);
            stream->queueBuffer(frame);
        }
    }
    peer.takeResendRequests();
    peer.setStarted(false);
    return 0;
}

}  // namespace Dadad::Fuzz
