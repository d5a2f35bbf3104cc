// What one simulated camera is: identity, network settings, image, stream, capabilities and faults,
// set by options (--key=value) or a config file of key=value lines.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <string>

namespace Dadad::Gvsim {

// Misbehaviours a hostile camera shows, to test that a client survives them (hostile=NAME,NAME,...).
enum class EHostile : uint32_t
{
    // control channel
    kPendingForever,  // every command answered by PENDING_ACK, never by its acknowledge
    kStaleAckId,      // acknowledges carry the id of an earlier command
    kWrongAckId,      // acknowledges carry an id no command had
    kTruncatedAck,    // acknowledges cut short of their announced length
    kWrongStatus,     // acknowledges carry an error status for commands that succeeded
    kSilentAfter,     // no answer at all after `hostileAfter` commands
    // stream: leader, trailer and data packets that lie
    kLeaderHuge,        // leader says 65535x65535
    kLeaderTiny,        // leader says 16x16
    kLeaderZero,        // leader says 0x0
    kLeaderFormat,      // leader names a pixel format needing more bytes than the payload holds
    kUnknownPayload,    // leader carries a payload type no standard defines
    kTrailerSizeY,      // trailer gives another size y than the leader
    kShortPacket,       // one data packet (not the last) 100 bytes long
    kLongPacket,        // one data packet 200 bytes longer than negotiated
    kHeaderOnlyPacket,  // one data packet of its header alone
    kIdBeyondTrailer,   // one extra data packet whose id lies beyond the trailer's
    kIdHuge,            // one extra data packet with id 0xFFFFF0
    kWrongBlockId,      // one data packet per frame carries another block's id
    kCount
};
// Name of a mode as the option takes it; nullptr past the last.
const char* hostileName(EHostile mode);

struct SConfig
{
    // network: the only address the simulator binds; port 0 picks a free one (in-process tests)
    std::string address = "127.0.0.1";
    uint16_t gvcpPort = 3956;
    // also receive broadcast discovery (binds 255.255.255.255 on the port); only inside a test network
    bool listenBroadcast = false;
    // card whose address FORCEIP changes; empty: FORCEIP only rebinds to the new address
    std::string interfaceName;
    uint32_t subnetMask = 0xFFFFFF00;
    uint32_t gateway = 0;
    uint32_t ipConfig = 0x6;  // current IP configuration: bit 0 persistent, 1 DHCP, 2 link-local
    std::array<uint8_t, 6> mac{{0x02, 0x00, 0x5E, 0x10, 0x00, 0x01}};

    // identity
    std::string manufacturer = "Dadad";
    std::string model = "GigE Vision Simulator";
    std::string deviceVersion = "1.0.0";
    std::string manufacturerInfo = "Test peer of the dadad SDK";
    std::string serial = "GVSIM0001";
    std::string userName;

    // image and stream
    uint32_t width = 640;
    uint32_t height = 480;
    uint32_t sensorWidth = 4096;
    uint32_t sensorHeight = 3072;
    uint32_t pixelFormat = 0x01080001;  // Mono8
    // frames carry a picture (Picture.h) a person can read; false: the 256-byte pattern (Gvsp.h), as the
    // line-rate sender's always do
    bool picture = true;
    uint32_t packetSize = 1500;  // SCPS: IP packet bytes, headers included
    double frameRate = 25.0;
    uint32_t frames = 0;                 // frames per acquisition; 0 until stopped
    uint16_t blockIdStart = 1;           // first 16-bit block id (near 65535 to cross the wrap early)
    uint16_t chunkPayloadType = 0x4001;  // payload type in chunk mode: 4 or 0x4001
    uint32_t historyBlocks = 64;         // blocks kept for PACKETRESEND

    // GenICam file: empty serves the built-in one; `xmlZipped` serves it as a .zip
    std::string xmlFile;
    bool xmlZipped = false;

    // GVCP capabilities
    bool resend = true;
    bool pendingAck = true;
    bool events = true;
    bool extendedIds = false;  // 64-bit block ids on stream and message channel from the start
    bool writeMem = true;
    bool concatenation = true;
    uint32_t heartbeatTimeoutMs = 3000;
    // answers of slow commands (user set load and save, or every command with slowAll) come this many
    // milliseconds late, announced by PENDING_ACK when the capability is on
    uint32_t pendingMs = 0;
    bool slowAll = false;

    // stream faults, applied to first transmissions only, so that resends recover them
    std::set<uint32_t> dropPacketIds;
    uint32_t dropPermille = 0;
    uint32_t duplicatePermille = 0;
    uint32_t reorderWindow = 0;  // packets shuffled within windows of this size
    uint32_t errorEvery = 0;     // every Nth frame carries errorStatus
    uint16_t errorStatus = 0x8001;
    uint32_t seed = 1;

    // line-rate mode: packets prepared ahead, sent with sendmmsg from `threads` threads, paced to
    // `ratePps` spread evenly over each frame, as on a wire (0 = as fast as the link takes)
    bool lineRate = false;
    uint32_t threads = 4;
    uint64_t ratePps = 0;
    // when set, a line per frame once its trailer went out, "BLOCK_ID NANOSECONDS" (CLOCK_MONOTONIC),
    // appended to this file: what a receiver's latency is measured from
    std::string frameEndLog;

    // misbehaviours (EHostile bits); `hostileAfter` is the command count for kSilentAfter
    uint32_t hostile = 0;
    uint32_t hostileAfter = 0;
    bool isHostile(EHostile mode) const { return (hostile & (1u << static_cast<uint32_t>(mode))) != 0; }

    bool verbose = false;
};

// Applies one option; false with a reason for an unknown key or a bad value.
bool applyOption(SConfig& config, const std::string& key, const std::string& value, std::string& error);
// Applies every "key=value" line of a file ('#' starts a comment).
bool loadConfigFile(SConfig& config, const std::string& path, std::string& error);
// PFNC value of a pixel format name (Mono8, Mono16, RGB8, ...); 0 when unknown.
uint32_t pixelFormatValue(const std::string& name);
// Bits per pixel of a PFNC value (its bits 16-23).
uint32_t bitsPerPixel(uint32_t pixelFormat);
bool parseIpv4(const std::string& text, uint32_t& address);
std::string ipv4Text(uint32_t address);
// One line per key with its meaning, for --help.
const char* optionHelp();

}  // namespace Dadad::Gvsim
