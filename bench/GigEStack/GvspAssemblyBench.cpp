// Frame assembly of the GigE Vision stream without a network: prepared GVSP packets of 2048 x 2048 Mono8
// frames handed to the stream as its receive thread hands them over, each frame fetched and queued
// again, at the packet sizes of a 1500- and a 9000-byte MTU. The figures are the stream's own work per
// packet (header, frame lookup, one copy into the caller's buffer); the veth benchmark adds the sockets.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include <Infra/Component/ComPtr.h>

#include "GigEStack/Src/GigeFrameBuffer.h"
#include "GigEStack/Src/GigeStream.h"
#include "Gvsp.h"
#include "Support/GigeStreamTestPeer.h"

namespace {

using namespace Vorna::QXGenTL;
using Vorna::Component::TComPtr;

constexpr uint32_t kWidth = 2048;
constexpr uint32_t kHeight = 2048;
constexpr int kBuffers = 16;  // more than the cache holds, as in the receive benchmark
constexpr size_t kBatch = 64;
constexpr uint32_t kIpUdpBytes = 28;

// A started stream with its buffers and one frame's packets, all made before timing.
class CAssemblyRig
{
public:
    explicit CAssemblyRig(uint32_t packetSize)
        : m_stream(new CGigeStream(0), nullptr)
        , m_peer(*m_stream)
    {
        const uint32_t packetLength = packetSize - kIpUdpBytes;
        m_stream->setStreamInfo(nullptr, packetLength, "127.0.0.1");
        m_stream->setPayloadSize(kWidth * kHeight);
        for (int i = 0; i < kBuffers; ++i) {
            auto* buffer = new CGigeFrameBuffer(TComPtr<ITLInterface>());
            buffer->allocDataMem(kWidth * kHeight);
            m_stream->queueBuffer(TComPtr<ITLFrameBuffer>(buffer, nullptr));
        }
        m_stream->acquisitionStart(ITLStream::grabStrategySequential);
        m_block.payloadType = 1;
        m_block.pixelFormat = 0x01080001;
        m_block.width = kWidth;
        m_block.height = kHeight;
        m_block.imageBytes = kWidth * kHeight;
        m_block.packetDataBytes = packetLength - static_cast<uint32_t>(m_block.headerBytes());
        std::vector<uint8_t> room(Dadad::Gvsim::maxGvspPacketBytes(m_block));
        for (uint32_t id = 0; id <= m_block.trailerPacketId(); ++id) {
            const size_t n = Dadad::Gvsim::buildGvspPacket(m_block, id, 0, room.data(), room.size());
            m_packets.emplace_back(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(n));
        }
        for (const std::vector<uint8_t>& packet : m_packets)
            m_batch.push_back(&packet);
    }
    ~CAssemblyRig() { m_stream->acquisitionStop(); }

    // One frame: every packet, then the frame is fetched and its buffer queued again.
    bool assembleOneFrame()
    {
        // block ids 1 ... 65535: the header's two bytes are rewritten in place
        m_blockId = m_blockId == 0xFFFF ? 1 : m_blockId + 1;
        for (std::vector<uint8_t>& packet : m_packets) {
            packet[2] = static_cast<uint8_t>(m_blockId >> 8);
            packet[3] = static_cast<uint8_t>(m_blockId);
        }
        // in batches, as the receive thread hands them over
        for (size_t at = 0; at < m_batch.size(); at += kBatch)
            m_peer.feedBatch(m_batch.data() + at, std::min(kBatch, m_batch.size() - at), m_nowUs);
        m_nowUs += 1000;
        TComPtr<ITLFrameBuffer> buffer;
        if (!m_stream->getNextBuffer(buffer, 0))
            return false;
        return m_stream->queueBuffer(buffer);
    }
    size_t packetsPerFrame() const { return m_packets.size(); }

private:
    TComPtr<CGigeStream> m_stream;
    CGigeStreamTestPeer m_peer;
    Dadad::Gvsim::SBlock m_block;
    std::vector<std::vector<uint8_t>> m_packets;
    std::vector<const std::vector<uint8_t>*> m_batch;
    uint32_t m_blockId = 0;
    uint64_t m_nowUs = 1000;
};

void BM_FrameAssembly(benchmark::State& state)
{
    const uint32_t packetSize = static_cast<uint32_t>(state.range(0));
    CAssemblyRig rig(packetSize);
    for (int i = 0; i < kBuffers; ++i)  // first touch of the buffers' pages stays out of the figures
        rig.assembleOneFrame();
    int64_t failed = 0;
    for (auto _ : state)
        failed += rig.assembleOneFrame() ? 0 : 1;
    const int64_t packets = int64_t(state.iterations()) * int64_t(rig.packetsPerFrame());
    state.SetItemsProcessed(packets);
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight);
    state.counters["ns_per_packet"] =
        benchmark::Counter(double(packets), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["failed_frames"] = double(failed);
    benchmark::AddCustomContext("frame", "2048x2048 Mono8");
}
BENCHMARK(BM_FrameAssembly)->ArgName("packetSize")->Arg(1400)->Arg(8972)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
