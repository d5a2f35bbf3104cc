#include "GenICam/Src/InternalAssistant.h"

namespace Vorna {
namespace GenICam {

std::map<std::string, CInternalAssistant*> g_AssistantMap;
Infra::CMutex g_mutexAssistant;

}  // namespace GenICam
}  // namespace Vorna
