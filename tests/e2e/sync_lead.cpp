// How far the picture runs ahead of the sound, measured from outside: from
// one recording of a screen region and of the sound server's output in which
// every grabbed picture and every sound packet keeps its wall-clock stamp.
//
// An event is a moment at which something lights up in the region together
// with a known place of a render of the sound (a word flash on the first
// sample of its row). For each event:
// - the sound: the render's frames at the event are found sample for sample
//   in the recording, and that recording frame is turned into wall time by a
//   straight line through the stamps of the sound packets around it (the
//   stamps wander early in a recording and drift slowly after);
// - the picture: the first grab whose rows of the event are lit, after one
//   that was not; the change happened between the two grabs' stamps, and
//   their middle is taken.
// The lead is the picture's time less the sound's: negative when the picture
// comes early.
//
// Usage:
//   sync_lead words <rows.txt> <region top>
//       writes the show's word flashes of order positions 2 and 3 as events,
//       from xmrender --rows and the region's top screen row
//   sync_lead measure --show-goal|--method-goal|--page-goal|--wine-goal <render.wav>
//                     <events.txt> <folder> <width> <height>
//       measures each event from the folder's recording: video.raw (8-bit
//       grey grabs of width x height), video.stamps (one stamp in seconds a
//       grab), audio.raw (16-bit stereo at 44100 Hz) and audio.stamps (a
//       packet's stamp and its size in bytes a line)
//   sync_lead loud <folder>
//       writes the wall times of the first and the last loud frame of the
//       folder's sound recording
//   sync_lead clock <render.wav> <folder> <samples> [largest offset in ms]
//       sets a player's clock (one "wall seconds, render frame" sample a
//       line) against the folder's recorded sound; with a largest offset,
//       exits with 1 when the median offset lies beyond it
// An events file has one event a line: the render frame at which the sound
// starts, the first region row that lights up, the row below the last one,
// and a label.
// An event at which the grabs stalled, or near which the sound's stamps
// stray from a straight line (this machine is shared: now and then
// everything on it stands still for a tenth of a second or more, and the
// recording catches up after), cannot be timed to a few milliseconds: it is
// named and left out, up to a quarter of the events. measure exits with 0 when the leads meet the goal, 1 when they
// do not, 2 when an event could not be measured or the input is bad. The
// show's goal: the median within 5 ms, every event within 12 ms. The
// method's own limits, for the control whose picture and sound agree by
// construction: the median within 2 ms, nine events in ten within 5 ms (the
// control's own flash comes late now and then on a busy machine). The web
// page's, whose canvas a browser shows a refresh or two after it was drawn
// on a loaded machine (which the page has no way to learn): the median
// within 20 ms, nine events in ten within 40 ms; its own part, the clock,
// is held to a few milliseconds by the clock measurement. Under
// Wine, the device's clock is Wine's own: it starts a period (10 ms) after
// the sound and moves on in steps of a period, at a phase that differs from
// run to run, which leaves the picture about 0 to 20 ms late; and the sound
// has gaps of Wine's own feed to the sound server, which that clock follows
// only roughly, each moving the lead by up to about 15 ms. The gaps are
// found as the sound's shifts against the render, from the song's first
// sound on (lined up from the start of the recording), and named with how
// far each moved the lead; the events before the first are summed up apart.
// The goal for a lumen.exe under Wine catches a clock gone wrong (the wave
// mapper's position puts the picture 30 to 100 ms early there) without
// failing on Wine's own wander: the median within 25 ms, nine events in ten
// within 50 ms.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "pcm_file.h"
#include "raster/text.h"
#include "show/schedule.h"

