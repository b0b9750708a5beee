// The control of the live sync measurement: a program whose picture and
// sound agree by construction, measured the way the show is. It plays a
// sound of its own through the sound server (a quiet noise that no stretch
// of repeats, with a loud burst at every event) and turns its window white
// at the moment the server's own timing says an event's first frame is being
// played, black again a little later. What the measurement then finds as the
// lead is the method's own error.
// Usage: sync_control <folder> <x> <y> <width> <height>
// Writes folder/render.wav (the whole sound, as xmrender writes a song) and
// folder/events.txt (the events, for sync_lead measure), then plays under
// the display and sound server of the environment, its window over the
// screen region given, which is all the grab sees: a small window is drawn
// in a moment, so the flash adds little delay of its own.
#include <SDL.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t rate = 44100;
constexpr uint32_t channels = 2;
constexpr double soundSeconds = 42.0;
// Events from 10 s on (the server's timing of a new stream settles in
// its first seconds), about one a second; the spacing changes with each so
// that no two stretches of the sound around them are alike.
constexpr double firstEventSeconds = 10.0;
constexpr double eventSpacingSeconds = 0.97;
constexpr int eventCount = 30;
constexpr uint32_t burstFrames = 441;
constexpr int16_t noiseAmplitude = 1024;
constexpr int16_t burstAmplitude = 20000;
// How long a flash stays, by the wall clock: a jump of the sound's timing
// cannot hide it.
constexpr auto flashTime = std::chrono::milliseconds(150);
// The rows of the grabbed region the events are looked for in: the whole
// window lights up, so any rows do.
constexpr int eventTop = 0;
constexpr int eventBottom = 16;

std::vector<int16_t> sound;
std::vector<uint32_t> eventFrames;
std::atomic<size_t> written{0};

pa_threaded_mainloop* mainloop = nullptr;
pa_context* context = nullptr;
pa_stream* stream = nullptr;

void makeSound() {
    const auto frames = static_cast<uint32_t>(soundSeconds * rate);
    sound.assign(static_cast<size_t>(frames) * channels, 0);
    uint32_t seed = 12345;
    for (int16_t& sample : sound) {
        seed = seed * 1664525u + 1013904223u;
        sample = static_cast<int16_t>(static_cast<int32_t>(seed >> 16) % (2 * noiseAmplitude) - noiseAmplitude);
    }
    for (int i = 0; i < eventCount; ++i) {
        const double seconds = firstEventSeconds + i * eventSpacingSeconds + 0.011 * (i % 7);
        const auto frame = static_cast<uint32_t>(seconds * rate);
        eventFrames.push_back(frame);
        for (uint32_t f = 0; f < burstFrames; ++f) {
            const int16_t value = (f / 20) % 2 == 0 ? burstAmplitude : static_cast<int16_t>(-burstAmplitude);
            sound[(frame + f) * channels] = value;
            sound[(frame + f) * channels + 1] = value;
        }
    }
}

void putLittleEndian(FILE* file, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>(value >> (8 * i) & 0xFF), file);
}

bool writeFiles(const std::string& folder) {
    FILE* wav = std::fopen((folder + "/render.wav").c_str(), "wb");
    if (!wav) return false;
    const auto dataBytes = static_cast<uint32_t>(sound.size() * 2);
    std::fputs("RIFF", wav);
    putLittleEndian(wav, 36 + dataBytes, 4);
    std::fputs("WAVEfmt ", wav);
    putLittleEndian(wav, 16, 4);
    putLittleEndian(wav, 1, 2);
    putLittleEndian(wav, channels, 2);
    putLittleEndian(wav, rate, 4);
    putLittleEndian(wav, rate * channels * 2, 4);
    putLittleEndian(wav, channels * 2, 2);
    putLittleEndian(wav, 16, 2);
    std::fputs("data", wav);
    putLittleEndian(wav, dataBytes, 4);
    for (const int16_t sample : sound) putLittleEndian(wav, static_cast<uint16_t>(sample), 2);
    const bool wavDone = std::fclose(wav) == 0;
    FILE* events = std::fopen((folder + "/events.txt").c_str(), "w");
    if (!events) return false;
    for (size_t i = 0; i < eventFrames.size(); ++i) {
        std::fprintf(events, "%u %d %d burst-%zu\n", eventFrames[i], eventTop, eventBottom, i + 1);
    }
    return std::fclose(events) == 0 && wavDone;
}

void writeSound(pa_stream* target, size_t bytes, void*) {
    std::vector<int16_t> piece(bytes / 2, 0);
    const size_t from = written.load() / 2;
    for (size_t i = 0; i < piece.size() && from + i < sound.size(); ++i) piece[i] = sound[from + i];
    pa_stream_write(target, piece.data(), piece.size() * 2, nullptr, 0, PA_SEEK_RELATIVE);
    written += piece.size() * 2;
}

