// CJniVmGate: whether the library's own threads may still call into the Java virtual machine, closed when
// the machine ends or the library does.
#pragma once

#include <condition_variable>
#include <mutex>

#include <jni.h>

namespace Vorna {
namespace GenICam {

// Once the virtual machine has begun to end (System.exit, the end of DestroyJavaVM), a thread entering it
// blocks for good, and the library's end would wait for that thread. So every pass of a library thread
// into Java (a delivery, the deleting of a handle's references) goes through the gate, which closes on
// the machine's death event and at the library's end, and waits for the passes inside to leave.
// Owns:      nothing. Made once and never destroyed: its users include statics' destructors.
// Calls in:  any thread. Locks: its own mutex, never held across a call out.
class CJniVmGate
{
public:
    static CJniVmGate& instance();

    CJniVmGate(const CJniVmGate&) = delete;
    CJniVmGate& operator=(const CJniVmGate&) = delete;

    // A pass may begin: false once the gate is closed. Every true is followed by one leave.
    bool enter();
    void leave();
    // No pass begins from now on; waits, at most kCloseWaitMs, until the passes inside, other than the
    // calling thread's own (a Java callback ending the machine), have left.
    void close();
    bool closed() const;

    // Has the gate closed on the machine's death event, through its tool interface, and keeps the library
    // loaded for the machine's life; false when that cannot be had (the library's end still closes the
    // gate). Once per process.
    static bool watchVmEnd(JavaVM* vm);

    // A pass still inside after this is left behind: a callback that never returns cannot hold the end.
    static constexpr int kCloseWaitMs = 2000;

private:
    CJniVmGate();
    ~CJniVmGate() = delete;

    mutable std::mutex m_mutex;
    std::condition_variable m_left;
    int m_inside = 0;       // by m_mutex
    bool m_closed = false;  // by m_mutex
};

// A pass through the gate for a scope.
class CJniVmPass
{
public:
    CJniVmPass()
        : m_entered(CJniVmGate::instance().enter())
    {}
    ~CJniVmPass()
    {
        if (m_entered)
            CJniVmGate::instance().leave();
    }
    CJniVmPass(const CJniVmPass&) = delete;
    CJniVmPass& operator=(const CJniVmPass&) = delete;

    bool entered() const { return m_entered; }

private:
    const bool m_entered;
};

}  // namespace GenICam
}  // namespace Vorna