namespace {

constexpr double sampleRate = 44100.0;
// The render's frames looked for in the recording at each event.
constexpr size_t matchFrames = 4096;
// How far the sound may have shifted from one event to the next: the gaps a
// struggling output leaves.
constexpr double largestShiftSeconds = 3.0;
constexpr int loudEnough = 256;
// Sound packets stamped in the recording's first moments are left out: the
// stamps settle on the sound's pace only after a while.
constexpr double settlingSeconds = 1.5;
// The packets around an event through which its line is laid, and how many
// it needs at least.
constexpr double stampSpanSeconds = 2.0;
constexpr size_t fewestStampPackets = 10;
// How far from the sound a flash is looked for.
constexpr double flashSearchSeconds = 0.3;
// A flash must raise the rows' mean grey by at least this much.
constexpr double leastFlashContrast = 8.0;
// A flash is timed to half the interval between the grabs around it: beyond
// this the grabs stalled there, and the event is left out.
constexpr double largestUncertaintySeconds = 0.005;
// Grabs this far apart are a stall, not a missing flash.
constexpr double grabStallSeconds = 0.05;
// Sound packets whose stamps stray this far from the line laid through them
// come from a stretch where the recording stalled (a machine that stood
// still, and then caught up): the line cannot time an event there.
constexpr double largestStampStraySeconds = 0.004;

struct Goal {
    const char* option;
    double medianMilliseconds;
    double eventMilliseconds;
    double shareWithin;  // of the events measured, how many lie within
};
constexpr Goal goals[] = {{"--show-goal", 5.0, 12.0, 1.0},
                          {"--method-goal", 2.0, 5.0, 0.9},
                          {"--page-goal", 20.0, 40.0, 0.9},
                          {"--wine-goal", 25.0, 50.0, 0.9}};
constexpr int32_t wordOrderPositions[] = {2, 3};

struct Event {
    long long frame = 0;
    int top = 0;
    int bottom = 0;
    std::string label;
};

struct Packet {
    double frame = 0.0;  // first recording frame of the packet
    double seconds = 0.0;
};

// A file of numbers, one record a line, as long doubles: the stamps are
// seconds since 1970 to the microsecond, beyond a double's room once the
// first stamp is taken off.
std::vector<std::vector<long double>> readNumberLines(const char* path) {
    std::vector<std::vector<long double>> lines;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        std::vector<long double> values;
        const char* at = line.c_str();
        for (;;) {
            char* end = nullptr;
            const long double value = std::strtold(at, &end);
            if (end == at) break;
            values.push_back(value);
            at = end;
            while (*at == ',' || *at == ' ' || *at == '\t') ++at;
        }
        if (!values.empty()) lines.push_back(values);
    }
    return lines;
}

int writeWordEvents(const char* rowsPath, int regionTop) {
    std::ifstream rows(rowsPath);
    std::string header;
    std::getline(rows, header);
    long long order = 0;
    long long pattern = 0;
    long long row = 0;
    long long frame = 0;
    int written = 0;
    while (rows >> order >> pattern >> row >> frame) {
        for (const int32_t wordOrder : wordOrderPositions) {
            if (order != wordOrder) continue;
            for (const WordSlot& slot : wordSlots) {
                if (row != slot.firstRow) continue;
                std::printf("%lld %d %d order-%lld-row-%lld\n", frame, slot.y - regionTop,
                            slot.y - regionTop + glyphHeight, order, row);
                ++written;
            }
        }
    }
    if (written != wordSlotCount * static_cast<int>(std::size(wordOrderPositions))) {
        std::fprintf(stderr, "sync_lead: %s holds %d of the word rows\n", rowsPath, written);
        return 2;
    }
    return 0;
}

std::vector<Event> readEvents(const char* path) {
    std::vector<Event> events;
    std::ifstream file(path);
    Event event;
    while (file >> event.frame >> event.top >> event.bottom >> event.label) events.push_back(event);
    return events;
}

