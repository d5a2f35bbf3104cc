// CUpgradeTask: the firmware upgrade of one camera: command sequence, TFTP transfer or memory push,
// progress polling and the upgrade log.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include <Infra/Mutex.h>
#include <Infra/SharedPtr.h>
#include <Infra/Thread.h>
#include <KXNet/SockAddrIPv4.h>

#include "GenICam/EventArgs.h"
#include "GenICam/Src/UpgradeLog.h"

namespace Vorna {
namespace GenICam {

class CInternalCamera;
class CInternalEventManager;
class CTftpSocket;

// The handshake answer a device expects, derived from its 16-byte device ID.
using UpgradeHandshake = uint32_t (*)(const uint8_t* deviceId16);

// Task state bytes (bits 0 to 7 of the state word); the device's own values pass through as read.
enum : uint8_t
{
    kUpgradeDone = 0,
    kUpgradeMade = 5,
    kUpgradeConnectFailed = 6,
    kUpgradeIdFailed = 7,
    kUpgradeCommandFailed = 8,
    kUpgradeReady = 9,
    kUpgradeLinkLost = 10,
};

// Owns:      its transfer socket (open during a TFTP transfer), the open file, its connection
//            subscription and the push thread "filePushThread"; all end in the destructor.
// Calls in:  startUpgrade from an application thread; updateProgress from the manager's progress thread;
//            fileRequest from the server socket's reactor thread (under the manager's mutex); msgProc
//            from the transfer socket's reactor thread; devLinkNotify from the event hub's thread.
// Calls out: the camera and its assistant, the transfer socket; never under m_mutex except the socket.
// Locks:     m_mutex guards the transfer and the state word; m_logMutex the log and is a leaf. Order:
//            manager mutex, then m_mutex, then the transfer socket's lock.
class CUpgradeTask
{
public:
    // DATA payload per block; a shorter block ends a transfer.
    static constexpr uint32_t kBlockBytes = 512;
    // Block numbers are 16 bits on the wire and the empty last block of a file that ends on a block
    // boundary needs a number too.
    static constexpr uint32_t kMaxBlocks = 65535;

    CUpgradeTask(const Memory::TSharedPtr<CInternalCamera>& camera, UpgradeHandshake handshake);
    CUpgradeTask(const CUpgradeTask&) = delete;
    CUpgradeTask& operator=(const CUpgradeTask&) = delete;
    ~CUpgradeTask();

    // A path ending in ".bin" is the file to push and its directory the root; any other path is the root.
    bool init(const std::string& path);
    bool startUpgrade();
    void updateProgress();
    uint32_t getProgress() const;
    // The log: its first and last entries, with the count of each kind left out between them.
    std::string getLogMemo() const;
    std::string getIpAddr() const;
    std::string getInterfaceIp() const;
    std::string getDevName() const;
    int getInterfaceType() const;
    bool forceIp(const std::string& ip);
    // Whether a read request from the camera is awaited: from just before the command is written until
    // the upgrade finished or failed.
    bool expectsRequest() const;

    // A datagram from the camera's address to the server socket; length bytes, terminated after them.
    void fileRequest(const char* datagram, int length, uint32_t port);
    // A datagram on the transfer socket; length bytes, terminated after them.
    void msgProc(const char* datagram, int length, const char* ip, uint16_t port);
    void devLinkNotify(const SConnectArg& arg);
    bool logProc(const char* format, ...) __attribute__((format(printf, 2, 3)));

    const std::string& rootDirectory() const { return m_root; }
    const std::string& filePath() const { return m_filePath; }

private:
    friend class CUpgradeTaskTestPeer;
    using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

    bool failStart(uint8_t state, const char* message, bool close);
    void setStateLocked(uint8_t state);
    void sendFileLocked(const char* name);
    void sendBlockLocked(uint16_t acknowledged);
    bool errorProcessLocked();
    void filePushProc(Infra::CThreadLite& thread);
    bool pushFile(FILE* file);

    const Memory::TSharedPtr<CInternalCamera> m_camera;
    const UpgradeHandshake m_handshake;
    std::string m_interfaceIp;
    std::string m_cameraIp;
    bool m_gige = false;
    std::string m_root;
    std::string m_filePath;

    // the transfer: m_mutex
    std::unique_ptr<CTftpSocket> m_socket;
    RQN::CSockAddrIPv4 m_peer;
    uint32_t m_block = 0;
    char m_packet[4 + kBlockBytes] = {};
    uint32_t m_dataLength = 0;
    bool m_sending = false;
    FILE* m_file = nullptr;

    uint16_t m_state = kUpgradeMade;  // m_mutex
    bool m_polling = false;           // m_mutex
    bool m_armed = false;             // m_mutex
    bool m_linkLost = false;          // m_mutex: lost while busy, not yet reopened
    mutable Infra::CMutex m_mutex;

    CUpgradeLog m_log;  // m_logMutex
    mutable Infra::CMutex m_logMutex;

    std::unique_ptr<CInternalEventManager> m_events;
    bool m_subscribed = false;
    Infra::CThreadLite m_pushThread;
};

}  // namespace GenICam
}  // namespace Vorna
