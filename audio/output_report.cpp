#include "audio/output_report.h"

#include <cstdio>
#include <cstdlib>

void outputReportLine(char* out, size_t size, const OutputReport& report) {
    const int length = std::snprintf(out, size, "lumen: audio driver %s, %u underruns, %u device gaps (%.1f ms)",
                                     report.driver != nullptr ? report.driver : "",
                                     static_cast<unsigned>(report.underruns),
                                     static_cast<unsigned>(report.deviceGaps), report.gapMilliseconds);
    if (report.lostAtSeconds < 0.0 || length < 0 || static_cast<size_t>(length) >= size) return;
    std::snprintf(out + length, size - static_cast<size_t>(length), ", device lost at %.1f s", report.lostAtSeconds);
}

bool outputReportWanted() {
    const char* wanted = std::getenv("LUMEN_AUDIO_STATS");
    return wanted != nullptr && wanted[0] != '\0';
}

void outputReportWriteOnce(std::atomic<bool>& written, const OutputReport& report) {
    if (!outputReportWanted() || written.exchange(true)) return;
    char line[200];
    outputReportLine(line, sizeof line, report);
    std::fprintf(stderr, "%s\n", line);
    std::fflush(stderr);
}
