// The stream generator: frames cut as the SIRM was programmed when their leader went out, made when
// the host reads and delivered as a bulk endpoint delivers them.
#include <algorithm>
#include <cstring>

#include "CameraImpl.h"

namespace Dadad::U3vsim {

using Detail::Clock;
using Detail::SFrame;
using Detail::SSegment;

namespace {

// What one frame's faults make of it.
struct SFrameFaults
{
    // The flags are separate from their values because 0 is a valid value for each of them.
    bool restart = false;
    uint64_t restartAt = 0;
    uint64_t gap = 0;
    bool noTrailer = false;
    bool shortPayload = false;
    uint64_t payloadBytes = 0;
    bool otherValidSize = false;
    uint64_t validSize = 0;
    bool status = false;
    uint16_t statusValue = 0;
    // SIZE_MAX stands for no limit: makeLeader gets it for a frame without this fault.
    size_t leaderBytes = SIZE_MAX;
};

// Merges the faults due for this frame and uses up one frame of each, so it must run exactly once
// per frame. Gaps add up; for the other kinds the last in the queue wins.
SFrameFaults takeFaults(std::deque<SStreamFault>& faults)
{
    SFrameFaults out;
    for (auto it = faults.begin(); it != faults.end();) {
        // Still frames to let pass: with `after` at 2, two frames go out untouched and the third
        // is hit.
        if (it->after > 0) {
            --it->after;
            ++it;
            continue;
        }
        switch (it->kind) {
        case EStreamFault::BlockIdGap:
            out.gap += it->value;
            break;
        case EStreamFault::BlockIdRestart:
            out.restart = true;
            out.restartAt = it->value;
            break;
        case EStreamFault::NoTrailer:
            out.noTrailer = true;
            break;
        case EStreamFault::ShortPayload:
            out.shortPayload = true;
            out.payloadBytes = it->value;
            break;
        case EStreamFault::OtherValidSize:
            out.otherValidSize = true;
            out.validSize = it->value;
            break;
        case EStreamFault::ErrorStatus:
            out.status = true;
            out.statusValue = static_cast<uint16_t>(it->value);
            break;
        case EStreamFault::ShortLeader:
            out.leaderBytes = static_cast<size_t>(it->value);
            break;
        }
        // A count of 0 lasts for good, and a count of 1 is removed after this frame. The test for
        // 0 comes first, or the decrement would wrap.
        if (it->frames != 0 && --it->frames == 0)
            it = faults.erase(it);
        else
            ++it;
    }
    return out;
}

}  // namespace

// Called on changes of the enable bit only. Enabling starts the block IDs at 1 again; disabling
// drops the frame in progress and counts it as abandoned. Fills already handed out hold their own
// reference to it.
void CCamera::Impl::streamEnabledLocked(bool enabled)
{
    if (enabled) {
        device.nextBlockId = 1;
        device.nextFrameAt = Clock::now();
        frameDue.notify_all();
        return;
    }
    if (device.frame)
        ++stats.abandoned;
    device.frame.reset();
}

// Start and stop both discard pending triggers. A stop leaves the frame in progress alone, so the
// host still receives the rest of it.
void CCamera::Impl::acquisitionLocked(bool start)
{
    device.acquiring = start;
    device.pendingTriggers = 0;
    if (start) {
        device.nextFrameAt = Clock::now();
        frameDue.notify_all();
    }
}

namespace {

bool streamEnabled(const CRegisterMap& map, const SConfig& config)
{
    // The capability and channel count come first, so the control register is read only where its
    // block exists.
    return (config.sbrmCapability & Sbrm::CapSirm) != 0 && config.streamChannels > 0 &&
           (map.value32(Map::Sirm + Sirm::Control) & Sirm::ControlEnable) != 0;
}

}  // namespace

// A true result has already used up a queued frame, a trigger or a time slot, so the caller must
// start a frame.
bool CCamera::Impl::frameDueLocked(Clock::time_point now, Clock::time_point& wake)
{
    if (!streamEnabled(map, config))
        return false;
    // Queued frames go before all else and need no acquisition, only an enabled stream.
    if (queuedFrames > 0) {
        --queuedFrames;
        return true;
    }
    if (!device.acquiring)
        return false;
    if (device.triggerMode) {
        if (device.pendingTriggers == 0)
            return false;
        --device.pendingTriggers;
        return true;
    }
    // Without a rate, a frame is due whenever the host asks for one.
    if (frameRate <= 0)
        return true;
    if (now < device.nextFrameAt) {
        wake = std::min(wake, device.nextFrameAt);
        return false;
    }
    // At 10 frames per second a frame due at 0 ms and read at 30 sets the next to 100; read at 350
    // it sets the next to 350.
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / frameRate));
    // a host that reads late gets the next frame at once, not a burst of the ones it missed
    device.nextFrameAt = std::max(device.nextFrameAt + period, now);
    return true;
}

