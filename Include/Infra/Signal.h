// TSignal1 ... TSignal6: fixed arrays of delegate slots with attach, detach and emission outside the lock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include <Infra/Function.h>
#include <Infra/Mutex.h>
#include <Infra/Thread.h>
#include <Infra/Time.h>

namespace Vorna {
namespace Infra {

// A multicast callback over a fixed number of slots, each holding one delegate of the signal's arguments.
// Owns:      the slots and their delegates; a detached slot lets go of its delegate at once (an object bound
//            through a shared pointer is not kept alive by it).
// Calls in:  attach, detach, isAttached and emission from any thread, also from inside a callback.
// Calls out: emission calls each attached delegate in slot order on the emitting thread, with the signal's
//            lock released; several threads may emit at once. An exception leaving a callback is dropped.
// Locks:     m_mutex guards the slots, the counts and the set of emitting threads, never held during a call.
// A waiting detach returns only when no other thread runs that slot's delegate any more; called on a thread
// that is emitting this signal (from inside a callback), it does not wait.
template <class... A>
class TSignal
{
public:
    using Function = Detail::TFunctionBase<void, A...>;

    enum EResult
    {
        notAttached = -1,
        alreadyAttached = -2,
        noFreeSlot = -3,
        invalidFunction = -4,
    };

    explicit TSignal(int slotCount)
        : m_slotCount(slotCount < 0 ? 0 : slotCount)
        , m_attachedCount(0)
        , m_slots(new SSlot[static_cast<size_t>(m_slotCount)])
        , m_statistics(false)
    {}
    TSignal(const TSignal&) = delete;
    TSignal& operator=(const TSignal&) = delete;
    ~TSignal() { delete[] m_slots; }

    // The new attached count on success; -2 when an equal delegate is attached (callers treat that as
    // success), -3 when every slot is taken, -4 for an invalid delegate.
    int attach(const Function& f)
    {
        if (!f.valid())
            return invalidFunction;
        Detail::TScopedLock<CMutex> guard(m_mutex);
        SSlot* freeSlot = nullptr;
        for (int i = 0; i < m_slotCount; ++i) {
            SSlot& slot = m_slots[i];
            if (slot.state == stateAttached && slot.function == f)
                return alreadyAttached;
            if (slot.state == stateFree && freeSlot == nullptr)
                freeSlot = &slot;
        }
        if (freeSlot == nullptr)
            return noFreeSlot;
        freeSlot->function = f;
        freeSlot->state = stateAttached;
        return ++m_attachedCount;
    }

    // The attached count after removal; -1 when no attached slot holds an equal delegate, -4 for an invalid
    // delegate. With wait, returns only after other threads' running calls of that slot have returned.
    int detach(const Function& f, bool wait)
    {
        if (!f.valid())
            return invalidFunction;
        Function released;  // the slot's delegate, let go after the lock
        Detail::TScopedLock<CMutex> guard(m_mutex);
        SSlot* slot = nullptr;
        for (int i = 0; i < m_slotCount && slot == nullptr; ++i) {
            if (m_slots[i].state == stateAttached && m_slots[i].function == f)
                slot = &m_slots[i];
        }
        if (slot == nullptr)
            return notAttached;
        const int attached = --m_attachedCount;
        if (wait && slot->busy != 0 && !emittingHere()) {
            // no new call starts and the slot is not reused while the running calls end
            slot->state = stateDetaching;
            while (slot->busy != 0) {
                guard.unlock();
                CThread::sleep(10);
                guard.relock();
            }
        }
        slot->state = stateFree;
        released = slot->function;
        slot->function = Function();
        guard.unlock();
        return attached;
    }

    bool isAttached(const Function& f) const
    {
        if (!f.valid())
            return false;
        Detail::TScopedLock<CMutex> guard(m_mutex);
        for (int i = 0; i < m_slotCount; ++i) {
            if (m_slots[i].state == stateAttached && m_slots[i].function == f)
                return true;
        }
        return false;
    }

    // Calls every attached delegate in slot order; a delegate attached meanwhile is called when its slot
    // lies ahead of the scan. Arguments are passed by value to each call.
    void operator()(A... a)
    {
        const int self = CThread::getCurrentThreadID();
        Detail::TScopedLock<CMutex> guard(m_mutex);
        m_emitters.push_back(self);
        for (int i = 0; i < m_slotCount; ++i) {
            SSlot& slot = m_slots[i];
            if (slot.state != stateAttached)
                continue;
            Function target(slot.function);
            ++slot.busy;
            const bool measure = m_statistics;
            guard.unlock();

            const unsigned long start = measure ? CTime::getCurrentMicroSecond() : 0;
            if (target.valid()) {
                try {
                    target(a...);
                } catch (...) {  // a callback's failure does not stop the emission
                }
            }
            uint32_t duration = 0;
            if (measure) {
                const unsigned long end = CTime::getCurrentMicroSecond();
                duration = end >= start ? static_cast<uint32_t>(end - start) : 1;
            }
            target = Function();  // released before the lock: it may hold the last reference to its object

            guard.relock();
            --slot.busy;
            if (measure)
                slot.lastCallDurationUs = duration;
        }
        const auto found = std::find(m_emitters.begin(), m_emitters.end(), self);
        if (found != m_emitters.end())
            m_emitters.erase(found);
    }

    // When on, each emission stores the duration of each call in its slot.
    void enableStat(bool on)
    {
        Detail::TScopedLock<CMutex> guard(m_mutex);
        m_statistics = on;
    }

    // The duration of the slot's last measured call in microseconds, 0 before any.
    uint32_t lastCallDurationUs(int slot) const
    {
        Detail::TScopedLock<CMutex> guard(m_mutex);
        return slot >= 0 && slot < m_slotCount ? m_slots[slot].lastCallDurationUs : 0;
    }

    int slotCount() const { return m_slotCount; }

    int attachedCount() const
    {
        Detail::TScopedLock<CMutex> guard(m_mutex);
        return m_attachedCount;
    }

private:
    enum EState
    {
        stateFree = 0,
        stateAttached = 1,
        stateDetaching = 2,
    };

    struct SSlot
    {
        Function function;
        int state = stateFree;
        uint32_t busy = 0;  // emissions calling this slot's delegate now
        uint32_t lastCallDurationUs = 0;
    };

    // Called with m_mutex held.
    bool emittingHere() const
    {
        return std::find(m_emitters.begin(), m_emitters.end(), CThread::getCurrentThreadID()) != m_emitters.end();
    }

    const int m_slotCount;
    int m_attachedCount;  // guarded by m_mutex
    SSlot* m_slots;       // guarded by m_mutex
    mutable CMutex m_mutex;
    std::vector<int> m_emitters;  // one entry per running emission, guarded by m_mutex
    bool m_statistics;            // guarded by m_mutex
};

template <class A1>
using TSignal1 = TSignal<A1>;
template <class A1, class A2>
using TSignal2 = TSignal<A1, A2>;
template <class A1, class A2, class A3>
using TSignal3 = TSignal<A1, A2, A3>;
template <class A1, class A2, class A3, class A4>
using TSignal4 = TSignal<A1, A2, A3, A4>;
template <class A1, class A2, class A3, class A4, class A5>
using TSignal5 = TSignal<A1, A2, A3, A4, A5>;
template <class A1, class A2, class A3, class A4, class A5, class A6>
using TSignal6 = TSignal<A1, A2, A3, A4, A5, A6>;

}  // namespace Infra
}  // namespace Vorna
