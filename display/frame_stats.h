#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Frame statistics: the times of the flips and the process's CPU time over a
// show, summed up into one line for standard error. Times in nanoseconds.

// A flip interval above this counts as a late frame (more than one missed
// sixtieth of a second, give or take a little jitter).
constexpr int64_t lateFrameInterval = 20'000'000;

struct FrameStats {
    bool recording = false;
    int64_t startClock = 0;  // platformClockNanoseconds when recording began
    int64_t startCpu = 0;    // platformProcessCpuNanoseconds then
    std::vector<int64_t> flipTimes;
};

struct FrameStatsSummary {
    size_t frames;
    // Of the intervals between consecutive flips (all 0 with fewer than two
    // flips); the median and 99th percentile by nearest rank.
    int64_t minInterval;
    int64_t medianInterval;
    int64_t p99Interval;
    int64_t maxInterval;
    size_t lateFrames;          // intervals above lateFrameInterval
    int64_t cpuPerSecond;       // process CPU nanoseconds per second of wall time
};

// The value at percentile `percent` (0 < percent <= 100) of `values`, sorted
// ascending, by nearest rank: the smallest value that at least that share of
// the values does not exceed.
int64_t nearestRankPercentile(const std::vector<int64_t>& sortedValues, int percent);

FrameStatsSummary summarizeFrames(const std::vector<int64_t>& flipTimes, int64_t cpuTime, int64_t wallTime);

// Writes the summary as one line (with its newline) in the form the other
// statistics of the program use: "lumen: " and comma-separated figures.
// Returns the length snprintf would give.
int formatFrameStats(const FrameStatsSummary& summary, char* out, size_t size);
