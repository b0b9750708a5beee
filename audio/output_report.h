#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

// A time the device went away mid-show (a sound server that ended) and when
// it came back, in seconds from the device's opening; back is negative while
// it stays away.
struct OutputOutage {
    double lostAtSeconds = -1.0;
    double backAtSeconds = -1.0;
};

// The outages a report names one by one; more are only counted.
constexpr uint32_t outputReportNamedOutages = 4;

// What a wave output tells of its run when LUMEN_AUDIO_STATS is set: the
// driver, the blocks it played stale (underruns), the times the listener
// heard silence where sound was due (device gaps, with their length) and the
// device's outages. Written once, at whichever end comes first: the song's
// end closes the device, Escape or closing the window ends the process with
// the device still open.
struct OutputReport {
    const char* driver = "";
    uint32_t underruns = 0;
    uint32_t deviceGaps = 0;
    double gapMilliseconds = 0.0;
    OutputOutage outages[outputReportNamedOutages];
    uint32_t outageCount = 0;
};

// Adds an outage that began `lostAt` and ended `backAt` (0: not yet) on the
// steady clock, for a device opened at `openedAt`.
void outputReportAddOutage(OutputReport& report, int64_t openedAt, int64_t lostAt, int64_t backAt);

// The line, without the newline:
// "lumen: audio driver NAME, N underruns, N device gaps (N.N ms)", followed
// for each outage by ", device lost at N.N s" and, when it came back,
// ", back at N.N s"; beyond the named ones, ", lost N times in all".
void outputReportLine(char* out, size_t size, const OutputReport& report);

// Room for the longest line.
constexpr size_t outputReportLineSize = 320;

// True when LUMEN_AUDIO_STATS is set to anything but the empty string.
bool outputReportWanted();

// Writes the line to standard error when it is wanted and `written` was still
// false, and sets `written`: the close of the device and the end of the
// process may both try, from different threads, and only the first writes.
void outputReportWriteOnce(std::atomic<bool>& written, const OutputReport& report);
