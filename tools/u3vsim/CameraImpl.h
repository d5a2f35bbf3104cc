// Internal state of CCamera, shared by its sources: Camera.cpp (identity, descriptors, the bus, the
// device-side queries), CameraRegisters.cpp (the register map and what writes do), CameraControl.cpp
// (the GenCP server) and CameraStream.cpp (the stream generator).
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Camera.h"
#include "Descriptors.h"
#include "Gencp.h"
#include "RegisterMap.h"
#include "StreamBlocks.h"

namespace Dadad::U3vsim {
namespace Detail {

using Clock = std::chrono::steady_clock;
using Guard = std::unique_lock<std::mutex>;

struct SAnswer
{
    std::vector<uint8_t> bytes;
    Clock::time_point due;
    bool pending = false;  // a PENDING_ACK
};

// PENDING_ACKs that go on until the next command.
struct SEndlessPending
{
    bool active = false;
    uint16_t ackId = 0;
    uint16_t timeoutMs = 0;
    std::chrono::milliseconds interval{0};
};

// A frame as planned when its leader goes out: the SIRM as it was programmed then, and the faults.
struct SSegment
{
    enum EKind
    {
        Leader,
        Payload,
        Trailer,
    } kind = Payload;
    uint64_t payloadOffset = 0;
    size_t bytes = 0;
};

struct SFrame
{
    uint64_t blockId = 0;
    std::vector<uint8_t> leader;
    std::vector<uint8_t> trailer;
    std::vector<SOverlay> overlays;
    std::vector<SSegment> segments;
    uint64_t payloadBytes = 0;  // sent
};

// Payload bytes to make into the host's buffer once the state lock is released.
struct SFill
{
    std::shared_ptr<const SFrame> frame;
    uint64_t payloadOffset = 0;
    size_t at = 0;
    size_t bytes = 0;
};

// One stream transfer in progress.
struct STransferState
{
    uint8_t* buffer = nullptr;
    size_t bytes = 0;
    size_t filled = 0;
    ETransferStatus status = ETransferStatus::Ok;
    std::vector<SFill> fills;
};

// What a power-up sets: the features, the acquisition, the log text, the stream's progress.
struct SDeviceState
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pixelFormat = 0;
    bool locked = false;
    bool chunkMode = false;
    uint32_t chunkSelector = 0;
    std::array<bool, Map::ChunkCount> chunkEnable{};
    bool acquiring = false;
    bool triggerMode = false;
    unsigned pendingTriggers = 0;
    std::string logText;  // for the host to read back
    uint64_t timestampLatch = 0;
    // the stream
    std::shared_ptr<const SFrame> frame;  // in progress, or null
    size_t segment = 0;                   // in progress within the frame
    uint64_t segmentOffset = 0;
    uint64_t nextBlockId = 1;
    Clock::time_point nextFrameAt;
};

}  // namespace Detail

struct CCamera::Impl
{
    explicit Impl(SConfig configIn);

    // Camera.cpp
    void powerUpLocked();
    uint64_t nowNs() const;
    uint16_t streamPacketLocked() const;
    bool transferEndsLocked(uint64_t unplugsAtStart) const;

    // CameraRegisters.cpp
    void buildMapLocked();
    void addBootstrapLocked();
    void addManifestLocked();
    void addFeaturesLocked();
    void addDeviceAreasLocked();
    uint64_t payloadBytesLocked() const;
    SChunkLayout chunkLayoutLocked(uint64_t blockId, uint64_t timestamp) const;
    void refreshPayloadLocked();
    uint16_t writeFeatureLocked(uint64_t address, uint32_t value);
    uint16_t writeSirmLocked(uint16_t channel, uint64_t offset, const uint8_t* data, size_t bytes);
    uint16_t writeAbrmLocked(uint64_t offset, const uint8_t* data, size_t bytes);
    void writeLogTextLocked(const uint8_t* data, size_t bytes);
    void readLogTextLocked(uint8_t* out, size_t bytes);
    void softwareTriggerLocked();

    // CameraControl.cpp
    ETransferStatus controlOutLocked(const uint8_t* data, size_t bytes);
    void endEndlessPendingLocked();
    // Queues what the host hears of one command: its acknowledge as the fault makes it.
    void queueAnswersLocked(const SCommand& command, const std::optional<SAckFault>& fault, std::vector<uint8_t> ack,
                            Detail::Clock::time_point now);
    STransfer controlInLocked(Detail::Guard& guard, uint8_t* buffer, size_t capacity,
                              std::chrono::milliseconds timeout);
    STransfer controlRequestLocked(const SSetup& setup, uint8_t* data) const;

    // CameraStream.cpp
    STransfer streamInLocked(Detail::Guard& guard, uint8_t* buffer, size_t bytes, std::chrono::milliseconds timeout,
                             bool fillPayload);
    // Whether a frame is due now; when one will be otherwise (`wake` kept when none is foreseen).
    bool frameDueLocked(Detail::Clock::time_point now, Detail::Clock::time_point& wake);
    // Starts the next frame when one is due, else waits for one; false at the deadline.
    bool nextFrameLocked(Detail::Guard& guard, Detail::Clock::time_point deadline);
    // Moves what of the current segment fits into the transfer; false when the transfer ends there.
    bool copySegmentLocked(Detail::STransferState& transfer, uint16_t packet);
    void startFrameLocked();
    void nextSegmentLocked();
    void streamEnabledLocked(bool enabled);
    void acquisitionLocked(bool start);

    mutable std::mutex mutex;
    std::condition_variable answerDue;  // an acknowledge queued; an unplug
    std::condition_variable frameDue;   // a frame may be due: enable, start, trigger, sendFrames; an unplug
    const SConfig config;
    const Detail::Clock::time_point born = Detail::Clock::now();

    // ---- guarded by mutex
    SIdentity identity;
    SDescriptors descriptors;
    std::vector<uint8_t> servedXml;
    bool plugged = true;
    uint64_t unplugs = 0;  // a transfer that saw one fails, even when the camera is back
    CRegisterMap map;
    Detail::SDeviceState device;
    std::vector<uint8_t> committedUserData;
    unsigned commits = 0;
    std::vector<std::string> logCommands;
    std::vector<std::string> logTextCommands;
    std::vector<uint32_t> logControlWrites;
    std::vector<uint8_t> logMemory;
    unsigned softwareTriggers = 0;
    // the GenCP server
    std::chrono::milliseconds latency{0};
    std::deque<SAckFault> ackFaults;
    std::deque<Detail::SAnswer> answers;
    Detail::SEndlessPending endless;
    std::deque<STransaction> log;
    // the stream
    double frameRate = 0;
    unsigned queuedFrames = 0;
    std::deque<SStreamFault> streamFaults;
    SStreamStats stats;

    // ---- guarded by listenerMutex, taken before mutex
    std::mutex listenerMutex;
    std::map<int, PlugListener> listeners;
    int nextListener = 1;
};

}  // namespace Dadad::U3vsim
