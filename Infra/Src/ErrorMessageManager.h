// CErrorMessageManager: the process-wide table of the latest message text of each error code.
#pragma once

#include <map>
#include <string>

#include <Infra/Mutex.h>

namespace Vorna {
namespace Infra {

// One entry per code, created by the code's first text and never removed. Thread-safe: m_mutex guards
// the map for each lookup, insertion and copy. Built on first use and kept until the process ends.
class CErrorMessageManager
{
public:
    static CErrorMessageManager& instance();

    void setMessage(int code, const char* text);
    void setMessage(int code, const std::string& text);
    // Copies the code's text; false (text untouched) when the code has none.
    bool getMessage(int code, std::string& text) const;

private:
    CErrorMessageManager() = default;

    mutable CMutex m_mutex;
    std::map<int, std::string> m_messages;  // guarded by m_mutex
};

}  // namespace Infra
}  // namespace Vorna