bool CCamera::Impl::nextFrameLocked(Detail::Guard& guard, Clock::time_point deadline)
{
    const Clock::time_point now = Clock::now();
    Clock::time_point wake = deadline;
    // Asked before the deadline is checked, so a read with timeout 0 still gets a frame that is
    // due.
    if (frameDueLocked(now, wake)) {
        startFrameLocked();
        return true;
    }
    if (now >= deadline)
        return false;
    // The lock is released while waiting, so the camera may be unplugged or the stream disabled
    // meanwhile. True therefore means only "look again", which also covers spurious wakeups.
    frameDue.wait_until(guard, wake);
    return true;
}

bool CCamera::Impl::copySegmentLocked(Detail::STransferState& transfer, uint16_t packet)
{
    const std::shared_ptr<const SFrame> frame = device.frame;
    const SSegment& segment = frame->segments[device.segment];
    const uint64_t remaining = segment.bytes - device.segmentOffset;
    const size_t room = transfer.bytes - transfer.filled;
    // whole packets that fit; the last packet of a segment is short unless the segment is a multiple
    // of the packet size (a zero-length segment is a zero-length packet)
    const bool fits = remaining <= room;
    // With 1024-byte packets, 5000 bytes remaining and room for 3000, two packets (2048) fit. As
    // 952 bytes of room are left over, the third packet overflows: 3000 bytes are copied, 3072
    // consumed and 72 lost.
    const size_t take = fits ? static_cast<size_t>(remaining) : room - room % packet;
    const bool shortPacket = fits && (segment.bytes % packet != 0 || segment.bytes == 0);
    // a packet larger than the room left: the room fills, the packet's rest is lost
    const bool overflow = !fits && take < room;
    const size_t copy = overflow ? room : take;
    const uint64_t consumed = overflow ? std::min<uint64_t>(remaining, take + packet) : take;
    // Payload is only noted here, yet `filled` advances as if it were written; streamInLocked
    // makes the bytes later. Leader and trailer are small and copied at once.
    if (segment.kind == SSegment::Payload) {
        transfer.fills.push_back({frame, segment.payloadOffset + device.segmentOffset, transfer.filled, copy});
    } else if (copy > 0) {
        const std::vector<uint8_t>& block = segment.kind == SSegment::Leader ? frame->leader : frame->trailer;
        std::memcpy(transfer.buffer + transfer.filled, block.data() + device.segmentOffset, copy);
    }
    transfer.filled += copy;
    device.segmentOffset += consumed;
    if (device.segmentOffset == segment.bytes)
        nextSegmentLocked();
    if (overflow)
        transfer.status = ETransferStatus::Overflow;
    return !overflow && !shortPacket;
}

// Must be entered with the lock held. A read runs on across segments, and even into the next
// frame, until a short packet, a full buffer, an overflow or the timeout ends it. A timeout still
// reports the bytes gathered so far.
STransfer CCamera::Impl::streamInLocked(Detail::Guard& guard, uint8_t* buffer, size_t bytes,
                                        std::chrono::milliseconds timeout, bool fillPayload)
{
    if (bytes == 0)
        return {ETransferStatus::Ok, 0};
    const uint64_t unplugsAtStart = unplugs;
    const Clock::time_point deadline = Clock::now() + timeout;
    const uint16_t packet = streamPacketLocked();
    Detail::STransferState transfer;
    transfer.buffer = buffer;
    transfer.bytes = bytes;
    while (transfer.filled < bytes) {
        // Checked on each round because nextFrameLocked may have slept; bytes gathered before an
        // unplug are not reported.
        if (transferEndsLocked(unplugsAtStart))
            return {ETransferStatus::NoDevice, 0};
        if (!device.frame) {
            if (!nextFrameLocked(guard, deadline)) {
                transfer.status = ETransferStatus::Timeout;
                break;
            }
            continue;
        }
        if (!copySegmentLocked(transfer, packet))
            break;
    }
    // the payload is the bulk of the bytes: made without the lock, from the frames' fixed plans
    guard.unlock();
    // without the fill, the first bytes of each piece still are the payload's: a leader or trailer
    // left in a reused buffer must not read as one
    constexpr size_t kMarkBytes = 4;
    for (const Detail::SFill& fill : transfer.fills)
        writePayload(fill.frame->blockId, fill.frame->overlays, fill.payloadOffset, buffer + fill.at,
                     fillPayload ? fill.bytes : std::min(fill.bytes, kMarkBytes));
    return {transfer.status, transfer.filled};
}

