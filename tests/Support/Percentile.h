// The value below which a fraction of the samples lie, for the benchmarks' latency figures.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace Dadad::Test {

// 0 for no samples; reorders values.
inline double percentile(std::vector<double>& values, double fraction)
{
    if (values.empty())
        return 0;
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(fraction * values.size()));
    std::nth_element(values.begin(), values.begin() + static_cast<long>(at), values.end());
    return values[at];
}

}  // namespace Dadad::Test
