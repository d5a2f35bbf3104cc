// An emulated USB3 Vision camera: its identity and descriptors, its register map (the bootstrap
// registers, a manifest with its own GenICam file, user data, device log, software triggers and the
// features its file maps), a GenCP server with faults on demand, a stream generator, and unplugging.
// The byte-level interface at the end is what the stand-ins of the kernel module and of libusb serve.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Descriptors.h"
#include "Protocol.h"

namespace Dadad::U3vsim {

struct SConfig
{
    SIdentity identity;
    uint16_t streamChannels = 1;  // one SIRM each; the generator streams channel 0
    uint64_t sbrmCapability = Sbrm::CapSirm | Sbrm::CapEirm;
    uint32_t maxResponseTimeMs = 500;
    uint32_t alignmentExponent = 9;  // payload sizes align to 2^9 bytes
    uint32_t width = 640;
    uint32_t height = 480;
    uint32_t pixelFormat = Pixel::Mono8;
    uint32_t widthMax = 8192;
    uint32_t heightMax = 8192;
    // The file the manifest serves: the built-in description when empty; zipped when asked.
    std::vector<uint8_t> xmlFile;
    bool zipXml = false;
    std::string xmlFileName;                                 // the name inside the zip; "<model>.xml" when empty
    uint16_t chunkPayloadType = Stream::ImageExtendedChunk;  // sent while ChunkModeActive is 1
    double frameRate = 0;  // free run, frames per second; 0: a frame whenever the host reads one
    size_t logMemoryBytes = 0x10000;
};

// One GenCP command as the server saw it.
struct STransaction
{
    std::chrono::steady_clock::time_point time;
    uint16_t command = 0;  // 0 for a transfer that was no command
    uint16_t flags = 0;
    uint16_t requestId = 0;
    uint64_t address = 0;
    uint32_t length = 0;     // bytes asked to read, or given to write
    uint16_t status = 0;     // of the acknowledge (sent or not)
    bool answered = false;   // an acknowledge of this command was queued, faults included
    bool malformed = false;  // dropped as no command (too short, wrong prefix)
};

enum class EAckFault
{
    Silence,         // no acknowledge; the command still takes effect
    Pending,         // a PENDING_ACK (value: its timeout in ms) first, the acknowledge after `delay`
    EndlessPending,  // PENDING_ACKs every `delay`, never the acknowledge, until the next command
    StaleId,         // the acknowledge carries another id (value, or the request id - 1 when 0)
    Status,          // the acknowledge has status `value`; the command takes no effect
    Truncate,        // the acknowledge is cut to `value` bytes
    WrongPrefix,     // the acknowledge's prefix is not "U3VC"
    Longer,          // `value` bytes more data than asked (READMEM), or after the fields (WRITEMEM)
    Delay,           // the acknowledge comes `delay` later than the latency says
};

struct SAckFault
{
    explicit SAckFault(EAckFault kindIn = EAckFault::Silence, uint16_t valueIn = 0)
        : kind(kindIn)
        , value(valueIn)
    {}

    EAckFault kind;
    uint16_t value;
    std::chrono::milliseconds delay{0};
    bool thenAnswer = false;          // StaleId, WrongPrefix: the right acknowledge follows
    std::optional<uint64_t> address;  // only commands at this address
    unsigned after = 0;               // matching commands let through first
    unsigned count = 1;               // matching commands it applies to; 0: every one
};

enum class EStreamFault
{
    BlockIdGap,      // `value` block ids left out before the frame
    BlockIdRestart,  // the frame has block id `value` and the following count on from it
    NoTrailer,       // the frame ends without its trailer
    ShortPayload,    // only `value` payload bytes are sent; leader and trailer tell the full size
    OtherValidSize,  // the trailer's valid payload size is `value`
    ErrorStatus,     // the trailer's status is `value`
    ShortLeader,     // the leader is cut to `value` bytes
};

struct SStreamFault
{
    explicit SStreamFault(EStreamFault kindIn = EStreamFault::NoTrailer, uint64_t valueIn = 0)
        : kind(kindIn)
        , value(valueIn)
    {}

    EStreamFault kind;
    uint64_t value;
    unsigned after = 0;   // frames let through first
    unsigned frames = 1;  // frames it applies to; 0: every one
};

struct SStreamStats
{
    uint64_t frames = 0;  // leaders sent
    uint64_t trailers = 0;
    uint64_t payloadBytes = 0;
    uint64_t abandoned = 0;  // frames cut off by a disable or an unplug
    uint64_t lastBlockId = 0;
};

enum class ETransferStatus
{
    Ok,
    Timeout,
    NoDevice,  // unplugged, before or during the transfer
    Stall,     // endpoint 0: a request the camera does not take
    Overflow,  // a packet larger than the room left (the room is filled, the packet's rest is lost)
};

struct STransfer
{
    ETransferStatus status = ETransferStatus::Ok;
    size_t bytes = 0;
};

// A standard request on endpoint 0.
struct SSetup
{
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;
};

struct SPlugEvent
{
    bool plugged = false;
    SIdentity identity;  // as the camera is (or was, for an unplug) on the bus
};

// Owns:      its state; no thread. The stream and the acknowledges are made when the host reads.
// Calls in:  every member, from any thread. The blocking reads (controlIn, streamIn) wait at most
//            their timeout and return at once on an unplug.
// Calls out: plug listeners, from unplug() and replug(), on the caller's thread.
// Locks:     a listener mutex, then a state mutex. Plug listeners are called under the listener
//            mutex only, so that a listener removed returns no more; a listener must not add or remove
//            listeners nor plug this camera.
class CCamera
{
public:
    explicit CCamera(SConfig config = {});
    ~CCamera();
    CCamera(const CCamera&) = delete;
    CCamera& operator=(const CCamera&) = delete;

