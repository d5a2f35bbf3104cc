// CUpgradeManager: serving read requests, the task map and the progress polling.
#include "GenICam/Src/UpgradeManager.h"

#include <cstring>
#include <vector>

#include <Infra/PrintLog.h>
#include <Infra/String.h>
#include <KXNet/NetThread.h>
#include <KXNet/SockAddrIPv4.h>

#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/TftpSocket.h"
#include "GigEStack/Src/GigETools.h"

namespace Vorna {
namespace GenICam {

namespace {
constexpr unsigned int kReactorThreads = 4;
constexpr int kPollSliceMs = 100;
// A closed socket keeps its port until the reactor thread that watched it leaves its poll, which the
// close only wakes it for: a restart right after a stop retries the bind for up to a second.
constexpr int kBindAttempts = 50;
constexpr int kBindRetryMs = 20;
}  // namespace

CUpgradeManager::CUpgradeManager()
    : m_server(std::make_unique<CTftpSocket>(this))
    , m_progressThread(Infra::TFunction1<void, Infra::CThreadLite&>(&CUpgradeManager::threadProc, this),
                       "upgradeProgressThread")
{}

CUpgradeManager::~CUpgradeManager()
{
    stopServer();
    m_server->shutdown();
    m_server.reset();
    // only a pool of its own, and only once no handler of it is registered
    if (m_ownsPool)
        RQN::CNetThread::DestroyThreadPool();
}

uint32_t CUpgradeManager::placeholderHandshake(const uint8_t* deviceId16)
{
    uint32_t answer = 0;
    for (int word = 0; word < 4; ++word) {
        uint32_t wire = 0;
        std::memcpy(&wire, deviceId16 + 4 * word, sizeof(wire));
        answer ^= QXGenTL::CGigETools::getInstance()->mbe32toh(wire);
    }
    return answer;
}

void CUpgradeManager::setHandshake(UpgradeHandshake handshake)
{
    Guard guard(m_mutex);
    m_handshake = handshake != nullptr ? handshake : &placeholderHandshake;
}

bool CUpgradeManager::startServer(const char* path)
{
    if (path == nullptr || m_started)
        return false;
    m_root = path;
    // -1: a pool exists already (shared, never destroyed by this manager)
    if (!m_ownsPool && RQN::CNetThread::CreateThreadPool(kReactorThreads, false) == 0)
        m_ownsPool = true;
    RQN::CSockAddrIPv4 any("0.0.0.0", kTftpPort);
    m_started = m_server->openSocket(&any);
    for (int attempt = 1; !m_started && attempt < kBindAttempts; ++attempt) {
        Infra::CThread::sleep(kBindRetryMs);
        m_started = m_server->openSocket(&any);
    }
    if (m_started) {
        m_progressThread.createThread();
    } else if (m_ownsPool) {
        RQN::CNetThread::DestroyThreadPool();
        m_ownsPool = false;
    }
    return m_started;
}

void CUpgradeManager::stopServer()
{
    m_progressThread.destroyThread();
    m_server->closeSocket();
    TaskMap tasks;
    {
        Guard guard(m_mutex);
        tasks.swap(m_tasks);
    }
    // destroyed without the mutex: a task's destruction waits for its handler calls
    tasks.clear();
    m_started = false;
}

bool CUpgradeManager::isStart() const
{
    return m_started;
}

bool CUpgradeManager::upgradeCamera(const Memory::TSharedPtr<CInternalCamera>& camera)
{
    if (!m_started || !camera)
        return false;
    const std::string key = camera->getKey().c_str();
    CUpgradeTask* task = nullptr;
    {
        Guard guard(m_mutex);
        if (m_tasks.count(key) != 0)
            return false;
        auto made = std::make_unique<CUpgradeTask>(camera, m_handshake);
        made->init(m_root);
        task = made.get();
        m_tasks.emplace(key, std::move(made));
    }
    // without the mutex: the device may ask for its file before this returns; the task lives until
    // stopServer, which the caller does not run meanwhile
    return task->startUpgrade();
}

uint32_t CUpgradeManager::getProgress(const Memory::TSharedPtr<CInternalCamera>& camera)
{
    uint32_t word = 0;
    findProgress(camera, word);
    return word;
}

bool CUpgradeManager::findProgress(const Memory::TSharedPtr<CInternalCamera>& camera, uint32_t& word)
{
    Guard guard(m_mutex);
    const CUpgradeTask* task = findLocked(camera);
    if (task != nullptr)
        word = task->getProgress();
    return task != nullptr;
}

bool CUpgradeManager::getUpgradeLog(const Memory::TSharedPtr<CInternalCamera>& camera, std::string& out)
{
    Guard guard(m_mutex);
    const CUpgradeTask* task = findLocked(camera);
    if (task != nullptr)
        out = task->getLogMemo();
    return task != nullptr;
}

const CUpgradeTask* CUpgradeManager::findLocked(const Memory::TSharedPtr<CInternalCamera>& camera) const
{
    if (!camera)
        return nullptr;
    const auto found = m_tasks.find(camera->getKey().c_str());
    return found == m_tasks.end() ? nullptr : found->second.get();
}

bool CUpgradeManager::isIdle()
{
    Guard guard(m_mutex);
    for (const auto& entry : m_tasks) {
        const uint32_t state = entry.second->getProgress() & 0xFF;
        if (state == 4 || state == kUpgradeMade || state == kUpgradeReady)
            return false;
    }
    return true;
}

void CUpgradeManager::msgDispatch(const char* datagram, int length, const char* ip, uint16_t port)
{
    Guard guard(m_mutex);
    for (const auto& entry : m_tasks) {
        CUpgradeTask& task = *entry.second;
        if (task.getIpAddr() == ip && task.expectsRequest()) {
            task.fileRequest(datagram, length, port);
            return;
        }
    }
    Infra::logTrace("upgrade: request from %s:%u without a waiting task dropped\n", ip, static_cast<unsigned>(port));
}

void CUpgradeManager::threadProc(Infra::CThreadLite& thread)
{
    while (thread.looping()) {
        // polled without the mutex: a camera that fell silent holds its read for seconds, and the
        // application's progress calls must not wait for it. Tasks go only in stopServer, after this
        // thread ended; one added meanwhile is polled next time.
        std::vector<CUpgradeTask*> tasks;
        {
            Guard guard(m_mutex);
            for (const auto& entry : m_tasks)
                tasks.push_back(entry.second.get());
        }
        for (CUpgradeTask* task : tasks)
            task->updateProgress();
        // slept in slices, so that stopServer does not wait a whole interval
        for (int slept = 0; slept < kPollIntervalMs && thread.looping(); slept += kPollSliceMs)
            Infra::CThread::sleep(kPollSliceMs);
    }
}

}  // namespace GenICam
}  // namespace Vorna
