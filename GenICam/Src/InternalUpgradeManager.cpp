// CInternalUpgradeManager: the application's face of the upgrade manager, and the public state codes.
#include <GenICam/InternalUpgradeManager.h>

#include <string>

#include "GenICam/Src/UpgradeManager.h"

namespace Vorna {
namespace GenICam {

namespace {
// public state by task state byte 0 to 10; above 10 there is none
constexpr uint32_t kPublicState[] = {3, 5, 4, 5, 2, 0, 6, 7, 8, 1, 9};
constexpr uint32_t kLastMappedState = 10;
constexpr uint64_t kDonePercent = 100;
}  // namespace

CInternalUpgradeManager::CInternalUpgradeManager()
    : m_manager(new CUpgradeManager)
{}

CInternalUpgradeManager::~CInternalUpgradeManager()
{
    delete m_manager;
}

bool CInternalUpgradeManager::startServer(const char* path)
{
    return m_manager->startServer(path);
}

void CInternalUpgradeManager::stopServer()
{
    m_manager->stopServer();
}

bool CInternalUpgradeManager::isStart()
{
    return m_manager->isStart();
}

bool CInternalUpgradeManager::upgradeCamera(const Memory::TSharedPtr<CInternalCamera>& camera)
{
    return m_manager->upgradeCamera(camera);
}

uint64_t CInternalUpgradeManager::publicProcess(uint32_t stateWord)
{
    const uint32_t state = stateWord & 0xFF;
    if (state > kLastMappedState)
        return 0;
    const uint64_t percent = state == kUpgradeDone ? kDonePercent : (stateWord >> 8) & 0xFF;
    return (percent << 32) | kPublicState[state];
}

uint64_t CInternalUpgradeManager::getUpgradeProcess(const Memory::TSharedPtr<CInternalCamera>& camera)
{
    // the manager's 0 for a camera without a task would read as a finished upgrade
    uint32_t word = 0;
    return m_manager->findProgress(camera, word) ? publicProcess(word) : 0;
}

bool CInternalUpgradeManager::getUpgradeLog(const Memory::TSharedPtr<CInternalCamera>& camera, Infra::CString& out)
{
    std::string log;
    if (!m_manager->getUpgradeLog(camera, log))
        return false;
    out = Infra::CString(log.c_str());
    return true;
}

bool CInternalUpgradeManager::isIdle()
{
    return m_manager->isIdle();
}

void CInternalUpgradeManager::setHandshake(Handshake handshake)
{
    m_manager->setHandshake(handshake);
}

}  // namespace GenICam
}  // namespace Vorna