// Where the render's frames from `from` lie in the recording, looked for
// outward from `expected` up to `reach` frames either way; -1 when the render
// is quiet there or the frames are not found.
long long matchWindow(const std::vector<int16_t>& render, const std::vector<int16_t>& recording, long long from,
                      long long expected, long long reach, size_t frames = matchFrames) {
    const auto renderFrames = static_cast<long long>(render.size() / 2);
    const auto recordingFrames = static_cast<long long>(recording.size() / 2);
    const auto span = static_cast<long long>(frames);
    if (from < 0 || from + span > renderFrames) return -1;
    if (!loudPcmFrames(render, static_cast<size_t>(from), frames, loudEnough)) return -1;
    const auto matches = [&](long long at) {
        if (at < 0 || at + span > recordingFrames) return false;
        return recording[static_cast<size_t>(at) * 2] == render[static_cast<size_t>(from) * 2] &&
               samePcmFrames(render, static_cast<size_t>(from), recording, static_cast<size_t>(at), frames);
    };
    for (long long distance = 0; distance <= reach; ++distance) {
        if (matches(expected + distance)) return expected + distance;
        if (distance > 0 && matches(expected - distance)) return expected - distance;
    }
    return -1;
}

// The recording frame at which the render's frame `frame` was recorded: the
// frames from it are looked for, or, where a gap in the sound cut them,
// those just before it. The song repeats itself sample for sample (order
// positions 2 and 3 play the same pattern), so once an offset is known only
// shifts of a few seconds from it are taken, as a gap makes.
long long findInRecording(const std::vector<int16_t>& render, const std::vector<int16_t>& recording,
                          long long frame, long long expected, long long reach) {
    const auto span = static_cast<long long>(matchFrames);
    const long long after = matchWindow(render, recording, frame, expected, reach);
    if (after >= 0) return after;
    const long long before = matchWindow(render, recording, frame - span, expected - span, reach);
    return before >= 0 ? before + span : -1;
}

// The same for a sound with many short gaps (a busy machine): short windows,
// the one from `frame` first, then those before it, until one lies between
// two gaps.
long long findBetweenGaps(const std::vector<int16_t>& render, const std::vector<int16_t>& recording,
                          long long frame, long long expected, long long reach) {
    constexpr size_t shortFrames = 1024;
    constexpr long long windowsTried = 8;
    const auto span = static_cast<long long>(shortFrames);
    for (long long back = 0; back < windowsTried * span; back += span) {
        const long long at = matchWindow(render, recording, frame - back, expected - back, reach, shortFrames);
        if (at >= 0) return at + back;
    }
    return -1;
}

// The wall time of recording frame `frame`: the least-squares line through
// the settled packets within the span around it, and how far the furthest of
// them strays from it. False with too few.
bool frameTime(const std::vector<Packet>& packets, double frame, double& seconds, double& stray) {
    const double span = stampSpanSeconds * sampleRate;
    double sumX = 0.0;
    double sumY = 0.0;
    double sumXX = 0.0;
    double sumXY = 0.0;
    size_t count = 0;
    for (const Packet& packet : packets) {
        const double x = packet.frame - frame;
        if (std::fabs(x) > span) continue;
        sumX += x;
        sumY += packet.seconds;
        sumXX += x * x;
        sumXY += x * packet.seconds;
        ++count;
    }
    if (count < fewestStampPackets) return false;
    const auto n = static_cast<double>(count);
    const double slope = (n * sumXY - sumX * sumY) / (n * sumXX - sumX * sumX);
    seconds = (sumY - slope * sumX) / n;
    stray = 0.0;
    for (const Packet& packet : packets) {
        const double x = packet.frame - frame;
        if (std::fabs(x) > span) continue;
        stray = std::max(stray, std::fabs(packet.seconds - (seconds + slope * x)));
    }
    return true;
}

// The sound packets of a recording (a stamp and a size in bytes a line),
// their stamps counted from `origin`, less those of the first moments.
std::vector<Packet> settledPackets(const std::vector<std::vector<long double>>& audioLines, long double origin) {
    std::vector<Packet> packets;
    double packetFrame = 0.0;
    const long double firstPacket = audioLines.front()[0];
    for (const auto& line : audioLines) {
        if (line.size() < 2) break;
        if (line[0] - firstPacket >= settlingSeconds) {
            packets.push_back({packetFrame, static_cast<double>(line[0] - origin)});
        }
        packetFrame += static_cast<double>(line[1]) / 4;
    }
    return packets;
}

