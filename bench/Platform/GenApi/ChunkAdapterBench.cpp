// The frame path of chunk data: attaching one frame's chunk area to a node map and reading a chunk
// feature, with and without a callback on it, and the cost of a write that fires callbacks.
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "GenApi/GenApi.h"
#include "Support/GenApiTestMap.h"

namespace {

using namespace GenApi;

// Both chunk registers sit at address 0 because each has its own port, told apart by ChunkID, and
// the address counts within that chunk's data. PayloadSize is computed from Width, so a write of 2
// to Width makes it 960 and touches a second node.
const char* const kBody = R"(
  <Port Name="TimestampPort"><ChunkID>00010001</ChunkID></Port>
  <Port Name="FrameIdPort"><ChunkID>00010002</ChunkID></Port>
  <IntReg Name="ChunkTimestamp"><Address>0</Address><Length>8</Length><AccessMode>RO</AccessMode>
    <pPort>TimestampPort</pPort><Endianess>BigEndian</Endianess></IntReg>
  <IntReg Name="ChunkFrameID"><Address>0</Address><Length>8</Length><AccessMode>RO</AccessMode>
    <pPort>FrameIdPort</pPort><Endianess>BigEndian</Endianess></IntReg>
  <Integer Name="Width"><pValue>WidthReg</pValue><Min>1</Min><Max>4096</Max></Integer>
  <IntReg Name="WidthReg"><Address>0x10</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>
  <IntSwissKnife Name="PayloadSize"><pVariable Name="W">Width</pVariable><Formula>W*480</Formula></IntSwissKnife>)";

// Appends the most significant byte first, as the shift runs 24, 16, 8, 0: 0x00010002 becomes 00
// 01 00 02.
void putU32Be(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// An image of imageBytes with its trailer, then the timestamp and frame id chunks.
std::vector<uint8_t> chunkArea(size_t imageBytes)
{
    std::vector<uint8_t> area(imageBytes, 0x5A);
    putU32Be(area, 0x617D18DB);
    putU32Be(area, static_cast<uint32_t>(imageBytes));
    // Each chunk's data is eight bytes, a zero word and then the id, so ChunkTimestamp reads
    // 0x00010001, or 65537. The id and the length 8 follow the data, so the chunks are found from
    // the end backwards. With 1024 image bytes the area is 1024 + 8 + 2 * 16 = 1064 bytes.
    for (uint32_t id : {0x00010001u, 0x00010002u}) {
        putU32Be(area, 0);
        putU32Be(area, id);
        putU32Be(area, id);
        putU32Be(area, 8);
    }
    return area;
}

void BM_ChunkAttachAndRead(benchmark::State& state)
{
    Dadad::Test::CTestNodeMap map(kBody);
    CChunkAdapterGEV adapter(map.ref()._Ptr);
    const std::vector<uint8_t> area = chunkArea(static_cast<size_t>(state.range(0)));
    // Looked up before the loop, so that the search by name is not timed.
    CIntegerPtr timestamp(map.node("ChunkTimestamp"));
    int calls = 0;
    if (state.range(1) != 0)
        Register(map.node("ChunkTimestamp"), [&calls](INode*) { ++calls; });
    for (auto _ : state) {
        adapter.AttachBuffer(area.data(), static_cast<int64_t>(area.size()));
        benchmark::DoNotOptimize(timestamp->GetValue());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["callbacksPerFrame"] = double(calls) / double(state.iterations());
}
BENCHMARK(BM_ChunkAttachAndRead)
    ->ArgNames({"imageBytes", "callback"})
    ->Args({1024, 0})
    ->Args({1024, 1})
    ->Args({4 << 20, 1});

void BM_WriteFiringCallbacks(benchmark::State& state)
{
    Dadad::Test::CTestNodeMap map(kBody);
    CIntegerPtr width(map.node("Width"));
    int calls = 0;
    // One callback is on the written node itself, the other on the node computed from it.
    if (state.range(0) != 0) {
        Register(map.node("Width"), [&calls](INode*) { ++calls; });
        Register(map.node("PayloadSize"), [&calls](INode*) { ++calls; });
    }
    int64_t value = 1;
    for (auto _ : state) {
        width->SetValue(value);
        // Runs through 1 to 2048 and wraps, so each write differs from the one before and stays
        // within Width's range of 1 to 4096.
        value = value == 2048 ? 1 : value + 1;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["callbacksPerWrite"] = double(calls) / double(state.iterations());
}
BENCHMARK(BM_WriteFiringCallbacks)->ArgName("callbacks")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