void CCamera::Impl::startFrameLocked()
{
    const SFrameFaults faults = takeFaults(streamFaults);
    // A restart sets the base and a gap is added to it: restart at 5 with a gap of 2 gives block
    // 7, and the next frame is 8.
    uint64_t blockId = faults.restart ? faults.restartAt : device.nextBlockId;
    blockId += faults.gap;
    device.nextBlockId = blockId + 1;

    auto frame = std::make_shared<SFrame>();
    frame->blockId = blockId;
    // Taken once, so the leader and the timestamp chunk carry the same time.
    const uint64_t timestamp = nowNs();
    const uint16_t payloadType = device.chunkMode ? config.chunkPayloadType : uint16_t(Stream::Image);
    const uint64_t payload = payloadBytesLocked();
    if (device.chunkMode)
        frame->overlays = chunkLayoutLocked(blockId, timestamp).overlays();
    // The fault can only shorten: a size above the real payload changes nothing.
    const uint64_t available = faults.shortPayload ? std::min(payload, faults.payloadBytes) : payload;

    const uint64_t sirm = Map::Sirm;
    const uint32_t transferSize = map.value32(sirm + Sirm::PayloadTransferSize);
    const uint32_t transferCount = map.value32(sirm + Sirm::PayloadTransferCount);
    const uint32_t final1 = map.value32(sirm + Sirm::FinalTransfer1Size);
    const uint32_t final2 = map.value32(sirm + Sirm::FinalTransfer2Size);
    // What the host's programmed transfers can hold, in 64 bits so the product doesn't wrap. A
    // payload beyond it is cut, and the trailer reports an overrun.
    const uint64_t capacity = uint64_t(transferSize) * transferCount + final1 + final2;
    const uint64_t sent = std::min(available, capacity);

    SLeader leader{blockId, payloadType, timestamp, device.pixelFormat, device.width, device.height, 0};
    frame->leader = makeLeader(leader, faults.leaderBytes);
    frame->segments.push_back({SSegment::Leader, 0, frame->leader.size()});
    uint64_t offset = 0;
    // Adds one payload segment, clipped to what is left; an empty piece adds none. 2500 bytes in
    // transfers of 1024 become 1024, 1024 and 452, and the final transfers then add nothing.
    auto cut = [&frame, &offset, sent](uint64_t size) {
        const uint64_t n = std::min(size, sent - offset);
        if (n > 0)
            frame->segments.push_back({SSegment::Payload, offset, static_cast<size_t>(n)});
        offset += n;
    };
    // bounded by the bytes sent: a count the host wrote wildly ends with them
    for (uint32_t i = 0; transferSize > 0 && i < transferCount && offset < sent; ++i)
        cut(transferSize);
    cut(final1);
    cut(final2);
    frame->payloadBytes = sent;

    STrailer trailer;
    trailer.blockId = blockId;
    trailer.status = faults.status ? faults.statusValue : (available > capacity ? Stream::StatusDataOverrun : 0);
    // A short payload still claims the full size: of 1000 bytes cut to 600, the trailer says 1000,
    // so the host can notice the loss.
    trailer.validPayloadSize = faults.otherValidSize ? faults.validSize : (faults.shortPayload ? payload : sent);
    trailer.sizeY = payloadType == Stream::Chunk ? 0 : device.height;
    // Without the trailer the frame ends with its last payload segment, and the next leader
    // follows directly.
    if (!faults.noTrailer) {
        frame->trailer = makeTrailer(trailer);
        frame->segments.push_back({SSegment::Trailer, 0, frame->trailer.size()});
    }

    // Counted at the start, so frames abandoned later are included; payload bytes are added only
    // once a frame is complete.
    ++stats.frames;
    stats.lastBlockId = blockId;
    device.frame = std::move(frame);
    device.segment = 0;
    device.segmentOffset = 0;
}

void CCamera::Impl::nextSegmentLocked()
{
    const SFrame& frame = *device.frame;
    if (frame.segments[device.segment].kind == SSegment::Trailer)
        ++stats.trailers;
    device.segmentOffset = 0;
    if (++device.segment < frame.segments.size())
        return;
    stats.payloadBytes += frame.payloadBytes;
    // Has to come last: `frame` refers to the object that this may free.
    device.frame.reset();
}

}  // namespace Dadad::U3vsim