// The middle value of `values`.
double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Flash {
    double seconds = 0.0;
    double uncertainty = 0.0;  // half the time between the two grabs
    double longestGap = 0.0;   // between two grabs near the sound
};

// The flash of rows [top, bottom) nearest to `heard`, from the mean grey of
// those rows in each grab.
bool findFlash(const std::vector<uint8_t>& video, const std::vector<double>& stamps, int width, int height, int top,
               int bottom, double heard, Flash& flash) {
    const size_t frameBytes = static_cast<size_t>(width) * height;
    const auto level = [&](size_t grab) {
        const uint8_t* rows = video.data() + grab * frameBytes + static_cast<size_t>(top) * width;
        long sum = 0;
        for (size_t i = 0; i < static_cast<size_t>(bottom - top) * width; ++i) sum += rows[i];
        return static_cast<double>(sum) / (static_cast<double>(bottom - top) * width);
    };
    std::vector<size_t> grabs;
    for (size_t grab = 1; grab < stamps.size(); ++grab) {
        if (std::fabs(stamps[grab] - heard) <= flashSearchSeconds) grabs.push_back(grab);
    }
    if (grabs.empty()) return false;
    for (const size_t grab : grabs) flash.longestGap = std::max(flash.longestGap, stamps[grab] - stamps[grab - 1]);
    double lowest = level(grabs.front());
    double highest = lowest;
    for (const size_t grab : grabs) {
        lowest = std::min(lowest, level(grab));
        highest = std::max(highest, level(grab));
    }
    if (highest - lowest < leastFlashContrast) return false;
    const double threshold = (lowest + highest) / 2;
    bool found = false;
    for (const size_t grab : grabs) {
        if (level(grab) < threshold || level(grab - 1) >= threshold) continue;
        const double seconds = (stamps[grab - 1] + stamps[grab]) / 2;
        if (!found || std::fabs(seconds - heard) < std::fabs(flash.seconds - heard)) {
            flash.seconds = seconds;
            flash.uncertainty = (stamps[grab] - stamps[grab - 1]) / 2;
            found = true;
        }
    }
    return found;
}

// Where the song's first sound lies in the recording (its first loud
// window, looked for from the recording's start), as an offset of the
// recording against the render; false where it is not found.
bool songStartOffset(const std::vector<int16_t>& render, const std::vector<int16_t>& recording, long long& offset) {
    const auto span = static_cast<long long>(matchFrames);
    const auto renderFrames = static_cast<long long>(render.size() / 2);
    for (long long from = 0; from + span <= renderFrames; from += span) {
        if (!loudPcmFrames(render, static_cast<size_t>(from), matchFrames, loudEnough)) continue;
        // From the recording's start onwards: the song repeats its first
        // pattern, and the first time it is heard is the one looked for.
        const long long at = matchWindow(render, recording, from, 0, static_cast<long long>(recording.size() / 2));
        if (at < 0) return false;
        offset = at - from;
        return true;
    }
    return false;
}

