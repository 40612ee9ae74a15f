#pragma once
// What the benchmarks print: a figure's median, and its min / median / max over several runs on one line.
#include <algorithm>
#include <cstdio>
#include <vector>

namespace brevanto::test {

// The middle value (the upper one of an even count); 0 for no values.
inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One line: what, then min, median and max over the runs with `decimals` decimals, then the unit.
inline void report(const char* what, std::vector<double> runs, const char* unit = "ms", int decimals = 3)
{
    if (runs.empty())
        return;
    std::sort(runs.begin(), runs.end());
    std::printf("%-62s min %8.*f  median %8.*f  max %8.*f %s\n", what, decimals, runs.front(), decimals,
        runs[runs.size() / 2], decimals, runs.back(), unit);
}

} // namespace brevanto::test
