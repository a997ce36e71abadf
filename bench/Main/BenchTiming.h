#pragma once
// Shared by the main-window benchmarks: time per iteration of every run (repetition) of each
// measure, kept so that the ratios printed at the end use the medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <string>
#include <vector>

inline std::map<std::string, std::vector<double>> g_nsPerIteration;

inline void Record(benchmark::State &state, const std::string &name, double totalNs)
{
    if (state.iterations() > 0)
        g_nsPerIteration[name].push_back(totalNs / double(state.iterations()));
}

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Time of this thread on a processor: other programs on a busy machine do not count.
inline double ThreadNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}
