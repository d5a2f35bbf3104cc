// The three delegate slots of a fake device (state, message event, stream event) and the events a test
// sends through them, each from a thread of its own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "GenTL/EventParam.h"
#include "GenTL/TLDevice.h"

namespace Dadad::Test {

// One message-channel entry to send; data follows the entry's fixed fields (an EVENTDATA entry).
struct SFakeEventEntry
{
    uint16_t eventId = 0;
    uint16_t channel = 0;
    uint64_t blockId = 0;
    uint64_t timestamp = 0;
    std::vector<uint8_t> data;
};

// Owns: the sending threads, joined by join() and the destructor.
// Calls out: the attached delegates, on the sending threads, with no lock held.
// Locks: m_mutex only, never across a delegate call.
// Each slot holds one delegate, as the devices do: attaching the same one again is accepted, another
// one refused (last error 4); detaching one that is not attached fails (last error 5).
class CFakeEvents
{
public:
    using StateProc = Vorna::QXGenTL::ITLDevice::StateProc;
    using EventProc = Vorna::QXGenTL::ITLDevice::EventProc;
    using StreamEventProc = Vorna::QXGenTL::ITLDevice::StreamEventProc;

    CFakeEvents() = default;
    CFakeEvents(const CFakeEvents&) = delete;
    CFakeEvents& operator=(const CFakeEvents&) = delete;
    ~CFakeEvents();

    bool attachState(const StateProc& proc);
    bool detachState(const StateProc& proc, bool wait);
    bool attachEvent(const EventProc& proc);
    bool detachEvent(const EventProc& proc, bool wait);
    bool attachStreamEvent(const StreamEventProc& proc);
    bool detachStreamEvent(const StreamEventProc& proc, bool wait);

    // Each starts a thread that calls the delegate attached at that time, if any.
    void sendState(const std::string& text);
    // Arguments as the stream-event delegate takes them; kinds without bit 4 or 8 are dropped, as the
    // devices drop them.
    void sendStreamEvent(unsigned int frameStatus, unsigned int channel, Vorna::EStackEventType type,
                         Vorna::EStackStreamEventStatus status, unsigned long blockId, unsigned long timestamp);
    // One message-channel packet of these entries, laid out on the wire (16-byte entries, 24 with
    // extended ids) and reported entry by entry.
    void sendMessage(const std::vector<SFakeEventEntry>& entries, bool extendedIds);

    // Waits for every thread started so far.
    void join();
    int delivered() const;
    // Whether a stream-event delegate is attached.
    bool hasStreamEventDelegate() const;

private:
    using Guard = std::unique_lock<std::mutex>;

    template <class Proc>
    bool attach(Proc& slot, const Proc& proc);
    template <class Proc>
    bool detach(Proc& slot, const Proc& proc, bool wait, int code);
    template <class Call>
    void send(Call call);

    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    // Guarded by m_mutex.
    StateProc m_state;
    EventProc m_event;
    StreamEventProc m_streamEvent;
    int m_running = 0;
    int m_delivered = 0;
    std::vector<std::thread::id> m_senderIds;
    std::vector<std::thread> m_threads;
};

}  // namespace Dadad::Test
