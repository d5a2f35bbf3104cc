// The message channel: EVENT and EVENTDATA to MCDA:MCP, retried per MCTT and MCRC.
#include "SimulatorImpl.h"

#include <algorithm>

#include <poll.h>

#include "Wire.h"

namespace Dadad::Gvsim {

using namespace Detail;

// Queues device events and delivers them over UDP from a thread of their own, so that raising an
// event does not wait for the network. queueEvent appends to m_events under m_eventMutex and wakes
// messageLoop, which takes one event at a time, builds its packet from the current register values
// and sends it until an acknowledge comes or the retries run out. With 256 events waiting, a new
// one is dropped and counted in eventsLost; with events configured off it is refused without being
// counted.
bool CSimulator::Impl::queueEvent(SEvent event)
{
    if (!m_config.events)
        return false;
    std::lock_guard<std::mutex> lock(m_eventMutex);
    if (m_events.size() >= 256) {
        ++m_counters.eventsLost;
        return false;
    }
    m_events.push_back(std::move(event));
    m_eventWake.notify_all();
    return true;
}

void CSimulator::Impl::messageLoop()
{
    uint8_t packet[Gvcp::kMaxPacketBytes];
    uint8_t answer[64];
    while (!m_stop.load()) {
        SEvent event;
        {
            std::unique_lock<std::mutex> lock(m_eventMutex);
            // The time limit lets the loop see m_stop within 200 ms even if nobody notifies.
            m_eventWake.wait_for(lock, std::chrono::milliseconds(200),
                                 [this] { return m_stop.load() || !m_events.empty(); });
            if (m_stop.load())
                return;
            if (m_events.empty())
                continue;
            event = std::move(m_events.front());
            m_events.pop_front();
        }
        uint32_t ip = 0, port = 0, timeoutMs = 0, retries = 0;
        bool extended = false;
        {
            // m_eventMutex is already released here. Register hooks call queueEvent with m_mutex
            // held, so taking the two in the opposite order could deadlock.
            std::lock_guard<std::mutex> lock(m_mutex);
            ip = m_map.value(Bootstrap::Mcda);
            port = m_map.value(Bootstrap::Mcp) & 0xFFFF;
            timeoutMs = std::clamp<uint32_t>(m_map.value(Bootstrap::Mctt), 10, 10000);
            retries = std::min<uint32_t>(m_map.value(Bootstrap::Mcrc), 100);
            extended = extendedIds();
        }
        if (ip == 0 || port == 0) {
            ++m_counters.eventsLost;
            continue;
        }
        m_eventRequestId = static_cast<uint16_t>(m_eventRequestId + 1 == 0 ? 1 : m_eventRequestId + 1);
        const uint16_t id = m_eventRequestId;
        // The payload is written first, behind room left for the header, because the header needs
        // its size.
        CWireWriter w(packet + Gvcp::kHeaderBytes, sizeof(packet) - Gvcp::kHeaderBytes);
        w.u16(0);
        w.u16(event.id);
        w.u16(0);  // stream channel
        if (extended) {
            w.u16(0);
            w.u64(event.blockId);
        } else {
            w.u16(static_cast<uint16_t>(event.blockId));
        }
        w.u64(event.timestamp);
        if (event.withData)
            w.bytes(event.data.data(), event.data.size());
        if (w.failed()) {
            ++m_counters.eventsLost;
            continue;
        }
        const uint16_t command = event.withData ? Gvcp::EventData : Gvcp::Event;
        writeGvcpCommandHeader(packet, static_cast<uint8_t>(Gvcp::kFlagAck | (extended ? Gvcp::kFlagExtendedIds : 0)),
                               command, static_cast<uint16_t>(w.size()), id);
        bool acked = false;
        // MCRC counts repeats, not sends: 2 allows three sends, about 900 ms at an MCTT of 300.
        // Each repeat carries the same id, so a late acknowledge of an earlier send still counts.
        for (uint32_t attempt = 0; attempt <= retries && !acked && !m_stop.load(); ++attempt) {
            if (attempt > 0)
                ++m_counters.eventRetries;
            int fd = -1;  // FORCEIP may replace the socket between two sends
            {
                std::lock_guard<std::mutex> lock(m_eventMutex);
                fd = m_message.get();
                sendTo(fd, packet, Gvcp::kHeaderBytes + w.size(), ip, static_cast<uint16_t>(port));
            }
            const Clock::time_point until = Clock::now() + std::chrono::milliseconds(timeoutMs);
            while (!acked && Clock::now() < until && !m_stop.load()) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
                pollfd pfd{fd, POLLIN, 0};
                // At least 1 ms, as a remainder cut to 0 would make poll return at once and the
                // loop spin.
                if (::poll(&pfd, 1, static_cast<int>(std::max<int64_t>(1, left.count()))) <= 0)
                    continue;
                const ssize_t n = ::recv(fd, answer, sizeof(answer), MSG_DONTWAIT);
                // Anything else that arrives is ignored and the wait goes on until the deadline.
                if (n >= static_cast<ssize_t>(Gvcp::kHeaderBytes) && getU16(answer + 2) == command + 1 &&
                    getU16(answer + 6) == id)
                    acked = true;
            }
        }
        if (acked)
            ++m_counters.eventsAcked;
        else
            ++m_counters.eventsLost;
    }
}

}  // namespace Dadad::Gvsim
