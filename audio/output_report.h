#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

// What a wave output tells of its run when LUMEN_AUDIO_STATS is set: the
// driver, the blocks it played stale (underruns), the times it had nothing to
// play (device gaps) and, where the device went away mid-show (a sound server
// that ended), when that happened. Written once, at whichever end comes first:
// the song's end closes the device, Escape or closing the window ends the
// process with the device still open.
struct OutputReport {
    const char* driver = "";
    uint32_t underruns = 0;
    uint32_t deviceGaps = 0;
    double gapMilliseconds = 0.0;
    // Seconds from the device's opening to its loss; negative while it stayed.
    double lostAtSeconds = -1.0;
};

// The line, without the newline:
// "lumen: audio driver NAME, N underruns, N device gaps (N.N ms)", followed by
// ", device lost at N.N s" when the device went away.
void outputReportLine(char* out, size_t size, const OutputReport& report);

// True when LUMEN_AUDIO_STATS is set to anything but the empty string.
bool outputReportWanted();

// Writes the line to standard error when it is wanted and `written` was still
// false, and sets `written`: the close of the device and the end of the
// process may both try, from different threads, and only the first writes.
void outputReportWriteOnce(std::atomic<bool>& written, const OutputReport& report);
