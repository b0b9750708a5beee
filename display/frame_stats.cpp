/*
 * Turns the recorded flip times into one report line. summarizeFrames sorts the gaps between
 * consecutive flips and takes their minimum, nearest-rank median and 99th percentile, maximum, and
 * the count above lateFrameInterval. It also scales CPU time over wall time to a per-second rate,
 * and formatFrameStats prints all of it in milliseconds.
 */
#include "display/frame_stats.h"

#include <algorithm>
#include <cstdio>

#include "core/platform.h"

namespace {

double milliseconds(int64_t nanoseconds) {
    return static_cast<double>(nanoseconds) / nanosecondsPerMillisecond;
}

}  // namespace

int64_t nearestRankPercentile(const std::vector<int64_t>& sortedValues, int percent) {
    if (sortedValues.empty()) {
        return 0;
    }
    const size_t count = sortedValues.size();
    // ceil(percent / 100 * count) in whole numbers, as a 1-based rank.
    size_t rank = (static_cast<size_t>(percent) * count + 99) / 100;
    // Percent 0 gives rank 0, and over 100 a rank past the end; the clamp keeps both within 1 to
    // count.
    rank = std::clamp<size_t>(rank, 1, count);
    return sortedValues[rank - 1];
}

FrameStatsSummary summarizeFrames(const std::vector<int64_t>& flipTimes, int64_t cpuTime, int64_t wallTime) {
    FrameStatsSummary summary{};
    summary.frames = flipTimes.size();
    std::vector<int64_t> intervals;
    // Fewer than two flips give no intervals, leaving every interval field and lateFrames at 0.
    for (size_t i = 1; i < flipTimes.size(); ++i) {
        intervals.push_back(flipTimes[i] - flipTimes[i - 1]);
    }
    std::sort(intervals.begin(), intervals.end());
    if (!intervals.empty()) {
        summary.minInterval = intervals.front();
        summary.medianInterval = nearestRankPercentile(intervals, 50);
        summary.p99Interval = nearestRankPercentile(intervals, 99);
        summary.maxInterval = intervals.back();
        // upper_bound stops at the first interval strictly above lateFrameInterval, so a gap
        // exactly equal to it is not counted late.
        summary.lateFrames = static_cast<size_t>(
            intervals.end() - std::upper_bound(intervals.begin(), intervals.end(), lateFrameInterval));
    }
    if (wallTime > 0) {
        summary.cpuPerSecond = static_cast<int64_t>(static_cast<double>(cpuTime) /
                                                    static_cast<double>(wallTime) *
                                                    static_cast<double>(nanosecondsPerSecond));
    }
    return summary;
}

int formatFrameStats(const FrameStatsSummary& summary, char* out, size_t size) {
    return std::snprintf(out, size,
                         "lumen: %zu frames, flip interval min %.1f ms, median %.1f ms, p99 %.1f ms, max %.1f ms, "
                         "%zu late (over %.0f ms), CPU %.0f ms per second\n",
                         summary.frames, milliseconds(summary.minInterval), milliseconds(summary.medianInterval),
                         milliseconds(summary.p99Interval), milliseconds(summary.maxInterval), summary.lateFrames,
                         milliseconds(lateFrameInterval), milliseconds(summary.cpuPerSecond));
}
