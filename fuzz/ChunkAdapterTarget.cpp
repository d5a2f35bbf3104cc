// Fuzz target: a chunk area attached by the chunk adapter of the byte order the first byte picks, then
// every chunk feature read.
#include "fuzz/FuzzTargets.h"

#include <memory>
#include <vector>

#include "GenApi/ChunkAdapter.h"
#include "GenApi/GenApi.h"
#include "fuzz/Descriptions.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/NodeWalk.h"

namespace Dadad::Fuzz {

int chunkAdapter(const uint8_t* data, size_t size)
{
    using namespace GenApi;
    CFuzzInput input(data, size);
    const bool littleEndian = (input.u8() & 1) != 0;
    // an exact-size copy: a read past the area shows under the sanitizers
    const std::vector<uint8_t> area = input.rest();
    CNodeMapRef ref(chunkNodeMap(littleEndian));
    if (ref._Ptr == nullptr)
        __builtin_trap();  // the description is ours: it must load
    std::unique_ptr<CChunkAdapter> adapter;
    if (littleEndian)
        adapter = std::make_unique<CChunkAdapterU3V>(ref._Ptr);
    else
        adapter = std::make_unique<CChunkAdapterGEV>(ref._Ptr);
    adapter->CheckBufferLayout(area.data(), static_cast<int64_t>(area.size()));
    try {
        AttachStatistics_t statistics;
        adapter->AttachBuffer(area.data(), static_cast<int64_t>(area.size()), &statistics);
    } catch (const GenICam::GenericException&) {
    }
    walkNodes(*ref._Ptr, EWalk::kRead);
    adapter->DetachBuffer();
    walkNodes(*ref._Ptr, EWalk::kRead);
    return 0;
}

}  // namespace Dadad::Fuzz
