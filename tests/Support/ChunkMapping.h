// Waiting for a camera's chunk-port mapping, which runs on a timer after each description load.
#pragma once

#include <chrono>
#include <cstdint>

#include "GenApi/GenApi.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/TransportLayer.h"
#include "Support/Eventually.h"
#include "Support/FixtureXml.h"

namespace Dadad::Test {

// True once chunkId's nodes are mapped (bounded wait). The mapping reports the ports it refuses and
// swaps the map in last, so after this its lines and error text stay out of later captures.
inline bool chunksMapped(const Vorna::GenICam::CInternalCamera& camera,
                         uint32_t chunkId = Fixture::kFrameCounterChunkId,
                         std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
{
    return eventually(
        [&] {
            GenApi::node_vector nodes;
            return camera.getImpl()->getPort()->getRefNodesByChunkID(chunkId, nodes);
        },
        limit);
}

}  // namespace Dadad::Test
