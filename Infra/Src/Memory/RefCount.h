// A pair of atomic strong and weak counters with a conditional increment.
#pragma once

#include <atomic>
#include <cstdint>

namespace Vorna {
namespace Memory {

// Thread-safe: every operation is one atomic read-modify-write (tryIncStrong a compare-and-swap loop).
// Both counts start at 1; results are the new values.
class CRefCount
{
public:
    CRefCount();
    ~CRefCount();
    CRefCount(const CRefCount&) = delete;
    CRefCount& operator=(const CRefCount&) = delete;

    int64_t incStrong();
    int64_t decStrong();
    int64_t incWeak();
    int64_t decWeak();
    int64_t getStrong() const;
    int64_t getWeak() const;

    // Raises the strong count unless it is 0 (the object is gone or going): the new count, or 0 when the
    // count was 0 and stays so.
    int tryIncStrong();

private:
    std::atomic<int64_t> m_strong;
    std::atomic<int64_t> m_weak;
};

}  // namespace Memory
}  // namespace Vorna
