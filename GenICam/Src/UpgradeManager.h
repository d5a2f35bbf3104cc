// CUpgradeManager: the firmware upgrade's TFTP server, one task per camera and the progress polling.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <Infra/Mutex.h>
#include <Infra/SharedPtr.h>
#include <Infra/Thread.h>

#include "GenICam/Src/UpgradeTask.h"

namespace Vorna {
namespace GenICam {

class CInternalCamera;
class CTftpSocket;

// Owns:      the server socket ("0.0.0.0":69), the tasks by camera key, the progress thread
//            "upgradeProgressThread" and the reactor pool when it made it.
// Calls in:  the operations from application threads; msgDispatch from the server socket's reactor thread.
// Calls out: the tasks, under m_mutex (the order: m_mutex, then a task's lock), except the progress
//            thread's polls, which run without it.
// Locks:     m_mutex guards the task map and every other call into a task.
class CUpgradeManager
{
public:
    static constexpr uint16_t kTftpPort = 69;
    static constexpr int kPollIntervalMs = 2000;

    CUpgradeManager();
    CUpgradeManager(const CUpgradeManager&) = delete;
    CUpgradeManager& operator=(const CUpgradeManager&) = delete;
    ~CUpgradeManager();

    // False for a null path or while started.
    bool startServer(const char* path);
    void stopServer();
    bool isStart() const;
    // False before startServer and for a camera that has a task already (until stopServer).
    bool upgradeCamera(const Memory::TSharedPtr<CInternalCamera>& camera);
    // The task's state word; 0 without a task.
    uint32_t getProgress(const Memory::TSharedPtr<CInternalCamera>& camera);
    // False (word untouched) without a task.
    bool findProgress(const Memory::TSharedPtr<CInternalCamera>& camera, uint32_t& word);
    bool getUpgradeLog(const Memory::TSharedPtr<CInternalCamera>& camera, std::string& out);
    bool isIdle();
    void setHandshake(UpgradeHandshake handshake);
    void msgDispatch(const char* datagram, int length, const char* ip, uint16_t port);

    // The placeholder answer: the four big-endian words of the ID exclusive-or'ed together.
    static uint32_t placeholderHandshake(const uint8_t* deviceId16);

private:
    using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;
    using TaskMap = std::map<std::string, std::unique_ptr<CUpgradeTask>>;

    void threadProc(Infra::CThreadLite& thread);
    // The camera's task, null without one.
    const CUpgradeTask* findLocked(const Memory::TSharedPtr<CInternalCamera>& camera) const;

    TaskMap m_tasks;                                       // m_mutex
    UpgradeHandshake m_handshake = &placeholderHandshake;  // m_mutex
    mutable Infra::CMutex m_mutex;
    bool m_started = false;
    bool m_ownsPool = false;
    std::string m_root;
    std::unique_ptr<CTftpSocket> m_server;
    Infra::CThreadLite m_progressThread;
};

}  // namespace GenICam
}  // namespace Vorna
