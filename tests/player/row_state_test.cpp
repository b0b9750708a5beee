// The state of every channel at the end of each row, for the first rows a few
// short songs play, against what was recorded once in tests/player/row_state/:
// a change in the sequencer or an effect is named by the order, row, channel
// and field where it first shows, not only by a hash that differs.
//
// To record the files again after a change that is meant to be heard:
//   LUMEN_WRITE_ROW_STATE=1 build/tests/player/player_tests --gtest_filter='*RowState*'
// and commit them with the change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "player/effect_codes.h"
#include "player/voice_update.h"
#include "reference_songs.h"

namespace {

// A song that runs through every effect and volume-column command the player
// knows, each for a few rows with a parameter that shows what it does, on
// both instruments (a plain loop, and one with envelopes, auto-vibrato and
// fadeout), without leaving its two patterns but for one pattern loop.
xm::Song everyEffectSong(bool linear) {
    struct EffectCell {
        uint8_t effect, parameter;
    };
    const EffectCell effects[] = {
        {Effect::arpeggio, 0x37},
        {Effect::portamentoUp, 0x08},
        {Effect::portamentoDown, 0x06},
        {Effect::tonePortamento, 0x10},
        {Effect::vibrato, 0x48},
        {Effect::tonePortamentoVolumeSlide, 0x02},
        {Effect::vibratoVolumeSlide, 0x20},
        {Effect::setPanning, 0x40},
        {Effect::sampleOffset, 0x01},
        {Effect::volumeSlide, 0x04},
        {Effect::setVolume, 0x30},
        {Effect::extended, ExtendedEffect::finePortamentoUp << 4 | 2},
        {Effect::extended, ExtendedEffect::finePortamentoDown << 4 | 3},
        {Effect::extended, ExtendedEffect::vibratoWaveform << 4 | 1},
        {Effect::extended, ExtendedEffect::setFinetune << 4 | 7},
        {Effect::extended, ExtendedEffect::setPanning << 4 | 0xC},
        {Effect::extended, ExtendedEffect::retrigger << 4 | 3},
        {Effect::extended, ExtendedEffect::fineVolumeSlideUp << 4 | 4},
        {Effect::extended, ExtendedEffect::fineVolumeSlideDown << 4 | 6},
        {Effect::extended, ExtendedEffect::noteCut << 4 | 3},
        {Effect::extended, ExtendedEffect::noteDelay << 4 | 2},
        {Effect::setSpeedOrTempo, 0x90},
        {Effect::setGlobalVolume, 0x30},
        {Effect::globalVolumeSlide, 0x21},
        {Effect::keyOff, 0},
        {Effect::setEnvelopePosition, 0x08},
        {Effect::panningSlide, 0x23},
        {Effect::multiRetrigger, 0x92},
        {Effect::tremor, 0x21},
        {Effect::extraFinePortamento, ExtraFinePortamento::up << 4 | 5},
        {Effect::extraFinePortamento, ExtraFinePortamento::down << 4 | 9},
        {Effect::extended, ExtendedEffect::vibratoWaveform << 4 | 2},
    };
    const uint8_t volumeColumn[] = {0,    0x10 + 40, 0x62, 0x73, 0x81, 0x91, 0xA4, 0xB3,
                                    0xC8, 0xD2,      0xE3, 0xF4, 0,    0x10 + 64};
    constexpr int channels = 4;
    constexpr int rows = 32;
    xm::Song song;
    song.flags = linear ? 1 : 0;
    song.channels = channels;
    song.orders = {0, 1};
    song.patterns.assign(2, xm::Pattern{});
    int n = 0;
    for (xm::Pattern& pattern : song.patterns) {
        pattern.rows = rows;
        pattern.cells.assign(rows * channels, xm::Cell{});
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < channels; ++c, ++n) {
                xm::Cell& cell = pattern.cells[r * channels + c];
                const EffectCell& e = effects[(n / channels + 7 * c) % std::size(effects)];
                if ((r + c) % 4 == 0) {
                    cell.note = static_cast<uint8_t>(37 + (5 * r + 3 * c) % 24);
                    cell.instrument = static_cast<uint8_t>(1 + c % 2);
                }
                cell.volume = volumeColumn[n % std::size(volumeColumn)];
                cell.effect = e.effect;
                cell.parameter = e.parameter;
            }
        }
    }
    // A pattern loop played twice, and a pattern delay.
    song.patterns[1].cells[8 * channels] = {0, 0, 0, Effect::extended, ExtendedEffect::patternLoop << 4};
    song.patterns[1].cells[11 * channels] = {0, 0, 0, Effect::extended, ExtendedEffect::patternLoop << 4 | 2};
    song.patterns[1].cells[20 * channels] = {0, 0, 0, Effect::extended, ExtendedEffect::patternDelay << 4 | 1};

    xm::Instrument shaped = xm::simpleInstrument(xm::squareSample(48, true));
    shaped.volume.points = {{0, 64}, {4, 24}, {10, 48}, {24, 8}};
    shaped.volume.flags = EnvelopeFlag::on | EnvelopeFlag::sustain | EnvelopeFlag::loop;
    shaped.volume.sustain = 2;
    shaped.volume.loopStart = 1;
    shaped.volume.loopEnd = 2;
    shaped.panning.points = {{0, 8}, {6, 56}, {12, 32}};
    shaped.panning.flags = EnvelopeFlag::on;
    shaped.vibratoType = 1;
    shaped.vibratoSweep = 4;
    shaped.vibratoDepth = 6;
    shaped.vibratoRate = 40;
    shaped.fadeout = 2000;
    song.instruments = {xm::simpleInstrument(xm::squareSample(64, true)), shaped};
    return song;
}