int measure(const Goal& goal, const char* renderPath, const char* eventsPath, const std::string& folder, int width,
            int height) {
    const std::vector<int16_t> render = readPcmSamples(renderPath, wavHeaderBytes);
    const std::vector<int16_t> recording = readPcmSamples((folder + "/audio.raw").c_str(), 0);
    const std::vector<Event> events = readEvents(eventsPath);
    const auto audioLines = readNumberLines((folder + "/audio.stamps").c_str());
    const auto videoLines = readNumberLines((folder + "/video.stamps").c_str());
    std::ifstream videoFile(folder + "/video.raw", std::ios::binary);
    const std::vector<uint8_t> video((std::istreambuf_iterator<char>(videoFile)), std::istreambuf_iterator<char>());
    if (width < 1 || height < 1 || render.empty() || recording.empty() || events.empty() || audioLines.empty() ||
        videoLines.empty()) {
        std::fprintf(stderr, "sync_lead: missing or empty input\n");
        return 2;
    }
    const size_t grabCount = video.size() / (static_cast<size_t>(width) * height);
    if (grabCount != videoLines.size()) {
        std::fprintf(stderr, "sync_lead: %zu grabs but %zu stamps\n", grabCount, videoLines.size());
        return 2;
    }
    for (const Event& event : events) {
        if (event.top < 0 || event.bottom <= event.top || event.bottom > height) {
            std::fprintf(stderr, "sync_lead: event %s lies outside the region\n", event.label.c_str());
            return 2;
        }
    }

    // Every stamp counted from the first grab's.
    const long double origin = videoLines.front()[0];
    std::vector<double> stamps;
    for (const auto& line : videoLines) stamps.push_back(static_cast<double>(line[0] - origin));
    const std::vector<Packet> packets = settledPackets(audioLines, origin);
    double slowestGrab = 0.0;
    for (size_t i = 1; i < stamps.size(); ++i) slowestGrab = std::max(slowestGrab, stamps[i] - stamps[i - 1]);
    std::printf("%zu grabs over %.1f s (%.0f a second, longest interval %.1f ms), %zu sound frames\n", grabCount,
                stamps.back(), static_cast<double>(grabCount - 1) / stamps.back(), slowestGrab * 1e3,
                recording.size() / 2);

    std::vector<double> leads;
    // The leads before the sound first shifted: no gap in it yet.
    std::vector<double> gapFreeLeads;
    bool shifted = false;
    long long startOffset = 0;
    const bool startFound = songStartOffset(render, recording, startOffset);
    if (!startFound) std::printf("the song's first sound is not in the recording: its shifts are not known\n");
    // Until the first event is found, anywhere.
    long long offset = 0;
    bool placed = false;
    const auto shiftReach = static_cast<long long>(largestShiftSeconds * sampleRate);
    bool failed = false;
    size_t leftOut = 0;
    for (const Event& event : events) {
        const long long reach = placed ? shiftReach : static_cast<long long>(recording.size() / 2);
        const long long at = findInRecording(render, recording, event.frame, offset + event.frame, reach);
        double heard = 0.0;
        double stray = 0.0;
        Flash flash;
        if (at < 0) {
            std::printf("%s: the render is quiet there or its sound is not in the recording\n", event.label.c_str());
        } else if (!frameTime(packets, static_cast<double>(at), heard, stray)) {
            std::printf("%s: too few sound stamps around it\n", event.label.c_str());
        } else if (stray > largestStampStraySeconds) {
            std::printf("%s: the sound's stamps stray %.0f ms from their line near it: left out\n", event.label.c_str(),
                        stray * 1e3);
            ++leftOut;
            continue;
        } else if (!findFlash(video, stamps, width, height, event.top, event.bottom, heard, flash)) {
            if (flash.longestGap >= grabStallSeconds) {
                std::printf("%s: the grabs stalled for %.0f ms near it: left out\n", event.label.c_str(),
                            flash.longestGap * 1e3);
                ++leftOut;
                continue;
            }
            std::printf("%s: no flash within %.0f ms of the sound\n", event.label.c_str(), flashSearchSeconds * 1e3);
        } else if (flash.uncertainty > largestUncertaintySeconds) {
            std::printf("%s: the grabs around its flash lie %.0f ms apart: left out\n", event.label.c_str(),
                        2 * flash.uncertainty * 1e3);
            ++leftOut;
            continue;
        } else {
            const long long before = placed ? offset : startOffset;
            const double lead = (flash.seconds - heard) * 1e3;
            if ((placed || startFound) && at - event.frame != before) {
                shifted = true;
                std::printf("%s: the sound shifted by %+lld frames (%+.1f ms) since %s", event.label.c_str(),
                            at - event.frame - before, static_cast<double>(at - event.frame - before) / sampleRate * 1e3,
                            placed ? "the event before" : "the song's start");
                if (placed) std::printf("; the lead moved by %+.1f ms", lead - leads.back());
                std::printf("\n");
            }
            offset = at - event.frame;
            placed = true;
            leads.push_back(lead);
            if (!shifted && startFound) gapFreeLeads.push_back(lead);
            std::printf("%s: heard at %.4f s (recording frame %lld), seen at %.4f s (+-%.1f ms): lead %+.1f ms\n",
                        event.label.c_str(), heard, at, flash.seconds, flash.uncertainty * 1e3, lead);
            continue;
        }
        failed = true;
    }
    if (leads.empty()) return 2;
    const double middle = medianOf(leads);
    const auto [lowest, highest] = std::minmax_element(leads.begin(), leads.end());
    std::printf("%zu events: median lead %+.1f ms, from %+.1f to %+.1f ms\n", leads.size(), middle, *lowest,
                *highest);
    if (!gapFreeLeads.empty()) {
        const auto [low, high] = std::minmax_element(gapFreeLeads.begin(), gapFreeLeads.end());
        std::printf("%zu events before the sound first shifted: median lead %+.1f ms, from %+.1f to %+.1f ms\n",
                    gapFreeLeads.size(), medianOf(gapFreeLeads), *low, *high);
    }
    if (failed) return 2;
    if (leftOut * 4 > events.size()) {
        std::printf("%zu of %zu events left out: too few measured\n", leftOut, events.size());
        return 2;
    }
    const auto within = static_cast<size_t>(std::count_if(
        leads.begin(), leads.end(), [&](double lead) { return std::fabs(lead) <= goal.eventMilliseconds; }));
    const bool met = std::fabs(middle) <= goal.medianMilliseconds &&
                     static_cast<double>(within) >= goal.shareWithin * static_cast<double>(leads.size());
    std::printf("goal (median within %.0f ms, %.0f%% of the events within %.0f ms) %s\n", goal.medianMilliseconds,
                goal.shareWithin * 100, goal.eventMilliseconds, met ? "met" : "missed");
    return met ? 0 : 1;
}

