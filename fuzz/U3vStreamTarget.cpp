// Fuzz target: bulk transfers of a USB3 Vision stream, each a 16-bit big-endian length and its bytes,
// decoded by the user-space stream engine into a ring of three small frame blocks; every frame that
// completes is fetched, its chunks read to their last byte, and queued again.
#include "fuzz/FuzzTargets.h"

#include <cstdlib>

#include "U3VStack/Src/U3VFrameBuffer.h"
#include "U3VStack/Src/U3VStreamEngine.h"
#include "fuzz/FuzzInput.h"

namespace Dadad::Fuzz {

namespace {

using namespace Vorna::QXGenTL;

// Two payload transfers of 512 bytes and a final one of 256: small enough to fill often.
constexpr uint32_t kTransferBytes = 512;
constexpr uint32_t kFrameBytes = 2 * kTransferBytes + 256;
constexpr unsigned kBuffers = 3;

void ignoreEvent(HANDLE, StreamEventInfo*, void*)
{}

// Reads every byte the frame claims, so that the sanitizer sees a claim past its block.
unsigned readFrame(ITLFrameBuffer& buffer)
{
    unsigned sum = 0;
    unsigned int count = 0;
    if (buffer.getChunDataCount(count)) {
        for (unsigned int i = 0; i < count; ++i) {
            SChunkDataInfo chunk{};
            if (!buffer.getChunkDataByIndex(i, chunk))
                std::abort();
            for (uint32_t b = 0; b < chunk.length; ++b)
                sum += chunk.data[b];
        }
    }
    unsigned char* image = nullptr;
    unsigned int size = 0;
    if (buffer.getImage(image) && buffer.getImageSize(size) && image != nullptr) {
        for (unsigned int b = 0; b < size; ++b)
            sum += image[b];
    }
    return sum;
}

}  // namespace

int u3vStream(const uint8_t* data, size_t size)
{
    CU3VStreamEngine engine(nullptr, "FUZZ");
    engine.setStreamEventCallback(&ignoreEvent, nullptr);
    for (unsigned i = 0; i < kBuffers; ++i)
        engine.queueBuffer(Vorna::Component::TComPtr<ITLFrameBuffer>(new CU3VFrameBuffer(), nullptr));
    U3VStreamInfo info{};
    info.PayloadTransferSize = kTransferBytes;
    info.PayloadTransferCount = 2;
    info.PayloadFinalTransfer1Size = 256;
    engine.setPayloadSize(kFrameBytes);
    if (!engine.requestBuffers(info))
        std::abort();
    engine.begin(grabStrartegySequential);
    CFuzzInput input(data, size);
    volatile unsigned sink = 0;
    while (!input.empty()) {
        const std::vector<uint8_t> transfer = input.piece();
        engine.decodeBulk(transfer.data(), static_cast<uint32_t>(transfer.size()));
        Vorna::Component::TComPtr<ITLFrameBuffer> buffer;
        while (engine.getNextBuffer(buffer, 0)) {
            sink = sink + readFrame(*buffer);
            if (!engine.queueBuffer(buffer))
                std::abort();  // a fetched buffer always finds its place again
        }
    }
    U3VStreamStatisticsInfo stats{};
    uint32_t lost = 0;
    if (!engine.getStreamStatistics(&stats) || !engine.getLostFrameCount(&lost) ||
        lost != stats.imageError + stats.lostPacketBlock + stats.overrideImage + stats.missingBlockID)
        std::abort();
    engine.end();
    return 0;
}

}  // namespace Dadad::Fuzz
