// CInternalUpgradeManager: firmware upgrades of cameras, for applications.
#pragma once

#include <cstdint>

#include <Infra/Export.h>
#include <Infra/SharedPtr.h>
#include <Infra/String.h>

namespace Vorna {
namespace GenICam {

class CInternalCamera;
class CUpgradeManager;

// A GigE Vision camera fetches the file by TFTP from this process (UDP port 69 on every interface; each
// camera is told the address of the interface it is reached through, and only a camera whose upgrade
// command was just sent is answered, with files from inside the root only); other cameras receive it by
// memory writes. The file is sent as it is: checking its integrity is the device's task. A TFTP file
// holds at most 65535 blocks of 512 bytes (the last one shorter), so it must be below 33,553,920 bytes.
// Calls in:  any thread; one application thread drives start, upgrades and stop.
class DADAD_API CInternalUpgradeManager
{
public:
    // The handshake answer written before the upgrade command, derived from the 16-byte device ID.
    using Handshake = uint32_t (*)(const uint8_t* deviceId16);

    CInternalUpgradeManager();
    CInternalUpgradeManager(const CInternalUpgradeManager&) = delete;
    CInternalUpgradeManager& operator=(const CInternalUpgradeManager&) = delete;
    ~CInternalUpgradeManager();

    // Opens the TFTP server and starts polling progress every 2 s. path: a directory (the root of the
    // files cameras ask for) or a ".bin" file (pushed to cameras other than GigE Vision; its directory
    // is the root, "./" without one). False for a null path, while started, or when port 69 cannot be
    // bound.
    bool startServer(const char* path);
    // Stops polling, closes the server and forgets every camera's task.
    void stopServer();
    bool isStart();
    // False before startServer, and for a camera upgraded before (until stopServer) or whose command
    // sequence failed; its state and log tell why.
    bool upgradeCamera(const Memory::TSharedPtr<CInternalCamera>& camera);
    // Bits 32 to 39 the percent, bits 0 to 31 the state: 0 not started or unknown, 1 ready for the file,
    // 2 and 4 and 5 busy per the device, 3 done (100 %), 6 open failed, 7 device ID unreadable, 8 a command
    // or the push failed, 9 connection lost. 0 for a camera without a task.
    uint64_t getUpgradeProcess(const Memory::TSharedPtr<CInternalCamera>& camera);
    // The camera's log: one line per step, the time at column 0 and the message at column 30, each ending
    // "\n\r\n". False (out untouched) without a task.
    bool getUpgradeLog(const Memory::TSharedPtr<CInternalCamera>& camera, Infra::CString& out);
    // No upgrade is busy.
    bool isIdle();
    // Replaces the handshake answer; null restores the placeholder (the four big-endian words of the ID
    // exclusive-or'ed together), which only devices made to accept it accept. Applied to later upgrades.
    void setHandshake(Handshake handshake);

    // The public value of a task's state word (bits 0 to 7 state, 8 to 15 percent).
    static uint64_t publicProcess(uint32_t stateWord);

private:
    CUpgradeManager* m_manager;
};

}  // namespace GenICam
}  // namespace Vorna
