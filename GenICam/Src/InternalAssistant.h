// CInternalAssistant: raw register and memory access of one internal camera through its port, and the
// process-wide map that keeps one assistant per camera key until the next discovery.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <Infra/Mutex.h>
#include <Infra/SharedPtr.h>

namespace Vorna {
namespace GenICam {

class CInternalCamera;

// Holds its camera strongly: the camera lives at least as long as the assistant. No lock of its own:
// concurrent accesses meet in the port and the transport. The operations are IAssistant's
// (Include/GenICam/Assistant.h), with its byte order and its rules on length: false for an empty
// camera or a null pointer (nothing recorded) and for a register length of 0 or above 8 (nothing
// sent, nothing recorded); false with 8 "exception:[%s]" when the port fails or the camera is not
// connected.
class CInternalAssistant
{
public:
    explicit CInternalAssistant(const Memory::TSharedPtr<CInternalCamera>& camera);
    CInternalAssistant(const CInternalAssistant&) = delete;
    CInternalAssistant& operator=(const CInternalAssistant&) = delete;

    // The camera key's assistant, made on the first call after the last discovery; an empty camera
    // gives an empty pointer. A holder keeps a working assistant after a discovery forgot it.
    static Memory::TSharedPtr<CInternalAssistant> getInstance(const Memory::TSharedPtr<CInternalCamera>& camera);

    bool readReg(uint64_t address, unsigned long* value, uint32_t& length);
    bool writeReg(uint64_t address, uint64_t value, uint32_t& length);
    bool readMemory(uint64_t address, uint8_t* buffer, uint32_t& length);
    bool writeMemory(uint64_t address, uint8_t* buffer, uint32_t& length);

private:
    const Memory::TSharedPtr<CInternalCamera> m_camera;
};

// Made at load; the map is never destroyed, so that the cameras its assistants hold are not torn down
// at exit after the camera system and its registries are gone. g_mutexAssistant guards g_AssistantMap
// only; no other lock is taken while it is held, and no assistant is destroyed under it.
extern std::map<std::string, Memory::TSharedPtr<CInternalAssistant>>& g_AssistantMap;
extern Infra::CMutex g_mutexAssistant;

// Empties g_AssistantMap, as every discovery does first; the assistants are let go after the mutex.
void forgetAssistants();

}  // namespace GenICam
}  // namespace Vorna
