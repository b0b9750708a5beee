/*
 * Builds the audio output report and writes it to standard error at most once.
 * outputReportAddOutage stores outage times in seconds from the device's opening, keeping the
 * first few and only counting the rest. outputReportLine formats the report into the caller's
 * buffer through append, which stops adding once the buffer is full. outputReportWriteOnce prints
 * only when the environment asks for it, and only for its first caller.
 */
#include "audio/output_report.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "core/platform.h"

namespace {

// Appends to the line at `length`, keeping it ended within `size`.
void append(char* out, size_t size, size_t& length, const char* format, ...) {
    if (length >= size) return;
    va_list arguments;
    va_start(arguments, format);
    const int added = std::vsnprintf(out + length, size - length, format, arguments);
    va_end(arguments);
    // vsnprintf returns the untruncated length, so after a cut `length` reaches or passes `size`
    // and the check above turns every later append into a no-op.
    if (added > 0) length += static_cast<size_t>(added);
}

double secondsSince(int64_t from, int64_t to) { return static_cast<double>(to - from) / nanosecondsPerSecond; }

}  // namespace

void outputReportAddOutage(OutputReport& report, int64_t openedAt, int64_t lostAt, int64_t backAt) {
    if (report.outageCount < outputReportNamedOutages) {
        OutputOutage& outage = report.outages[report.outageCount];
        outage.lostAtSeconds = secondsSince(openedAt, lostAt);
        // A zero backAt means the device has not come back; the -1 keeps ", back at" out of the
        // line.
        outage.backAtSeconds = backAt != 0 ? secondsSince(openedAt, backAt) : -1.0;
    }
    // Counted even beyond the named slots, so ", lost N times in all" covers every outage.
    ++report.outageCount;
}

void outputReportLine(char* out, size_t size, const OutputReport& report) {
    if (size == 0) return;
    size_t length = 0;
    append(out, size, length, "lumen: audio driver %s, %u underruns, %u device gaps (%.1f ms)",
           report.driver != nullptr ? report.driver : "", static_cast<unsigned>(report.underruns),
           static_cast<unsigned>(report.deviceGaps), report.gapMilliseconds);
    const uint32_t named = report.outageCount < outputReportNamedOutages ? report.outageCount : outputReportNamedOutages;
    for (uint32_t i = 0; i < named; ++i) {
        append(out, size, length, ", device lost at %.1f s", report.outages[i].lostAtSeconds);
        if (report.outages[i].backAtSeconds >= 0.0) {
            append(out, size, length, ", back at %.1f s", report.outages[i].backAtSeconds);
        }
    }
    if (report.outageCount > named) append(out, size, length, ", lost %u times in all", report.outageCount);
}

bool outputReportWanted() {
    const char* wanted = std::getenv("LUMEN_AUDIO_STATS");
    return wanted != nullptr && wanted[0] != '\0';
}

void outputReportWriteOnce(std::atomic<bool>& written, const OutputReport& report) {
    // exchange sets the flag and returns its old value, so when two threads race only the one that
    // saw false prints.
    if (!outputReportWanted() || written.exchange(true)) return;
    char line[outputReportLineSize];
    outputReportLine(line, sizeof line, report);
    std::fprintf(stderr, "%s\n", line);
    std::fflush(stderr);
}
