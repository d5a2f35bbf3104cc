// A set of integers kept as sorted, disjoint, half-open intervals [low, high).
#pragma once

#include <memory>
#include <utility>

namespace Vorna {
namespace Utils {

// Reentrant. Touching intervals are always merged, so the intervals of equal sets are equal.
class CIntervalSet
{
public:
    CIntervalSet();
    CIntervalSet(const CIntervalSet& other);
    CIntervalSet& operator=(const CIntervalSet& other);
    ~CIntervalSet();

    void clear();
    bool empty() const;
    // Number of intervals.
    int count() const;
    void swap(CIntervalSet& other);

    // Interval number index (0 = lowest) as (low, high); index must lie below count().
    std::pair<int, int> get(int index) const;

    // Number of the first interval whose end is at least value: the one holding value, ending exactly at
    // it, or the next above it. -1 when value lies above every interval.
    int find(int value) const;

    // Adds or removes [range.first, range.second); a range whose first is not below its second changes
    // nothing.
    void insert(std::pair<int, int> const& range);
    void erase(std::pair<int, int> const& range);

    // Union with other.
    CIntervalSet& operator+=(CIntervalSet const& other);

private:
    void insert_erase_range(int low, int high, bool erase);

    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace Utils
}  // namespace Vorna