struct RowStateSong {
    const char* name;           // of the recorded file, row_state/<name>.txt
    xm::Song (*written)();      // a song the test writes, or null:
    const char* referenceFile;  // a song of the reference table, which may be outside material
    int32_t rows;               // rows played and recorded
};

const RowStateSong rowStateSongs[] = {
    {"every_effect_linear", [] { return everyEffectSong(true); }, nullptr, 80},
    {"every_effect_amiga", [] { return everyEffectSong(false); }, nullptr, 80},
    // The show's song: its first three order positions.
    {"song", nullptr, embeddedSongFile, 192},
    // Set envelope position on an envelope of someone else's making.
    {"set_envelope_position", nullptr, "mpttest_SetEnvPos.xm", 64},
};

// One channel at the end of one row: what the row and its ticks left.
struct ChannelState {
    int32_t order = 0;
    int32_t row = 0;
    int32_t channel = 0;
    int32_t note = 0;     // the last note given, 0..95
    // As the row's last tick works them out for the voice: the period with
    // the tick's offset (arpeggio, vibrato), the volume after the envelope,
    // fadeout and global volume, the pan after the envelope.
    int32_t period = 0;
    int32_t volume = 0;
    int32_t panning = 0;
};

constexpr const char* columns = "order row channel note period volume panning";

std::string recordedFile(const RowStateSong& song) {
    return std::string(LUMEN_SOURCE_DIR) + "/tests/player/row_state/" + song.name + ".txt";
}

// The song loaded, or null when the test has no more to do (see openReferenceSong).
ModulePtr openSong(const RowStateSong& song) {
    if (song.written != nullptr) return std::move(loadBytes(xm::write(song.written())).module);
    ModulePtr module;
    openReferenceSong(song.referenceFile, module);
    return module;
}

void recordChannels(const Replay* m, int32_t order, int32_t row, std::vector<ChannelState>& states) {
    for (int32_t ch = 0; ch < m->song->channelCount; ++ch) {
        const Channel& c = m->channels[ch];
        states.push_back({order, row, ch, c.note, c.period + c.periodOffset, voiceVolumeFor(&c, m->globalVolume),
                          voicePanFor(&c)});
    }
}

// Plays `rows` rows without a device and records every channel as each row
// ends, that is just before the next row's tick.
std::vector<ChannelState> playRows(const Module* song, int32_t rows) {
    ReplayPtr replay = playOffline(song);
    Replay* m = replay.get();
    std::vector<ChannelState> states;
    int32_t played = 0;
    int32_t order = 0;
    int32_t row = 0;
    // A safety net: rows of the slowest speed, each with the longest pattern
    // delay (15 rows more).
    constexpr int64_t mostTicksPerRow = int64_t{0x7FFF} * 16;
    for (int64_t tick = 0; tick < rows * mostTicksPerRow; ++tick) {
        const bool rowTick = m->tick == 0;
        if (rowTick && played > 0) recordChannels(m, order, row, states);
        if (rowTick && played == rows) break;
        moduleTick(m);
        if (rowTick) {
            order = moduleGetOrder(m);
            row = moduleGetRow(m);
            ++played;
        }
    }
    moduleStop(m);
    return states;
}

