// The "connected" and "disconnected" texts of a device, as its state delegate receives them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace Dadad::Test {

// Calls in: onState from the device's threads, the rest from the test's.
// Locks:    one mutex over the texts; never held while calling out.
class CStateLog
{
public:
    void onState(const std::string& state)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_states.push_back(state);
        m_changed.notify_all();
    }
    // Waits up to timeoutMs until count states arrived.
    bool waitFor(size_t count, int timeoutMs)
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        return m_changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                  [this, count] { return m_states.size() >= count; });
    }
    std::vector<std::string> states()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_states;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_states;  // guarded by m_mutex
};

}  // namespace Dadad::Test
