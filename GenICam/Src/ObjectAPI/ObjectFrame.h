// SFrameBody: the body of a frame structure of the object C interface, and the one way frames are made.
#pragma once

#include <atomic>
#include <cstdint>

#include <GenICam/Frame.h>
#include <GenICam/ObjectApi.h>

namespace Vorna {
namespace GenICam {

// One heap block per frame: the structure handed out (its priv names the block) and the body behind it.
// The frame shares the block of the frame it was made from, so the transport buffer stays out of the
// stream until the count reaches zero.
struct SFrameBody
{
    explicit SFrameBody(const CFrame& shared);
    SFrameBody(const SFrameBody&) = delete;
    SFrameBody& operator=(const SFrameBody&) = delete;
    ~SFrameBody();

    // Bodies alive in the process, for tests.
    static int liveCount();

    GENICAM_Frame structure = {};
    CFrame frame;
    std::atomic<uint32_t> count{0};
};

namespace Detail {

// A new frame structure of count 1 sharing frame's block; null after "alloc memory fail." under
// function's name.
GENICAM_Frame* makeFrameStructure(const CFrame& frame, const char* function) noexcept;

}  // namespace Detail
}  // namespace GenICam
}  // namespace Vorna