    // ---- identity and descriptors
    SIdentity identity() const;
    std::string entryName() const;  // the sysfs device entry: "2-1"
    std::vector<uint8_t> descriptorsFile() const;
    std::vector<uint8_t> deviceDescriptor() const;
    // Empty when there is no such configuration or string.
    std::vector<uint8_t> configurationDescriptor(uint8_t index) const;
    std::vector<uint8_t> stringDescriptor(uint8_t index) const;
    // The stream endpoint's packet size as the link carries it (its wMaxPacketSize; the link's bulk size
    // when the descriptor says 0).
    uint16_t streamPacketSize() const;

    // ---- the byte-level interface
    // One command transfer to the control channel's OUT endpoint.
    ETransferStatus controlOut(const uint8_t* data, size_t bytes);
    // One acknowledge transfer from its IN endpoint, waiting until one is due.
    STransfer controlIn(uint8_t* buffer, size_t capacity, std::chrono::milliseconds timeout);
    // A standard request on endpoint 0 (GET_DESCRIPTOR of device, configuration and strings, and
    // the few others a host sends); `data` holds setup.length bytes.
    STransfer controlRequest(const SSetup& setup, uint8_t* data);
    // One transfer of at most `bytes` from the stream endpoint, as the bus delivers it: it ends when
    // full or at a short packet (the end of a leader, a final transfer, a trailer). Without
    // `fillPayload` the payload's bytes in `buffer` are left as they stand but for the first 4 of each
    // transfer (leaders and trailers are written), so that a receiver's benchmark does not measure the
    // pattern and a block left in a reused buffer is not read again.
    STransfer streamIn(uint8_t* buffer, size_t bytes, std::chrono::milliseconds timeout, bool fillPayload = true);

    // ---- the GenCP server
    void setLatency(std::chrono::milliseconds latency);  // before every acknowledge
    void addAckFault(const SAckFault& fault);
    void clearAckFaults();
    std::vector<STransaction> transactions() const;  // the last kLogEntries
    void clearTransactions();
    static constexpr size_t kLogEntries = 100000;

    // ---- the device's own view of its memory (no hooks, no access modes)
    bool peek(uint64_t address, uint8_t* out, size_t bytes) const;
    uint32_t peek32(uint64_t address) const;
    uint64_t peek64(uint64_t address) const;
    std::vector<uint8_t> servedXml() const;  // the manifest's file, as served

    // ---- user data, device log, triggers
    std::vector<uint8_t> committedUserData() const;
    unsigned userDataCommits() const;
    std::vector<std::string> logCommands() const;      // texts written to the log command register
    std::vector<std::string> logTextCommands() const;  // texts written to the command/text register
    std::vector<uint32_t> logControlWrites() const;
    // Queued for the host to read back from the text register, after the replies to its commands.
    void appendLogText(const std::string& text);
    void setLogMemory(const std::vector<uint8_t>& bytes);  // cut or zero-padded to its size
    unsigned softwareTriggers() const;

    // ---- the stream
    // Every frame needs channel 0's SIRM control at 1; enabling it starts the block ids at 1 again.
    // Besides the frames asked for here, frames come while AcquisitionStart stands (until
    // AcquisitionStop): free running with TriggerMode Off, one per software-trigger write with it On.
    void setFrameRate(double framesPerSecond);
    // Frames sent while the stream is enabled, whatever the acquisition and trigger state.
    void sendFrames(unsigned count);
    void addStreamFault(const SStreamFault& fault);
    void clearStreamFaults();
    SStreamStats streamStats() const;

    // ---- the bus
    // Leaves the bus: every transfer fails with NoDevice, waits end, listeners are told; idempotent.
    void unplug();
    // Comes back powered up afresh (registers as at construction, committed user data kept), at a new
    // address when one is given.
    void replug(std::optional<uint8_t> address = {});
    bool plugged() const;
    using PlugListener = std::function<void(const SPlugEvent&)>;
    int addPlugListener(PlugListener listener);
    void removePlugListener(int id);

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

// The built-in GenICam file (little-endian registers, the camera's feature map).
const std::string& builtinXml();

}  // namespace Dadad::U3vsim
