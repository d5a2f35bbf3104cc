#include "GenICam/Src/LibraryEnd.h"

#include <atomic>
#include <cstddef>

namespace Vorna {
namespace GenICam {
namespace LibraryEnd {
namespace {

// one per interface that keeps threads of its own (C handles, Java bindings), with room to spare
constexpr size_t kMaxStoppers = 8;

// Trivially destructible and constant-initialised: usable from any static destructor.
std::atomic<Stopper> s_stoppers[kMaxStoppers] = {};
std::atomic<size_t> s_reserved{0};
std::atomic<bool> s_ran{false};

}  // namespace

bool add(Stopper stopper)
{
    const size_t slot = s_reserved.fetch_add(1);
    if (slot >= kMaxStoppers)
        return false;
    s_stoppers[slot].store(stopper);
    return true;
}

void run()
{
    if (s_ran.exchange(true))
        return;
    for (std::atomic<Stopper>& slot : s_stoppers) {
        // a slot reserved but not yet written belongs to an interface still being made: nothing to stop
        if (const Stopper stopper = slot.load())
            stopper();
    }
}

}  // namespace LibraryEnd
}  // namespace GenICam
}  // namespace Vorna
