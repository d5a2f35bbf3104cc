// The simulated camera's firmware upgrade: its registers and a TFTP client that fetches the file from
// the server address the host wrote, block by block, with faults on demand and a progress its owner
// drives.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Dadad::Gvsim {

class CSimulator;

namespace Upgrade {
constexpr uint32_t DeviceId = 0x000000D8;  // 16 bytes: the serial number area
constexpr uint32_t DeviceIdBytes = 16;
constexpr uint32_t Handshake = 0xEFFFFFE4;
constexpr uint32_t ServerAddress = 0xEFFFFFEC;  // 16 bytes of dotted text, zero-padded
constexpr uint32_t ServerAddressBytes = 16;
constexpr uint32_t Command = 0xEFFFFFFC;
constexpr uint32_t Progress = 0xEFFFFFE8;
constexpr uint32_t Done = 0xEFFFFFC4;
constexpr uint32_t CommandStart = 1;
constexpr uint16_t TftpPort = 69;
constexpr uint16_t StateBusy = 5;  // the progress word before any other
}  // namespace Upgrade

struct SUpgradeConfig
{
    std::string fileName = "firmware.bin";  // what the device asks for
    // The progress follows the transfer: state 4 while it runs, then 0 with 100 % once the last block
    // arrived. Otherwise it holds what setProgress gave.
    bool autoProgress = false;
    bool keepData = true;   // the data received stays in the record (a long-running program drops it)
    uint32_t waitMs = 300;  // for the next block before the last datagram goes again
    uint32_t retries = 8;   // sends again of one datagram before the transfer is given up
    uint32_t transferLimitMs = 300000;
};

// Applied to the transfers that start after setFaults; block numbers as on the wire.
struct SUpgradeFaults
{
    std::set<uint16_t> loseAcks;     // the first ACK of these blocks is not sent, as if lost on the way
    std::set<uint16_t> loseBlocks;   // the first arrival of these blocks is dropped, as if lost
    std::set<uint16_t> repeatAcks;   // these ACKs go twice at once
    uint16_t errorAfter = 0;         // this block is answered with an ERROR, which ends the transfer
    uint16_t requestAgainAfter = 0;  // this block is answered with a new read request, once
};

enum class ETransferEnd
{
    kRunning,
    kComplete,        // the short last block arrived and was acknowledged
    kErrorSent,       // the device ended it with an ERROR
    kServerError,     // the server sent an ERROR
    kRequestedAgain,  // the device asked for the file again
    kGaveUp,          // nothing came after every repeat, or the time limit passed
    kStopped,         // a new command or the end of the device
};

// One read request and what came of it.
struct SUpgradeTransfer
{
    std::string server;         // address the request went to
    uint16_t serverPort = 0;    // port of the first DATA block (the server's transfer socket)
    std::vector<uint8_t> file;  // the data of the blocks taken, in order (with keepData)
    std::vector<uint32_t> blockSizes;
    uint32_t duplicates = 0;  // DATA of the last block taken that came again
    bool duplicatesUnchanged = true;
    uint32_t repeats = 0;         // datagrams sent again after a wait
    uint32_t strayDatagrams = 0;  // from another port, or out of order
    ETransferEnd end = ETransferEnd::kRunning;
    double seconds = 0;
};

// What the host did to the upgrade registers, in order.
struct SUpgradeRecord
{
    std::vector<uint32_t> writes;      // addresses of the writes to the upgrade registers
    std::vector<uint32_t> handshakes;  // values written, accepted or not
    std::string serverAddress;
    std::vector<uint32_t> commands;    // values written, accepted or not
    std::vector<uint32_t> doneWrites;  // values written to Done, as on the wire
    std::vector<std::chrono::steady_clock::time_point> progressReads;
    std::vector<SUpgradeTransfer> transfers;
};

// Owns:      the client thread (construction to destruction) and the socket of the transfer under way.
// Calls in:  the register hooks on the simulator's control thread, under the simulator's state mutex;
//            the other members from any thread.
// Calls out: nothing: the client thread never touches the simulator.
// Locks:     the state's mutex guards everything shared; it is taken under the simulator's state mutex
//            (hooks), never the other way.
class CSimulatorUpgrade
{
public:
    // Adds the registers to the simulator's map (before its start). The hooks share the state, so the
    // simulator may outlive this object; commands are then no longer served.
    CSimulatorUpgrade(CSimulator& simulator, SUpgradeConfig config = {});
    ~CSimulatorUpgrade();
    CSimulatorUpgrade(const CSimulatorUpgrade&) = delete;
    CSimulatorUpgrade& operator=(const CSimulatorUpgrade&) = delete;

    void setFaults(const SUpgradeFaults& faults);
    // The word read from Progress (bits 0 to 7 state, 8 to 15 percent).
    void setProgress(uint16_t word);
    SUpgradeRecord record() const;
    // Waits until `count` transfers have ended; false on timeout.
    bool waitTransfers(size_t count, std::chrono::milliseconds limit) const;

    // The answer the device accepts: the four big-endian words of the device ID exclusive-or'ed.
    static uint32_t expectedHandshake(const uint8_t* deviceId);

    // what the hooks, the client thread and this object share
    struct SState;

private:
    void clientLoop();

    std::shared_ptr<SState> m_state;
    std::thread m_client;  // last: ends first
};

// The program's options "upgrade=0|1" (the device is there) and "upgrade-file=NAME".
bool isUpgradeOption(const std::string& key);
// False with a reason for a bad value.
bool applyUpgradeOption(SUpgradeConfig& config, bool& enabled, const std::string& key, const std::string& value,
                        std::string& error);

}  // namespace Dadad::Gvsim
