#include "Infra/Src/Utils/IntervalSet.h"

#include <algorithm>
#include <vector>

namespace Vorna {
namespace Utils {

// Bounds low0, high0, low1, high1, ...: starts at even positions, ends at odd ones, strictly rising.
struct CIntervalSet::Impl
{
    std::vector<int> bounds;
};

CIntervalSet::CIntervalSet()
    : m_impl(new Impl())
{}

CIntervalSet::CIntervalSet(const CIntervalSet& other)
    : m_impl(new Impl(*other.m_impl))
{}

CIntervalSet& CIntervalSet::operator=(const CIntervalSet& other)
{
    if (this != &other)
        m_impl->bounds = other.m_impl->bounds;
    return *this;
}

CIntervalSet::~CIntervalSet() = default;

void CIntervalSet::clear()
{
    m_impl->bounds.clear();
}

bool CIntervalSet::empty() const
{
    return m_impl->bounds.empty();
}

int CIntervalSet::count() const
{
    return static_cast<int>(m_impl->bounds.size() / 2);
}

void CIntervalSet::swap(CIntervalSet& other)
{
    m_impl.swap(other.m_impl);
}

std::pair<int, int> CIntervalSet::get(int index) const
{
    const size_t at = 2 * static_cast<size_t>(index);
    return {m_impl->bounds[at], m_impl->bounds[at + 1]};
}

int CIntervalSet::find(int value) const
{
    const std::vector<int>& b = m_impl->bounds;
    if (b.empty() || value > b.back())
        return -1;
    const size_t at = static_cast<size_t>(std::lower_bound(b.begin(), b.end(), value) - b.begin());
    return static_cast<int>(at / 2);
}

void CIntervalSet::insert(std::pair<int, int> const& range)
{
    insert_erase_range(range.first, range.second, false);
}

void CIntervalSet::erase(std::pair<int, int> const& range)
{
    insert_erase_range(range.first, range.second, true);
}

// A bound at an even position is a start, at an odd one an end. "Outside" is the parity of a position
// that lies outside what the range must become: even for insert (outside every interval), odd for
// erase (inside an interval).
void CIntervalSet::insert_erase_range(int low, int high, bool erase)
{
    if (!(low < high))
        return;
    std::vector<int>& b = m_impl->bounds;
    const size_t outside = erase ? 1 : 0;
    size_t p = static_cast<size_t>(std::lower_bound(b.begin(), b.end(), low) - b.begin());
    const size_t q = static_cast<size_t>(std::lower_bound(b.begin() + long(p), b.end(), high) - b.begin());
    const auto drop = [&b](size_t from, size_t to) { b.erase(b.begin() + long(from), b.begin() + long(to)); };

    if (p != q) {
        if (p % 2 == outside)
            b[p++] = low;
        if (q % 2 == outside) {
            if (q == b.size() || high < b[q]) {
                b[q - 1] = high;
                drop(p, q - 1);
            } else {
                drop(p, q + 1);  // high meets the next bound: the two pieces join
            }
        } else {
            drop(p, q);
        }
        return;
    }
    if (p % 2 != outside)
        return;  // already as asked
    if (p < b.size() && b[p] == high)
        b[p] = low;
    else
        b.insert(b.begin() + long(p), {low, high});
}

CIntervalSet& CIntervalSet::operator+=(CIntervalSet const& other)
{
    const std::vector<int>& theirs = other.m_impl->bounds;
    if (theirs.empty() || this == &other)
        return *this;
    std::vector<int>& mine = m_impl->bounds;
    if (mine.empty()) {
        mine = theirs;
        return *this;
    }
    std::vector<int> result;
    result.reserve(mine.size() + theirs.size());
    size_t i = 0, j = 0;
    while (i < mine.size() || j < theirs.size()) {
        // the smaller start next, the other set's on a tie
        const bool takeTheirs = i == mine.size() || (j < theirs.size() && theirs[j] <= mine[i]);
        const std::vector<int>& from = takeTheirs ? theirs : mine;
        size_t& at = takeTheirs ? j : i;
        const int start = from[at], end = from[at + 1];
        at += 2;
        if (!result.empty() && start <= result.back())
            result.back() = std::max(result.back(), end);
        else
            result.insert(result.end(), {start, end});
    }
    mine.swap(result);
    return *this;
}

}  // namespace Utils
}  // namespace Vorna