std::string format(const std::vector<ChannelState>& states, const RowStateSong& song) {
    std::ostringstream text;
    text << "# The state of every channel at the end of each of the first " << song.rows << " rows that "
         << song.name << " plays.\n# Recorded by tests/player/row_state_test.cpp (LUMEN_WRITE_ROW_STATE=1, see there).\n"
         << columns << "\n";
    for (const ChannelState& s : states) {
        text << s.order << ' ' << s.row << ' ' << s.channel << ' ' << s.note << ' ' << s.period << ' ' << s.volume
             << ' ' << s.panning << '\n';
    }
    return text.str();
}

bool parse(std::istream& text, std::vector<ChannelState>& states) {
    std::string line;
    while (std::getline(text, line)) {
        if (line.empty() || line[0] == '#' || line == columns) continue;
        std::istringstream fields(line);
        ChannelState s;
        if (!(fields >> s.order >> s.row >> s.channel >> s.note >> s.period >> s.volume >> s.panning)) return false;
        states.push_back(s);
    }
    return true;
}

// The first difference between what was played and what was recorded, in
// words: the place, then the field with both values. Empty when they agree.
std::string firstDifference(const std::vector<ChannelState>& played, const std::vector<ChannelState>& recorded) {
    std::ostringstream words;
    for (size_t i = 0; i < played.size() && i < recorded.size(); ++i) {
        const ChannelState& p = played[i];
        const ChannelState& r = recorded[i];
        if (p.order != r.order || p.row != r.row || p.channel != r.channel) {
            words << "line " << i + 1 << ": played order " << p.order << " row " << p.row << " channel " << p.channel
                  << ", expected order " << r.order << " row " << r.row << " channel " << r.channel;
            return words.str();
        }
        const struct {
            const char* name;
            int32_t played, recorded;
        } fields[] = {{"note", p.note, r.note},
                      {"period", p.period, r.period},
                      {"volume", p.volume, r.volume},
                      {"panning", p.panning, r.panning}};
        for (const auto& f : fields) {
            if (f.played == f.recorded) continue;
            words << "order " << p.order << " row " << p.row << " channel " << p.channel << ": " << f.name << " "
                  << f.played << ", expected " << f.recorded;
            return words.str();
        }
    }
    if (played.size() != recorded.size()) {
        words << played.size() << " channel rows played, " << recorded.size() << " recorded";
    }
    return words.str();
}

size_t differingLines(const std::vector<ChannelState>& played, const std::vector<ChannelState>& recorded) {
    size_t count = 0;
    for (size_t i = 0; i < played.size() && i < recorded.size(); ++i) {
        const ChannelState& p = played[i];
        const ChannelState& r = recorded[i];
        count += p.order != r.order || p.row != r.row || p.channel != r.channel || p.note != r.note ||
                 p.period != r.period || p.volume != r.volume || p.panning != r.panning;
    }
    return count;
}

void PrintTo(const RowStateSong& song, std::ostream* out) { *out << song.name; }

class RowState : public ::testing::TestWithParam<RowStateSong> {};

TEST_P(RowState, EveryChannelEndsEachRowAsRecorded) {
    const RowStateSong& song = GetParam();
    const ModulePtr module = openSong(song);
    if (IsSkipped() || HasFailure()) return;
    ASSERT_NE(module, nullptr) << "the song is refused";
    const std::vector<ChannelState> played = playRows(module.get(), song.rows);
    ASSERT_EQ(played.size(), static_cast<size_t>(song.rows) * module->channelCount);

    const char* write = std::getenv("LUMEN_WRITE_ROW_STATE");
    if (write != nullptr && std::string(write) == "1") {
        std::ofstream(recordedFile(song)) << format(played, song);
        GTEST_SKIP() << "recorded " << recordedFile(song);
    }
    std::ifstream file(recordedFile(song));
    ASSERT_TRUE(file) << "no recording at " << recordedFile(song) << " (LUMEN_WRITE_ROW_STATE=1 makes it)";
    std::vector<ChannelState> recorded;
    ASSERT_TRUE(parse(file, recorded)) << recordedFile(song) << " has a line that is not " << columns;
    const std::string difference = firstDifference(played, recorded);
    if (!difference.empty()) {
        ADD_FAILURE() << song.name << ": " << difference << " (" << differingLines(played, recorded) << " of "
                      << recorded.size() << " channel rows differ)";
    }
}

INSTANTIATE_TEST_SUITE_P(Songs, RowState, ::testing::ValuesIn(rowStateSongs),
                         [](const ::testing::TestParamInfo<RowStateSong>& row) { return std::string(row.param.name); });

}  // namespace
