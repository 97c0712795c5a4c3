#pragma once
// Timing of single engine operations for the benchmark drivers: medians and percentiles of many
// repeats, warm or with the caches emptied first.
#include <algorithm>
#include <chrono>
#include <vector>

namespace brimsel::bench {

// Evicts the caller's data from the caches, as other work between two operations would
// (a tenth of a second of anything, or half a second of encoding).
inline void TouchOtherMemory() {
    static std::vector<char> other(64u << 20);
    for (size_t i = 0; i < other.size(); i += 64) other[i] = static_cast<char>(other[i] + 1);
}

struct Stats {
    double median = 0, low = 0, high = 0;  // microseconds: median, 10th and 90th percentile
};

// setup runs before each timed op, outside the timing.
template <typename Op, typename Setup>
Stats Measure(int repeats, bool cold, Op op, Setup setup) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> micros;
    for (int i = 0; i < repeats; ++i) {
        setup();
        if (cold) TouchOtherMemory();
        const Clock::time_point start = Clock::now();
        op();
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    const size_t n = micros.size();
    return {micros[n / 2], micros[n / 10], micros[n * 9 / 10]};
}

}  // namespace brimsel::bench
