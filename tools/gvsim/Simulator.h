// A simulated GigE Vision camera: GVCP server, GVSP sender and message channel on one IPv4 address.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Config.h"

namespace Dadad::Gvsim {

class CRegisterMap;

// Counters since start(); a snapshot, each counter read atomically.
struct SStats
{
    uint64_t commands = 0;    // GVCP commands handled
    uint64_t malformed = 0;   // datagrams dropped without an answer
    uint64_t duplicates = 0;  // retransmitted commands answered from the last answer
    uint64_t pendingAcks = 0;
    uint64_t resendRequests = 0;
    uint64_t resentPackets = 0;
    uint64_t unavailablePackets = 0;  // resend requests for blocks no longer kept
    uint64_t testPackets = 0;
    uint64_t frames = 0;
    uint64_t packets = 0;         // GVSP packets sent, resends and test packets not included
    uint64_t payloadBytes = 0;    // UDP payload bytes of those packets
    uint64_t droppedPackets = 0;  // left out on purpose (faults)
    uint64_t eventsAcked = 0;
    uint64_t eventRetries = 0;
    uint64_t eventsLost = 0;       // not acknowledged after every retry, or no channel open
    double lastStreamSeconds = 0;  // length of the last acquisition
    double lastStreamPps = 0;      // packets per second it achieved
};

// Owns:      the GVCP socket (and the broadcast one when configured), the stream and message sockets;
//            the control thread (start() to stop()), the message thread, and while acquiring the stream
//            thread (in line-rate mode with its sender threads).
// Calls in:  start(), stop() and extend() from one owning thread; the other members are thread-safe.
// Locks:     one state mutex guards the register map and all device state; no thread holds it while it
//            sends or waits. A slow command (pending-ms) waits for its answer in the control thread's
//            queue, so the control thread serves PACKETRESEND and other commands meanwhile.
class CSimulator
{
public:
    explicit CSimulator(const SConfig& config);
    ~CSimulator();
    CSimulator(const CSimulator&) = delete;
    CSimulator& operator=(const CSimulator&) = delete;

    // Binds the sockets and starts serving. False with a reason when a socket cannot be made (the
    // address is not local, the port is taken).
    bool start(std::string& error);
    // Ends every thread and closes the sockets; idempotent, the destructor calls it.
    void stop();

    // The GVCP port bound (the configured one, or the one picked for port 0) and the current address
    // (changed by FORCEIP).
    uint16_t gvcpPort() const;
    std::string address() const;

    // Adds registers or areas before start(): later tools extend the map this way.
    void extend(const std::function<void(CRegisterMap&)>& change);

    // Queues an event on the message channel: EVENT, or EVENTDATA when data is given (at most 516
    // bytes). False when the device has no message channel or the data is too long.
    bool fireEvent(uint16_t eventId, const std::vector<uint8_t>& data = {});

    // Streams to ip:port without any client (benchmarks): sets SCDA and SCP and starts acquisition.
    bool startStream(const std::string& ip, uint16_t port, std::string& error);
    void stopStream();
    // Waits until acquisition ends (frame count reached or stopped); false on timeout.
    bool waitStreamEnd(unsigned timeoutMs);
    bool acquiring() const;

    // Replaces the control channel's hostile modes (the EHostile bits kPendingForever to kSilentAfter
    // of modes; others are ignored) while the simulator runs; 0 makes it behave again. They act on
    // register and memory commands: discovery and FORCEIP are answered as usual, so that a hostile camera
    // is still found, but by silent-after, which answers nothing once hostileAfter commands came since
    // start(). Thread-safe.
    void setControlHostile(uint32_t modes);

    SStats stats() const;
    uint32_t registerValue(uint32_t address) const;
    // The GenICam file as served (zipped when so configured) and its URL text.
    std::vector<uint8_t> servedXml() const;
    std::string firstUrl() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The built-in GenICam file.
const std::string& builtinXml();

}  // namespace Dadad::Gvsim