void signalMainloop(pa_context*, void*) { pa_threaded_mainloop_signal(mainloop, 0); }
void signalMainloopFromStream(pa_stream*, void*) { pa_threaded_mainloop_signal(mainloop, 0); }

bool startSound() {
    mainloop = pa_threaded_mainloop_new();
    context = pa_context_new(pa_threaded_mainloop_get_api(mainloop), "sync control");
    pa_context_set_state_callback(context, signalMainloop, nullptr);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    pa_threaded_mainloop_lock(mainloop);
    pa_threaded_mainloop_start(mainloop);
    while (pa_context_get_state(context) != PA_CONTEXT_READY) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) return false;
        pa_threaded_mainloop_wait(mainloop);
    }
    const pa_sample_spec sampleFormat{PA_SAMPLE_S16LE, rate, static_cast<uint8_t>(channels)};
    stream = pa_stream_new(context, "sync control", &sampleFormat, nullptr);
    pa_stream_set_state_callback(stream, signalMainloopFromStream, nullptr);
    pa_stream_set_write_callback(stream, writeSound, nullptr);
    // The server's own choice of buffer, which has nothing in common with
    // the show's: only its timing counts.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_playback(stream, nullptr, nullptr, flags, nullptr, nullptr) < 0) return false;
    while (pa_stream_get_state(stream) != PA_STREAM_READY) {
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) return false;
        pa_threaded_mainloop_wait(mainloop);
    }
    pa_threaded_mainloop_unlock(mainloop);
    return true;
}

// The frame being played now by the server's timing.
uint64_t framesPlaying() {
    pa_usec_t microseconds = 0;
    pa_threaded_mainloop_lock(mainloop);
    const int result = pa_stream_get_time(stream, &microseconds);
    pa_threaded_mainloop_unlock(mainloop);
    return result == 0 ? microseconds * rate / 1000000 : 0;
}

void paint(SDL_Window* window, uint8_t grey) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, grey, grey, grey));
    SDL_UpdateWindowSurface(window);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: sync_control <folder> <x> <y> <width> <height>\n");
        return 2;
    }
    const int x = std::atoi(argv[2]);
    const int y = std::atoi(argv[3]);
    const int width = std::atoi(argv[4]);
    const int height = std::atoi(argv[5]);
    if (width < 1 || height < eventBottom) {
        std::fprintf(stderr, "sync_control: the region must be at least 1 x %d\n", eventBottom);
        return 2;
    }
    makeSound();
    if (!writeFiles(argv[1])) {
        std::fprintf(stderr, "sync_control: cannot write into %s\n", argv[1]);
        return 1;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "sync_control: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("sync control", x, y, width, height, SDL_WINDOW_BORDERLESS);
    if (!window) {
        std::fprintf(stderr, "sync_control: %s\n", SDL_GetError());
        return 1;
    }
    paint(window, 0);
    if (!startSound()) {
        std::fprintf(stderr, "sync_control: no sound server\n");
        return 1;
    }
    const uint64_t soundFrames = sound.size() / channels;
    size_t next = 0;
    std::chrono::steady_clock::time_point darkAt{};
    bool lit = false;
    double noticeFrames = 0.0;
    double latestNoticeFrames = 0.0;
    double drawSeconds = 0.0;
    for (;;) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
        const uint64_t playing = framesPlaying();
        if (playing >= soundFrames) break;
        if (next < eventFrames.size() && playing >= eventFrames[next]) {
            const auto before = std::chrono::steady_clock::now();
            paint(window, 255);
            // The flash's own delay: how far the sound had gone on when it was
            // seen to begin, and how long the picture took to reach the screen.
            const auto notice = static_cast<double>(playing - eventFrames[next]);
            noticeFrames += notice;
            latestNoticeFrames = std::max(latestNoticeFrames, notice);
            drawSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
            darkAt = std::chrono::steady_clock::now() + flashTime;
            lit = true;
            ++next;
        } else if (lit && std::chrono::steady_clock::now() >= darkAt) {
            paint(window, 0);
            lit = false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (next > 0) {
        std::printf("sync_control: %zu flashes, on average %.2f ms (at most %.2f ms) after their sound began by the "
                    "server's timing, drawn in %.2f ms\n",
                    next, noticeFrames / static_cast<double>(next) * 1e3 / rate, latestNoticeFrames * 1e3 / rate,
                    drawSeconds / static_cast<double>(next) * 1e3);
    }
    pa_threaded_mainloop_lock(mainloop);
    pa_stream_disconnect(stream);
    pa_context_disconnect(context);
    pa_threaded_mainloop_unlock(mainloop);
    pa_threaded_mainloop_stop(mainloop);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
