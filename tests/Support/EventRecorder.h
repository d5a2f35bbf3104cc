// What tests and benchmarks of the event hub share: a recorder of one kind of event, an integer feature
// read from a camera's node map, and one standard message-channel entry as a GigE Vision device hands it.
// Header-only, so that the benchmarks share it.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include <Infra/Function.h>
#include <Infra/SharedPtr.h>

#include "GenApi/GenApi.h"
#include "GenICam/Src/InternalCamera.h"
#include "GenICam/Src/InternalCameraImpl.h"
#include "GenTL/EventParam.h"

namespace Dadad::Test {

// Records every event of one kind; a test may hold the first call until it releases it.
template <class Arg>
class TEventRecorder
{
public:
    static constexpr std::chrono::seconds kHoldBound{20};

    void on(const Arg& arg)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_got.push_back(arg);
        m_changed.notify_all();
        if (m_holdFirst && m_got.size() == 1)
            m_changed.wait_for(lock, kHoldBound, [this] { return !m_holdFirst; });
    }
    Vorna::Infra::TFunction1<void, const Arg&> fn()
    {
        return Vorna::Infra::TFunction1<void, const Arg&>(&TEventRecorder::on, this);
    }

    // Before events flow.
    void holdFirst() { m_holdFirst = true; }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_holdFirst = false;
        m_changed.notify_all();
    }
    bool waitFor(size_t count, std::chrono::seconds bound)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, bound, [&] { return m_got.size() >= count; });
    }
    size_t count() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_got.size();
    }
    std::vector<Arg> all() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_got;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Arg> m_got;    // guarded by m_mutex
    bool m_holdFirst = false;  // guarded by m_mutex once events flow
};

// The value of an integer feature of the camera's current node map; -1 without one.
inline int64_t intFeature(const Vorna::Memory::TSharedPtr<Vorna::GenICam::CInternalCamera>& camera, const char* name)
{
    const Vorna::Memory::TSharedPtr<GenApi::CNodeMapRef> nodeMap = camera->getImpl()->getNodeMap();
    GenApi::CIntegerPtr node = nodeMap ? nodeMap->_GetNode(name) : nullptr;
    return node ? node->GetValue() : -1;
}

// One standard EVENT entry of event id 0x9001, frame id 0x1234 and time stamp 0x0102030405.
struct SStandardEventEntry
{
    SStandardEventEntry()
    {
        const uint8_t bytes[16] = {0, 0, 0x90, 0x01, 0, 0, 0x12, 0x34, 0, 0, 0, 1, 2, 3, 4, 5};
        std::copy(bytes, bytes + sizeof bytes, data);
        param.eventId = 0x9001;
        param.blockId = 0x1234;
        param.timestamp = 0x0102030405;
        param.eventData = data;
        param.totalLength = sizeof data;
        param.entryLength = sizeof data;
    }
    uint8_t data[16];
    Vorna::QXGenTL::SEventParam param{};
};

}  // namespace Dadad::Test
