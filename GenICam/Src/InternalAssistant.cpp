#include "GenICam/Src/InternalAssistant.h"

#include <exception>

#include "GenApi/GCException.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenICam/Src/TransportLayer.h"

namespace Vorna {
namespace GenICam {
namespace {

// A register holds at most the 64 bits of the value; the port moves the whole value and hands the
// length to the device unchecked.
constexpr uint32_t kMaxRegisterBytes = 8;

using Guard = Infra::Detail::TScopedLock<Infra::CMutex>;

bool registerLengthValid(uint32_t length)
{
    return length != 0 && length <= kMaxRegisterBytes;
}

// Runs access on the camera's port; a thrown failure records 8 "exception:[%s]" and answers false.
template <class TAccess>
bool onPort(const Memory::TSharedPtr<CInternalCamera>& camera, TAccess access)
{
    try {
        // a closed GigE Vision device still answers memory accesses and some register writes over its
        // control channel: only an open camera is reached
        if (!camera->isConnected(false))
            throw GENERIC_EXCEPTION("the camera is not connected\n");
        access(*camera->getImpl()->getPort());
        return true;
    } catch (const GenICam_3_0::GenericException& e) {
        CInternalCamera::Impl::reportException(e.GetDescription());
    } catch (const std::exception& e) {
        CInternalCamera::Impl::reportException(e.what());
    }
    return false;
}

}  // namespace

std::map<std::string, Memory::TSharedPtr<CInternalAssistant>>& g_AssistantMap =
    *new std::map<std::string, Memory::TSharedPtr<CInternalAssistant>>();
Infra::CMutex g_mutexAssistant;

void forgetAssistants()
{
    std::map<std::string, Memory::TSharedPtr<CInternalAssistant>> forgotten;
    {
        Guard lock(g_mutexAssistant);
        forgotten.swap(g_AssistantMap);
    }
}

CInternalAssistant::CInternalAssistant(const Memory::TSharedPtr<CInternalCamera>& camera)
    : m_camera(camera)
{}

Memory::TSharedPtr<CInternalAssistant>
CInternalAssistant::getInstance(const Memory::TSharedPtr<CInternalCamera>& camera)
{
    if (!camera)
        return Memory::TSharedPtr<CInternalAssistant>();
    // asked before the lock: the camera's key comes from its device wrapper
    const Infra::CString keyText = camera->getKey();
    const std::string key(keyText.c_str(), keyText.length());
    Guard lock(g_mutexAssistant);
    Memory::TSharedPtr<CInternalAssistant>& entry = g_AssistantMap[key];
    if (!entry)
        entry = Memory::TSharedPtr<CInternalAssistant>(new CInternalAssistant(camera));
    return entry;
}

bool CInternalAssistant::readReg(uint64_t address, unsigned long* value, uint32_t& length)
{
    const uint32_t bytes = length;
    if (!m_camera || value == nullptr || !registerLengthValid(bytes))
        return false;
    return onPort(m_camera,
                  [&](CTransportLayer& port) { port.ReadRegister(value, static_cast<int64_t>(address), bytes); });
}

bool CInternalAssistant::writeReg(uint64_t address, uint64_t value, uint32_t& length)
{
    const uint32_t bytes = length;
    if (!m_camera || !registerLengthValid(bytes))
        return false;
    return onPort(m_camera, [&](CTransportLayer& port) {
        uint64_t copy = value;
        port.WriteRegister(&copy, static_cast<int64_t>(address), bytes);
    });
}

bool CInternalAssistant::readMemory(uint64_t address, uint8_t* buffer, uint32_t& length)
{
    const uint32_t bytes = length;
    if (!m_camera || buffer == nullptr)
        return false;
    return onPort(m_camera,
                  [&](CTransportLayer& port) { port.ReadMemory(buffer, static_cast<int64_t>(address), bytes); });
}

bool CInternalAssistant::writeMemory(uint64_t address, uint8_t* buffer, uint32_t& length)
{
    const uint32_t bytes = length;
    if (!m_camera || buffer == nullptr)
        return false;
    return onPort(m_camera,
                  [&](CTransportLayer& port) { port.WriteMemory(buffer, static_cast<int64_t>(address), bytes); });
}

}  // namespace GenICam
}  // namespace Vorna
