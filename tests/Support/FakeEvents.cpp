/*
 * Delivers state texts, stream events and message packets to the delegate in the matching slot,
 * each from a new thread. The send methods wrap their arguments in a callable for send, which
 * counts it in m_running; the thread then copies the slot under m_mutex, unlocks and calls out.
 * Detaching empties the slot first and can then wait for m_running to fall to zero. The delivered
 * count is settled for earlier sends once join has returned.
 */
#include "Support/FakeEvents.h"

#include <algorithm>

#include <Infra/Error.h>

namespace Dadad::Test {
namespace {

constexpr int kAttachRefused = 4;
constexpr int kDetachRefused = 5;
constexpr size_t kStandardEntryBytes = 16;
constexpr size_t kExtendedEntryBytes = 24;

// Writes the most significant byte first: 0x1234 with width 2 at offset 2 puts 0x12 in byte 2 and
// 0x34 in byte 3. There is no bounds check, so the vector must already reach offset + width.
void putBig(std::vector<uint8_t>& bytes, size_t offset, uint64_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
}

// The entry's fixed fields as the device lays them out, then its data.
std::vector<uint8_t> entryBytes(const SFakeEventEntry& entry, bool extendedIds)
{
    // Zero-filled because some bytes are never written: 0 and 1 in both layouts, and 6 and 7 with
    // extended ids.
    std::vector<uint8_t> bytes(extendedIds ? kExtendedEntryBytes : kStandardEntryBytes, 0);
    putBig(bytes, 2, entry.eventId, 2);
    putBig(bytes, 4, entry.channel, 2);
    if (extendedIds) {
        putBig(bytes, 8, entry.blockId, 8);
        putBig(bytes, 16, entry.timestamp, 8);
    } else {
        // The standard layout has two bytes for the block id, so 0x12345 goes out as 0x2345;
        // sendMessage cuts param.blockId the same way to match.
        putBig(bytes, 6, entry.blockId & 0xFFFF, 2);
        putBig(bytes, 8, entry.timestamp, 8);
    }
    bytes.insert(bytes.end(), entry.data.begin(), entry.data.end());
    return bytes;
}

}  // namespace

// The sending threads use this object's mutex and counters, so they must end before the members
// go.
CFakeEvents::~CFakeEvents()
{
    join();
}

template <class Proc>
bool CFakeEvents::attach(Proc& slot, const Proc& proc)
{
    Guard guard(m_mutex);
    // An invalid delegate is refused even when the slot is empty.
    if (!proc.valid() || (slot.valid() && !(slot == proc))) {
        Vorna::Infra::setLastError(kAttachRefused);
        return false;
    }
    slot = proc;
    return true;
}

// The wait covers m_running as a whole, so detaching one slot also waits for running sends of the
// other two kinds. Waiting gives up m_mutex, which the senders need in order to finish.
template <class Proc>
bool CFakeEvents::detach(Proc& slot, const Proc& proc, bool wait, int code)
{
    Guard guard(m_mutex);
    if (!slot.valid() || !(slot == proc)) {
        Vorna::Infra::setLastError(code);
        return false;
    }
    // Emptied before the wait, so a thread that has not yet copied the slot finds it invalid and
    // calls nothing.
    slot = Proc();
    const auto self = std::this_thread::get_id();
    bool onSender = false;
    for (const std::thread::id& id : m_senderIds)
        onSender = onSender || id == self;
    // a running call returns before a waiting detach does, except when the call itself detaches
    if (wait && !onSender)
        m_idle.wait(guard, [this] { return m_running == 0; });
    return true;
}

bool CFakeEvents::attachState(const StateProc& proc)
{
    return attach(m_state, proc);
}

bool CFakeEvents::detachState(const StateProc& proc, bool wait)
{
    return detach(m_state, proc, wait, kDetachRefused);
}

bool CFakeEvents::attachEvent(const EventProc& proc)
{
    return attach(m_event, proc);
}

bool CFakeEvents::detachEvent(const EventProc& proc, bool wait)
{
    return detach(m_event, proc, wait, kDetachRefused);
}

bool CFakeEvents::attachStreamEvent(const StreamEventProc& proc)
{
    return attach(m_streamEvent, proc);
}

bool CFakeEvents::detachStreamEvent(const StreamEventProc& proc, bool wait)
{
    return detach(m_streamEvent, proc, wait, kDetachRefused);
}

bool CFakeEvents::hasStreamEventDelegate() const
{
    Guard guard(m_mutex);
    return m_streamEvent.valid();
}

// call(guard) copies its delegate under the lock, releases it and calls; it answers whether it called.
template <class Call>
void CFakeEvents::send(Call call)
{
    // Held until the thread is stored in m_threads. The new thread blocks on it at first, and
    // m_running is raised before the thread exists, so a waiting detach right after a send already
    // sees it.
    Guard guard(m_mutex);
    ++m_running;
    std::thread thread([this, call] {
        Guard lock(m_mutex);
        m_senderIds.push_back(std::this_thread::get_id());
        const bool called = call(lock);
        // The callables return with the lock released; the counters below need it again.
        if (!lock.owns_lock())
            lock.lock();
        m_delivered += called ? 1 : 0;
        --m_running;
        m_idle.notify_all();
    });
    m_threads.push_back(std::move(thread));
}

void CFakeEvents::sendState(const std::string& text)
{
    // The text is captured by value because the caller may be gone when the thread runs. The slot
    // is read then too, not at the time of the send.
    send([this, text](Guard& lock) {
        const StateProc proc = m_state;
        lock.unlock();
        if (!proc.valid())
            return false;
        proc(text);
        return true;
    });
}

void CFakeEvents::sendStreamEvent(unsigned int frameStatus, unsigned int channel, Vorna::EStackEventType type,
                                  Vorna::EStackStreamEventStatus status, unsigned long blockId, unsigned long timestamp)
{
    // Dropped before send, so no thread starts and the delivered count stays as it is.
    if ((type & (Vorna::STACK_EVENT_STREAM_ERROR | Vorna::STACK_EVENT_FRAME)) == 0)
        return;
    send([this, frameStatus, channel, type, status, blockId, timestamp](Guard& lock) {
        const StreamEventProc proc = m_streamEvent;
        lock.unlock();
        if (!proc.valid())
            return false;
        proc(frameStatus, channel, type, status, blockId, timestamp);
        return true;
    });
}

void CFakeEvents::sendMessage(const std::vector<SFakeEventEntry>& entries, bool extendedIds)
{
    if (entries.empty())
        return;
    send([this, entries, extendedIds](Guard& lock) {
        const EventProc proc = m_event;
        lock.unlock();
        if (!proc.valid())
            return false;
        // Two standard entries with 0 and 4 data bytes take 16 and 20 bytes, so the stride is 20
        // and the packet 40. The second entry starts at byte 20 and the first is padded with four
        // zeros.
        std::vector<std::vector<uint8_t>> parts;
        size_t widest = 0;
        for (const SFakeEventEntry& entry : entries) {
            parts.push_back(entryBytes(entry, extendedIds));
            widest = std::max(widest, parts.back().size());
        }
        // every entry of a packet takes the same stride, the packet's length divided by the count
        std::vector<uint8_t> packet(widest * entries.size(), 0);
        for (size_t i = 0; i < parts.size(); ++i)
            std::copy(parts[i].begin(), parts[i].end(), packet.begin() + static_cast<long>(i * widest));
        for (size_t i = 0; i < entries.size(); ++i) {
            Vorna::QXGenTL::SEventParam param{};
            param.eventId = entries[i].eventId;
            param.channel = entries[i].channel;
            param.blockId = extendedIds ? entries[i].blockId : (entries[i].blockId & 0xFFFF);
            param.timestamp = entries[i].timestamp;
            // Points into the local packet, so the delegate must copy what it wants to keep beyond
            // its call.
            param.eventData = packet.data() + i * widest;
            // The first entry alone carries the packet's length, 40 in the example above; the
            // following ones carry 0.
            param.totalLength = i == 0 ? static_cast<uint32_t>(packet.size()) : 0;
            param.entryLength = static_cast<uint32_t>(widest);
            proc(param);
        }
        // Counts as one delivery, however many entries were reported.
        return true;
    });
}

void CFakeEvents::join()
{
    // Joining with m_mutex held would deadlock, as the senders take it to finish. A delegate must
    // not call this, since its thread would join itself.
    std::vector<std::thread> threads;
    {
        Guard guard(m_mutex);
        threads.swap(m_threads);
    }
    for (std::thread& thread : threads)
        thread.join();
}

int CFakeEvents::delivered() const
{
    Guard guard(m_mutex);
    return m_delivered;
}

}  // namespace Dadad::Test