// The wall times (seconds since 1970) of the recording's first and last loud
// frame, each from the stamp of its own sound packet: when the sound began
// and when it ended, to a packet's wander (a few milliseconds; more in the
// recording's first second).
int printLoudSpan(const std::string& folder) {
    const std::vector<int16_t> recording = readPcmSamples((folder + "/audio.raw").c_str(), 0);
    const auto audioLines = readNumberLines((folder + "/audio.stamps").c_str());
    long double packetFrame = 0.0L;
    long double first = -1.0L;
    long double last = -1.0L;
    for (const auto& line : audioLines) {
        if (line.size() < 2) break;
        const auto frames = static_cast<size_t>(line[1] / 4);
        const auto from = static_cast<size_t>(packetFrame);
        for (size_t frame = from; frame < from + frames && frame < recording.size() / 2; ++frame) {
            if (!loudPcmFrames(recording, frame, 1, loudEnough)) continue;
            const long double at = line[0] + static_cast<long double>(frame - from) / sampleRate;
            if (first < 0.0L) first = at;
            last = at;
        }
        packetFrame += static_cast<long double>(frames);
    }
    if (first < 0.0L) {
        std::fprintf(stderr, "sync_lead: nothing loud in %s\n", folder.c_str());
        return 2;
    }
    std::printf("%.6Lf %.6Lf\n", first, last);
    return 0;
}

