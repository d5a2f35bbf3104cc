// The line-rate stream sender: every packet of a frame prepared ahead, sent with sendmmsg from several
// threads, each owning a contiguous share of every frame's packets.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include <netinet/in.h>

#include "Gvsp.h"

namespace Dadad::Gvsim {

struct SLineRateJob
{
    SBlock frame;          // geometry; block id, timestamp and status are set per frame
    sockaddr_in source{};  // the stream channel's address and port (shared with SO_REUSEPORT)
    sockaddr_in destination{};
    uint32_t threads = 4;
    uint64_t ratePps = 0;  // 0: as fast as the link takes
    uint64_t frames = 0;   // 0: until stop
    bool doNotFragment = true;
    uint32_t dropPermille = 0;  // packets per thousand left out at random, as a lossy link does
    // Called on the first sender thread before each frame goes out: fills block id and timestamp
    // (and keeps the frame for resends). Returns false to end the run.
    std::function<bool(SBlock&)> nextFrame;
    // Called, when set, on the thread that sent a frame's trailer, right after it went out.
    std::function<void(uint64_t blockId)> frameSent;
    const std::atomic<bool>* stop = nullptr;
};

struct SLineRateResult
{
    uint64_t packets = 0;
    uint64_t bytes = 0;  // UDP payload bytes
    uint64_t frames = 0;
    uint64_t dropped = 0;  // left out by dropPermille
    double seconds = 0;
    bool ok = false;  // false when a socket could not be made
};

// Runs on the calling thread until the frame count, nextFrame's refusal or *stop; bounded by them.
SLineRateResult runLineRate(const SLineRateJob& job);

}  // namespace Dadad::Gvsim
