// The register-assistant map: one register and memory assistant per camera key, emptied by every
// discovery.
#pragma once

#include <map>
#include <string>

#include <Infra/Mutex.h>

namespace Vorna {
namespace GenICam {

class CInternalAssistant;

// Both made at load and destroyed at exit. g_mutexAssistant guards g_AssistantMap only; no other lock
// is taken while it is held.
extern std::map<std::string, CInternalAssistant*> g_AssistantMap;
extern Infra::CMutex g_mutexAssistant;

}  // namespace GenICam
}  // namespace Vorna