// A player's own clock against what was heard: each sample is a wall-clock
// moment and the render frame the player took as heard then. The frame is
// found in the recording and the moment it was really heard read from the
// stamps; the offset is that less the sample's moment (positive: the clock
// ran ahead of the sound). Also how far the sound shifted in the recording
// from the first sample found to the last: the silence gaps put into it.
int measureClock(const char* renderPath, const std::string& folder, const char* samplesPath,
                 double largestOffsetMilliseconds) {
    const std::vector<int16_t> render = readPcmSamples(renderPath, wavHeaderBytes);
    const std::vector<int16_t> recording = readPcmSamples((folder + "/audio.raw").c_str(), 0);
    const auto audioLines = readNumberLines((folder + "/audio.stamps").c_str());
    const auto samples = readNumberLines(samplesPath);
    if (render.empty() || recording.empty() || audioLines.empty() || samples.empty()) {
        std::fprintf(stderr, "sync_lead: missing or empty input\n");
        return 2;
    }
    const long double origin = audioLines.front()[0];
    const std::vector<Packet> packets = settledPackets(audioLines, origin);
    const auto shiftReach = static_cast<long long>(largestShiftSeconds * sampleRate);
    std::vector<double> offsets;
    long long firstShift = 0;
    long long shift = 0;
    bool placed = false;
    for (const auto& sample : samples) {
        if (sample.size() < 2) continue;
        const auto frame = static_cast<long long>(sample[1]);
        const long long reach = placed ? shiftReach : static_cast<long long>(recording.size() / 2);
        const long long at = findBetweenGaps(render, recording, frame, shift + frame, reach);
        double heard = 0.0;
        double stray = 0.0;
        // A sample where the sound's stamps stray from their line cannot be
        // timed (the recording stalled there).
        if (at < 0 || !frameTime(packets, static_cast<double>(at) + static_cast<double>(sample[1] - frame), heard, stray) ||
            stray > largestStampStraySeconds) {
            continue;
        }
        if (!placed) firstShift = at - frame;
        shift = at - frame;
        placed = true;
        offsets.push_back((heard - static_cast<double>(sample[0] - origin)) * 1e3);
    }
    // A busy machine gaps the sound so often that many samples fall into a gap.
    if (offsets.size() * 4 < samples.size()) {
        std::printf("clock: only %zu of %zu samples found in the recording\n", offsets.size(), samples.size());
        return 2;
    }
    const double middle = medianOf(offsets);
    std::printf("clock: %zu of %zu samples, offset median %+.1f ms, from %+.1f to %+.1f ms; the sound shifted by %.3f s\n",
                offsets.size(), samples.size(), middle, offsets.front(), offsets.back(),
                static_cast<double>(shift - firstShift) / sampleRate);
    if (largestOffsetMilliseconds <= 0) return 0;
    const bool met = std::fabs(middle) <= largestOffsetMilliseconds;
    std::printf("clock goal (median offset within %.0f ms) %s\n", largestOffsetMilliseconds, met ? "met" : "missed");
    return met ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "words") == 0) return writeWordEvents(argv[2], std::atoi(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "loud") == 0) return printLoudSpan(argv[2]);
    if (argc == 8 && std::strcmp(argv[1], "measure") == 0) {
        for (const Goal& goal : goals) {
            if (std::strcmp(argv[2], goal.option) != 0) continue;
            return measure(goal, argv[3], argv[4], argv[5], std::atoi(argv[6]), std::atoi(argv[7]));
        }
    }
    if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "clock") == 0) {
        return measureClock(argv[2], argv[3], argv[4], argc == 6 ? std::atof(argv[5]) : 0.0);
    }
    std::fprintf(stderr,
                 "usage: sync_lead words <rows.txt> <region top>\n"
                 "       sync_lead clock <render.wav> <folder> <clock samples> [largest offset in ms]\n"
                 "       sync_lead measure --show-goal|--method-goal|--page-goal|--wine-goal <render.wav>\n"
                 "                 <events.txt> <folder> <width> <height>\n"
                 "       sync_lead loud <folder>\n");
    return 2;
}
