/*
 * Exercises the module player from the song data down to the voices. Songs are built in memory
 * with SongBuilder or channelSong and loaded with loadSong. Each test then does one of three
 * things: it times or renders one pass with timeOnePass or renderOnePass; it plays the song
 * offline and steps it tick by tick with ticks(), reading Replay and Channel fields; or it calls a
 * single formula directly (periods, vibrato, envelopes, voice volume, pan and frequency). Most
 * tests are tables of inputs and expected values checked in a loop, labelled with SCOPED_TRACE or
 * streamed values. Some tests also rely on state shared across the program: the playingModules
 * list, the registered stream callbacks and the sound device.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "fixture.h"
#include "player/effect_codes.h"
#include "player/effects.h"
#include "player/envelopes.h"
#include "player/period_tempo.h"
#include "player/voice_update.h"

namespace {

using xm::Cell;

// A song of `patterns` patterns of `rows` rows on `channels` channels with
// cells set by (pattern, row, channel).
struct SongBuilder {
    // The song under construction; tests edit it directly for speed, restart or instruments and
    // hand it to loadSong.
    xm::Song song;
    // Each pattern gets rows × channels default cells, stored row by row. The order list is
    // rebuilt as 0, 1, …, so each pattern plays once in sequence; SongBuilder(2) gives orders {0,
    // 1} and 128 cells per pattern.
    SongBuilder(int patterns, int rows = 64, int channels = 2) {
        song.channels = channels;
        song.patterns.assign(patterns, xm::Pattern{});
        for (auto& p : song.patterns) {
            p.rows = rows;
            p.cells.assign(static_cast<size_t>(rows) * channels, Cell{});
        }
        // Cleared first so the order list holds only the patterns built here.
        song.orders.clear();
        for (int i = 0; i < patterns; ++i) song.orders.push_back(static_cast<uint8_t>(i));
    }
    // The pattern, row and channel must lie inside what the constructor built, since the index is
    // used unchecked. With 2 channels, row 3 channel 1 is cell 7.
    SongBuilder& set(int pattern, int row, int channel, Cell cell) {
        song.patterns[pattern].cells[static_cast<size_t>(row) * song.channels + channel] = cell;
        return *this;
    }
    // Writes only the effect and parameter, so it can be layered onto a cell already given a note,
    // instrument and volume by set.
    SongBuilder& effect(int pattern, int row, int channel, uint8_t effect, uint8_t parameter) {
        Cell& c = song.patterns[pattern].cells[static_cast<size_t>(row) * song.channels + channel];
        c.effect = effect;
        c.parameter = parameter;
        return *this;
    }
};

// Times one pass and renders its row starts as runs "order:first-last ", or "order:row" for a
// single row. `frames` receives the pass length, or -1 when the 600-second limit cut the pass
// short.
std::string timeline(const Module* m, int64_t* frames) {
    std::string rows;
    PassOptions options;
    options.secondsLimit = 600;
    // Holds the order and the last row of the open run; order -1 means no run yet, so flush writes
    // nothing before the first row.
    std::pair<int, int> last{-1, -1};
    int runStart = -1;
    auto flush = [&] {
        if (last.first < 0) return;
        rows += std::to_string(last.first);
        rows += ':';
        rows += std::to_string(runStart);
        if (last.second != runStart) {
            rows += '-';
            rows += std::to_string(last.second);
        }
        rows += ' ';
    };
    options.onRow = [&](const RowStart& r) {
        // A row extends the run only if it is the next row of the same order. A loop back to row 0
        // in the same order therefore opens a new run, giving "0:0-3 0:0-3".
        if (r.order == last.first && r.row == last.second + 1) {
            last.second = r.row;
            return;
        }
        flush();
        last = {r.order, r.row};
        runStart = r.row;
    };
    PassResult result = timeOnePass(m, options);
    // The callback closes a run only when the next one starts, so the final run is written here.
    flush();
    *frames = result.complete ? result.frames : -1;
    return rows;
}

// Frames per tick at 44100 follow 44100 × 5 / 2 / bpm rounded down: 125 gives 882, 32 gives 3445
// and 255 gives 432. bpm 0 yields 110250, the value for bpm 1, and is still stored as 0.
TEST(Sequencer, TickLengthFromTempo) {
    Replay m{};
    m.outputRate = 44100;
    struct {
        int32_t bpm, frames;
    } cases[] = {{125, 882}, {32, 3445}, {255, 432}, {0, 110250}};
    for (auto c : cases) {
        moduleSetBpm(&m, c.bpm);
        EXPECT_EQ(m.samplesPerTick, c.frames) << c.bpm;
        EXPECT_EQ(m.bpm, c.bpm);
    }
    // An output rate of 0 still yields one frame per tick.
    m.outputRate = 0;
    moduleSetBpm(&m, 125);
    EXPECT_EQ(m.samplesPerTick, 1) << "a tick is never empty";
}

// Two patterns, the second of 16 rows, and a break on the first row with
// `parameter`.
SongBuilder breakIntoSixteenRows(uint8_t parameter) {
    // The cells are resized along with the row count so that pattern 1 keeps rows × channels
    // cells.
    SongBuilder b(2);
    b.song.patterns[1].rows = 16;
    b.song.patterns[1].cells.resize(16 * 2);
    b.effect(0, 0, 0, Effect::patternBreak, parameter);
    return b;
}

// Expected timelines and lengths of one pass at the default speed of 6 ticks a row and 882 frames
// a tick. The break parameter is read as two decimal digits, so 0x32 means row 32.
TEST(Sequencer, TimingOfSpeedDelayLoopBreakAndJump) {
    const int64_t tick = 882;
    struct Case {
        const char* name;
        SongBuilder song;
        const char* rows;
        int64_t frames;
    };
    std::vector<Case> cases;
    // 64 rows × 6 ticks × 882 frames.
    cases.push_back({"plain", SongBuilder(1), "0:0-63 ", 64 * 6 * tick});
    // Speed 0 makes each row last one tick, so the length is 64 ticks.
    cases.push_back({"speed 0 plays every tick as a row", std::move(SongBuilder(1).effect(0, 0, 0, Effect::setSpeedOrTempo, 0)), "0:0-63 ",
                     64 * tick});
    cases.push_back({"speed 31", std::move(SongBuilder(1).effect(0, 0, 0, Effect::setSpeedOrTempo, 31)), "0:0-63 ", 64 * 31 * tick});
    // A parameter of 32 or more sets the tempo, and its 3445-frame ticks apply from row 0 itself.
    cases.push_back({"tempo 32 from the row it is on", std::move(SongBuilder(1).effect(0, 0, 0, Effect::setSpeedOrTempo, 32)), "0:0-63 ",
                     64 * 6 * 3445});
    // E2 on row 5 repeats that row's ticks twice more: 12 extra ticks, while the timeline still
    // lists each row once.
    cases.push_back({"pattern delay", std::move(SongBuilder(1).effect(0, 5, 1, Effect::extended, 0xE2)), "0:0-63 ",
                     (64 * 6 + 12) * tick});
    // E60 marks row 0 and E62 on row 3 jumps back twice, so rows 0–3 play three times: 64 + 8
    // rows.
    cases.push_back({"pattern loop three times",
                     std::move(SongBuilder(1).effect(0, 0, 0, Effect::extended, 0x60).effect(0, 3, 0, Effect::extended, 0x62)),
                     "0:0-3 0:0-3 0:0-63 ", (64 + 8) * 6 * tick});
    // Row 0 of order 0, then rows 32–63 of order 1: 1 + 32 = 33 rows.
    cases.push_back({"break to a decimal row", std::move(SongBuilder(2).effect(0, 0, 1, Effect::patternBreak, 0x32)), "0:0 1:32-63 ",
                     33 * 6 * tick});
    // 0x64 reads as 64, past the last row 63, so order 1 starts at row 0: 1 + 64 = 65 rows.
    cases.push_back({"break above 63 goes to row 0", std::move(SongBuilder(2).effect(0, 0, 1, Effect::patternBreak, 0x64)),
                     "0:0 1:0-63 ", 65 * 6 * tick});
    cases.push_back({"break to 63", std::move(SongBuilder(2).effect(0, 0, 1, Effect::patternBreak, 0x63)), "0:0 1:63 ", 2 * 6 * tick});
    // The jump picks order 2 and the break on channel 1 picks row 5: 1 + 59 = 60 rows.
    cases.push_back({"jump then break: the order of the jump, the row of the break",
                     std::move(SongBuilder(3).effect(0, 0, 0, Effect::positionJump, 2).effect(0, 0, 1, Effect::patternBreak, 0x05)), "0:0 2:5-63 ",
                     60 * 6 * tick});
    // The break comes first on channel 0 and the jump on channel 1 then resets the row to 0: 1 +
    // 64 rows.
    cases.push_back({"break then jump: the jump wins for both",
                     std::move(SongBuilder(3).effect(0, 0, 0, Effect::patternBreak, 0x05).effect(0, 0, 1, Effect::positionJump, 2)), "0:0 2:0-63 ",
                     65 * 6 * tick});
    // Order 9 is past the two orders, so the jump goes to order 0. The pass reports no rows after
    // that, so 65 rows are timed.
    cases.push_back({"jump past the order list goes to order 0",
                     std::move(SongBuilder(2).effect(1, 0, 0, Effect::positionJump, 9)), "0:0-63 1:0 ", 65 * 6 * tick});
    // After the last order play continues at order 1 (the restart), which ends the pass: 3 orders
    // × 4 rows = 12 rows.
    cases.push_back({"after the last order the restart position",
                     [] {
                         SongBuilder b(3, 4);
                         b.song.restart = 1;
                         return b;
                     }(),
                     "0:0-3 1:0-3 2:0-3 ", 12 * 6 * tick});
    // The break on row 3 leaves the loop unrepeated: rows 0–3 and then all 64 rows of order 1, 68
    // rows in all.
    cases.push_back({"a break in the same row wins over the loop",
                     std::move(SongBuilder(2).effect(0, 0, 0, Effect::extended, 0x60).effect(0, 3, 0, Effect::extended, 0x62).effect(0, 3, 1, Effect::patternBreak, 0)),
                     "0:0-3 1:0-63 ", 68 * 6 * tick});
    // 0x40 reads as 40, which the 16-row pattern lacks, so it plays rows 0–15: 17 rows.
    cases.push_back({"a break to a row the next pattern lacks starts it at row 0", breakIntoSixteenRows(0x40),
                     "0:0 1:0-15 ", 17 * 6 * tick});
    // 0x16 reads as 16, equal to the row count, which is also out of range.
    cases.push_back({"a break to exactly the row count of the next pattern starts it at row 0",
                     breakIntoSixteenRows(0x16), "0:0 1:0-15 ", 17 * 6 * tick});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // On refusal the module is null and `refusal` explains why, which the assertion prints.
        LoadedSong song = loadSong(c.song.song);
        ASSERT_NE(song.module, nullptr) << song.refusal;
        int64_t frames = 0;
        EXPECT_EQ(timeline(song.module.get(), &frames), c.rows);
        EXPECT_EQ(frames, c.frames);
    }
}

// At speed 6, one tick after 3 full rows lands on the row tick of row 3.
TEST(Sequencer, PositionOnlyMovesAtRowTicksAndStartsAtZero) {
    LoadedSong song = loadSong(SongBuilder(2, 4).song);
    ReplayPtr replay = playOffline(song.module.get());
    Replay* m = replay.get();
    EXPECT_EQ(moduleGetOrder(m), 0);
    EXPECT_EQ(moduleGetRow(m), 0);
    EXPECT_EQ(moduleGetMilliseconds(m), 0);
    EXPECT_EQ(m->playing, 1);
    // Starting a play links the replay directly after the playingModules head.
    EXPECT_EQ(playingModules.next, m);
    ticks(m, 6 * 3 + 1);  // rows 0..2, and the row tick of row 3
    EXPECT_EQ(moduleGetRow(m), 3);
    // Ticks 1–5 of row 3 leave the row unchanged.
    ticks(m, 5);
    EXPECT_EQ(moduleGetRow(m), 3);
    // Row 3 was the last row of the 4-row pattern, so the next row tick moves to order 1, row 0.
    ticks(m, 1);
    EXPECT_EQ(moduleGetOrder(m), 1);
    EXPECT_EQ(moduleGetRow(m), 0);
    // Stopping clears `playing` and `channels` and unlinks the replay, so the list head points to
    // itself again.
    moduleStop(m);
    EXPECT_EQ(m->playing, 0);
    EXPECT_EQ(m->channels, nullptr);
    EXPECT_EQ(playingModules.next, &playingModules);
    // Null replays give order 0 from the getter and false from play and stop.
    EXPECT_EQ(moduleGetOrder(nullptr), 0);
    EXPECT_FALSE(modulePlay(nullptr));
    EXPECT_FALSE(moduleStop(nullptr));
}

// 0x10 reads as row 10. Ticking 128 × 6 + 1 plays orders 0 and 1 and reaches the row tick of order
// 2. Six more ticks take the break, which lands at order 0 row 10 instead of restart order 1.
TEST(Sequencer, BreakInTheLastOrderGoesToOrderZeroNotToTheRestartPosition) {
    SongBuilder b(3);
    b.song.restart = 1;
    b.effect(2, 0, 0, Effect::patternBreak, 0x10);
    LoadedSong song = loadSong(b.song);
    ASSERT_NE(song.module, nullptr);
    ReplayPtr replay = playOffline(song.module.get());
    Replay* m = replay.get();
    ticks(m, 128 * 6 + 1);
    EXPECT_EQ(moduleGetOrder(m), 2);
    ticks(m, 6);
    EXPECT_EQ(moduleGetOrder(m), 0);
    EXPECT_EQ(moduleGetRow(m), 10);
}

// Note 48 at finetune 0 is period 1712, and note 0 is 16 × 1712 = 27392, four octaves lower.
// Finetune 127 and -128 move note 48 to 1616 and 1813.
TEST(Periods, AmigaTable) {
    struct {
        int32_t note, finetune, period;
    } cases[] = {{0, 0, 27392}, {48, 0, 1712}, {95, 0, 113}, {48, 127, 1616},
                 {48, -128, 1813}, {0, -128, 28930}};
    for (auto c : cases) EXPECT_EQ(amigaPeriod(c.note, c.finetune), c.period) << c.note << " " << c.finetune;
}

// Waveform 0 peaks at 255 at phase ±16, gives 181 at 8 and 0 at 0 and -32. Waveform 1 rises from 0
// at phase 0 to 248 at 31, gives 255 at -32 and 7 at -1. Waveforms 2 and 3 give 255 in the cases
// shown.
TEST(Effects, VibratoWaveformsAndOffsets) {
    struct {
        uint8_t waveform;
        int8_t phase;
        int32_t magnitude;
    } shapes[] = {{0, 0, 0},    {0, 16, 255},  {0, -16, 255}, {0, 8, 181}, {0, -32, 0}, {1, 0, 0},
                  {1, 31, 248}, {1, -32, 255}, {1, -1, 7},    {2, 5, 255}, {3, -5, 255}};
    for (auto s : shapes) EXPECT_EQ(vibratoMagnitude(s.waveform, s.phase), s.magnitude) << int(s.waveform) << " " << int(s.phase);
    struct {
        int8_t phase;
        int32_t offset;
    } offsets[] = {{16, -60}, {-16, 60}, {8, -44}, {0, 0}, {-32, 0}};
    // At depth 8, phase 16 gives -60 and phase -16 gives +60, so the offset has the opposite sign
    // to the phase. The frequency flag is set even when the offset is 0.
    for (auto o : offsets) {
        Channel c{};
        c.vibratoDepth = 8;
        c.vibratoPhase = o.phase;
        computeVibrato(&c);
        EXPECT_EQ(c.periodOffset, o.offset) << int(o.phase);
        EXPECT_TRUE(c.updateFlags & updateFrequency);
    }
    Channel c{};
    c.vibratoSpeed = 15;
    c.vibratoPhase = 31;
    // Phase 31 plus speed 15 is 46, which wraps to the signed range as 46 - 64 = -18.
    advanceVibratoPhase(&c);
    EXPECT_EQ(c.vibratoPhase, -18);
}

// Two ticks sounding, two silent, repeated. volumeOffset is reset before each step so each tick's
// result reflects only that step.
TEST(Effects, TremorAlternatesTwoAndTwoTicks) {
    Channel c{};
    c.volume = 40;
    c.tremorOnTicks = 2;
    c.tremorOffTicks = 2;
    std::string heard;
    for (int t = 0; t < 8; ++t) {
        c.volumeOffset = 0;
        stepTremor(&c);
        // `+` binds tighter than `?:`, so a tick counts as heard when volume plus offset is
        // nonzero.
        heard += c.volume + c.volumeOffset ? 'x' : '.';
    }
    EXPECT_EQ(heard, "xx..xx..");
}

// Starting from 30: changes 1–5 subtract 1, 2, 4, 8, 16; 6 scales by 2/3 to 20; 7 halves to 15; 8
// leaves 30; 9–13 add 1, 2, 4, 8, 16; 14 scales by 3/2 to 45; 15 doubles to 60. The return value
// is true for every nonzero change, including 8.
TEST(Effects, RetriggerVolumeTable) {
    const int32_t from = 30;
    const int32_t expected[16] = {30, 29, 28, 26, 22, 14, 20, 15, 30, 31, 32, 34, 38, 46, 45, 60};
    for (uint8_t change = 0; change < 16; ++change) {
        int32_t v = from;
        EXPECT_EQ(retrigVolume(v, change), change != 0);
        EXPECT_EQ(v, expected[change]) << int(change);
    }
    // Results are clamped: 3 - 16 ends at 0, and 60 × 2 ends at 64.
    int32_t low = 3, high = 60;
    retrigVolume(low, 5);
    retrigVolume(high, 15);
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 64);
}

// Nine volume points with a loop from point 3 (tick 15, value 5) to point 7 (tick 31, value 5).
Instrument loopedEnvelopeInstrument() {
    Instrument in{};
    const EnvelopePoint points[] = {{0, 64}, {3, 36}, {8, 11}, {15, 5}, {16, 34}, {18, 16}, {21, 6}, {31, 5}, {40, 0}};
    for (int i = 0; i < 9; ++i) in.volumeEnvelope[i] = points[i];
    in.volumePointCount = 9;
    in.volumeEnvelopeFlags = 1 | 4;
    in.volumeLoopStart = 3;
    in.volumeLoopEnd = 7;
    return in;
}

// Reads the envelope value once per tick for 64 ticks. The loop repeats every 16 ticks, so value
// 34 comes back at ticks 16, 32 and 48.
TEST(Envelopes, SteppingWithLoop) {
    Instrument in = loopedEnvelopeInstrument();
    Channel c{};
    startInstrument(&c, &silentSample);
    std::vector<int32_t> values;
    for (int t = 0; t < 64; ++t) {
        stepEnvelope(&c, Envelope::volume, &in);
        values.push_back(c.volumeEnvelopeValue);
    }
    struct {
        int tick, value;
    } expect[] = {{0, 64}, {3, 36}, {8, 11}, {15, 5}, {16, 34}, {18, 16}, {21, 6}, {30, 5}, {31, 5}, {32, 34}, {47, 5}, {48, 34}, {63, 5}};
    for (auto e : expect) EXPECT_EQ(values[e.tick], e.value) << "tick " << e.tick;
    // Tick 1 lies a third of the way from 64 to 36: 64 - 28/3 ≈ 54.67, which truncates to 54.
    EXPECT_EQ(values[1], 54) << "between points in 16.16";
    // A looping envelope never finishes.
    EXPECT_EQ(c.volumeEnvelopeDone, 0);
}

// Sustain on point 1 (tick 2, value 32) holds the envelope there for any number of steps. After
// key off it goes on to 16, midway to the last point, then to 0 at the last point, where it is
// marked done.
TEST(Envelopes, SustainHoldsUntilKeyOffAndTheLastPointEnds) {
    Instrument in{};
    in.volumeEnvelope[0] = {0, 64};
    in.volumeEnvelope[1] = {2, 32};
    in.volumeEnvelope[2] = {4, 0};
    in.volumePointCount = 3;
    in.volumeEnvelopeFlags = 1 | 2;
    in.volumeSustainPoint = 1;
    Channel c{};
    startInstrument(&c, &silentSample);
    for (int t = 0; t < 10; ++t) stepEnvelope(&c, Envelope::volume, &in);
    EXPECT_EQ(c.volumeEnvelopeValue, 32);
    EXPECT_EQ(c.volumeEnvelopeTick, 2);
    c.keyOff = 1;
    stepEnvelope(&c, Envelope::volume, &in);
    stepEnvelope(&c, Envelope::volume, &in);
    EXPECT_EQ(c.volumeEnvelopeValue, 16);
    stepEnvelope(&c, Envelope::volume, &in);
    EXPECT_EQ(c.volumeEnvelopeValue, 0);
    EXPECT_EQ(c.volumeEnvelopeDone, 1);
}

// Position 5 lies between (3, 36) and (8, 11): 36 - 25 × 2/5 = 26. Position 40 is exactly the last
// point and is not done; 200 is past it, giving value 0 and done.
TEST(Envelopes, SetEnvelopePosition) {
    Instrument in = loopedEnvelopeInstrument();
    struct {
        uint8_t position;
        int32_t value, point;
        uint8_t done;
    } cases[] = {{0, 64, 1, 0}, {5, 26, 2, 0}, {16, 34, 4, 0}, {40, 0, 8, 0}, {200, 0, 8, 1}};
    for (auto k : cases) {
        Channel c{};
        setEnvelopePosition(&c, &in, k.position);
        EXPECT_EQ(c.volumeEnvelopeValue, k.value) << int(k.position);
        EXPECT_EQ(c.volumeEnvelopePoint, k.point) << int(k.position);
        EXPECT_EQ(c.volumeEnvelopeDone, k.done) << int(k.position);
    }
}

// Type 0 is a sine, ±63 at phases 64 and 192. Type 1 is a square, 64 then -64. Types 2 and 3 are
// ramps running in opposite directions. Types 4 and 255 give 0. Phases wrap modulo 256, so 320
// acts as 64 and -64 as 192.
TEST(Envelopes, AutoVibratoWaveformsAndSweep) {
    struct {
        uint8_t type;
        int32_t phase, value;
    } cases[] = {{0, 0, 0},     {0, 64, 63},   {0, 192, -63}, {1, 0, 64},   {1, 128, -64}, {2, 0, 0},
                 {2, 127, -64}, {2, 128, 64},  {2, 255, 0},   {3, 0, 0},    {3, 128, 64},  {3, 129, -64},
                 {3, 255, -1},  {4, 64, 0},    {255, 64, 0},  {0, 320, 63}, {0, -64, -63}};
    for (auto c : cases) EXPECT_EQ(autoVibratoWave(c.type, c.phase), c.value) << int(c.type) << " " << c.phase;
    Instrument in{};
    in.vibratoType = 1;
    in.vibratoDepth = 8;
    in.vibratoSweep = 4;
    in.vibratoRate = 200;
    Channel c{};
    std::vector<int32_t> offsets;
    // The phase steps 0, 200, 144, 88, 32, 232, so the square wave gives -, -, +, +, - after tick
    // 0. The sweep scales depth by t/4: tick 1 gives -8/4 = -2, tick 3 gives 8 × 3/4 = 6, and tick
    // 0 is 0 because no depth has built up yet.
    for (int t = 0; t < 6; ++t) {
        c.periodOffset = 0;
        stepAutoVibrato(&c, &in);
        offsets.push_back(c.periodOffset);
        EXPECT_TRUE(c.updateFlags & updateFrequency);
    }
    // 64 x 8 / 64 = 8 at full depth, reached over four ticks; the phase wraps past 255.
    EXPECT_EQ(offsets, (std::vector<int32_t>{0, -2, -4, 6, 8, -8}));
}

// Voice volume is 0–127, and each of the factors in these cases counts proportionally: volume,
// envelope, fadeout and global at full give 127, and halving any one of them gives 63. Volume 200
// clamps to 127 and -5 to 0.
TEST(VoiceUpdate, VolumePanAndFrequencyFormulas) {
    struct {
        int32_t volume, offset, envelope, fadeout, global, result;
    } volumes[] = {{64, 0, 64, 65536, 64, 127}, {32, 0, 64, 65536, 64, 63}, {64, -64, 64, 65536, 64, 0},
                   {64, 0, 0, 65536, 64, 0},    {64, 0, 64, 32768, 64, 63}, {64, 0, 64, 65536, 32, 63},
                   {200, 0, 64, 65536, 64, 127}, {-5, 0, 64, 65536, 64, 0}};
    for (auto v : volumes) {
        Channel c{};
        c.volume = v.volume;
        c.volumeOffset = v.offset;
        c.volumeEnvelopeValue = v.envelope;
        c.fadeoutVolume = v.fadeout;
        EXPECT_EQ(voiceVolumeFor(&c, v.global), v.result) << v.volume << " " << v.envelope << " " << v.fadeout;
    }
    // Envelope value 32 keeps the channel pan. 0 and 64 move it toward 0 and 255, scaled by the
    // room left: 224 with envelope 48 gives 240. Results are clamped to 0–255.
    struct {
        int32_t panning, envelope, pan;
    } pans[] = {{128, 32, 128}, {128, 0, 0},    {128, 64, 255}, {192, 64, 255}, {0, 64, 0},
                {100, 0, 4},    {255, 0, 255},  {300, 32, 255}, {-20, 32, 0},   {224, 48, 224 + 16}};
    for (auto p : pans) {
        Channel c{};
        c.panning = p.panning;
        c.panningEnvelopeValue = p.envelope;
        EXPECT_EQ(voicePanFor(&c), p.pan) << p.panning << " " << p.envelope;
    }
    Channel c{};
    // In linear mode period 4608 is 8363 Hz, and 768 units (12 notes of 64) lower doubles it to
    // 16726.
    c.period = 4608;
    EXPECT_EQ(voiceFrequencyFor(&c, true), 8363);
    c.period = 4608 - 768;
    EXPECT_EQ(voiceFrequencyFor(&c, true), 16726);
    // 0 and 768 steps up share a slot of the frequencies kept: each still
    // gets its own.
    c.period = 4608;
    EXPECT_EQ(voiceFrequencyFor(&c, true), 8363);
    // A very negative period saturates at INT32_MAX instead of wrapping.
    c.period = -100000;
    EXPECT_EQ(voiceFrequencyFor(&c, true), 2147483647);
    // In Amiga mode 1712 gives 8362 Hz, and an offset that cancels the period gives 0.
    c.period = 1712;
    EXPECT_EQ(voiceFrequencyFor(&c, false), 8362);
    c.periodOffset = -1712;
    EXPECT_EQ(voiceFrequencyFor(&c, false), 0);
}

// A one-channel song with one looped instrument; cells of pattern 0 by row.
xm::Song channelSong(std::vector<std::pair<int, Cell>> cells, uint16_t flags = 1) {
    // One channel. With flags 1 the song uses linear periods, as the test passing 0 for Amiga
    // shows. Instrument 1 has volume 48, pan 80 and finetune 0; instrument 2 has volume 20 and
    // finetune -16.
    SongBuilder b(1, 64, 1);
    b.song.flags = flags;
    xm::Sample smp = xm::squareSample(64, true);
    smp.volume = 48;
    smp.panning = 80;
    smp.relativeNote = 0;
    b.song.instruments.push_back(xm::simpleInstrument(smp));
    xm::Sample second = xm::squareSample(32, true);
    second.volume = 20;
    second.finetune = -16;
    b.song.instruments.push_back(xm::simpleInstrument(second));
    // Rows index pattern 0 on its only channel.
    for (auto& [row, cell] : cells) b.set(0, row, 0, cell);
    return b.song;
}

// `song` is declared before `replay`, so the replay is destroyed first, while its module still
// exists. c() is channel 0.
struct Played {
    LoadedSong song;
    ReplayPtr replay;
    Replay* m;
    Channel& c() { return m->channels[0]; }
};

Played play(const xm::Song& s) {
    // When loading fails, `replay` and `m` stay null, which the tests assert against.
    Played p{loadSong(s), nullptr, nullptr};
    if (p.song.module) p.replay = playOffline(p.song.module.get());
    p.m = p.replay.get();
    return p;
}

// Cell fields are note, instrument, volume column, effect and parameter. Note 49 is stored as 48,
// instrument 1 as index 0, volume column 0x50 as 64, and 97 is key off. The linear period is 7680
// - 64 × 48 = 4608.
TEST(Rows, NoteWithInstrumentAndKeyOff) {
    Played p = play(channelSong({{0, {49, 1, 0x50, 0, 0}}, {1, {97, 0, 0, 0, 0}}}));
    ASSERT_NE(p.m, nullptr);
    ticks(p.m, 1);
    Channel& c = p.c();
    EXPECT_EQ(c.note, 48);
    EXPECT_EQ(c.instrument, 0);
    EXPECT_EQ(c.period, 4608);
    EXPECT_EQ(c.volume, 64) << "the volume column wins over the sample's volume";
    EXPECT_EQ(c.panning, 80);
    EXPECT_EQ(c.updateFlags & (updateStart | updateFrequency | updateVolume), updateStart | updateFrequency | updateVolume);
    EXPECT_EQ(voiceVolumeFor(&c, p.m->globalVolume), 127);
    ticks(p.m, 6);
    EXPECT_EQ(c.keyOff, 1);
    // Without a volume envelope the key off on row 1 silences the voice on its row tick.
    EXPECT_EQ(voiceVolumeFor(&c, p.m->globalVolume), 0) << "released without a volume envelope: silent at once";
}

// A note with no instrument ever given leaves volume and fadeout at 0.
TEST(Rows, NoteWithoutAnyInstrumentIsSilent) {
    Played p = play(channelSong({{0, {49, 0, 0, 0, 0}}}));
    ASSERT_NE(p.m, nullptr);
    ticks(p.m, 1);
    EXPECT_EQ(p.c().volume, 0);
    EXPECT_EQ(p.c().fadeoutVolume, 0);
    EXPECT_EQ(voiceVolumeFor(&p.c(), 64), 0);
}

// Note 51 with the old sample targets 7680 - 64 × 50 = 4480. Parameter 0x10 moves the period 64
// per non-row tick, so after four more ticks it would pass the target but stops at it instead.
TEST(Rows, TonePortamentoKeepsTheNoteAndSlidesToTheNewOne) {
    Played p = play(channelSong({{0, {49, 1, 0, 0, 0}}, {1, {51, 2, 0, Effect::tonePortamento, 0x10}}}));
    ASSERT_NE(p.m, nullptr);
    ticks(p.m, 6);
    ticks(p.m, 1);
    Channel& c = p.c();
    EXPECT_EQ(c.note, 48);
    EXPECT_EQ(c.instrument, 0);
    EXPECT_EQ(c.period, 4608);
    EXPECT_EQ(c.portaTarget, 4608 - 128) << "target from the new note with the old sample";
    EXPECT_FALSE(c.updateFlags & updateStart);
    ticks(p.m, 1);
    EXPECT_EQ(c.period, 4608 - 64);
    ticks(p.m, 4);
    EXPECT_EQ(c.period, 4608 - 128) << "stops at the target";
}

// Instrument 2's finetune -16 adds 8 to the linear period. Instrument 1 in Amiga mode gives 1712.
TEST(Rows, LinearAndAmigaNotePeriods) {
    Played linear = play(channelSong({{0, {49, 2, 0, 0, 0}}}));
    ticks(linear.m, 1);
    EXPECT_EQ(linear.c().notePeriod, 7680 - 64 * 48 + 8);
    Played amiga = play(channelSong({{0, {49, 1, 0, 0, 0}}}, 0));
    ticks(amiga.m, 1);
    EXPECT_EQ(amiga.c().notePeriod, 1712);
}

// Each case plays a one-channel song for `ticks` ticks counted from the start, then checks the
// channel. At speed 6, tick 6 is the row tick of row 1.
TEST(Rows, EffectsOnAChannel) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, Cell>> cells;
        int ticks;
        std::function<void(Replay*, Channel&)> check;
    };
    std::vector<Case> cases = {
        {"arpeggio returns to the note every third tick", {{0, {49, 1, 0, Effect::arpeggio, 0x47}}}, 4,
         [](Replay*, Channel& c) { EXPECT_EQ(c.periodOffset, 0 + 0); }},
        {"arpeggio on tick 2 uses y", {{0, {49, 1, 0, Effect::arpeggio, 0x47}}}, 3,
         [](Replay*, Channel& c) { EXPECT_EQ(c.periodOffset, 64 * 7); }},
        {"portamento up stops at 56", {{0, {49, 1, 0, Effect::portamentoUp, 0xFF}}}, 6, [](Replay*, Channel& c) { EXPECT_EQ(c.period, 56); }},
        {"set volume has no limit", {{0, {49, 1, 0, Effect::setVolume, 0x70}}}, 1,
         [](Replay* m, Channel& c) {
             EXPECT_EQ(c.volume, 0x70);
             EXPECT_EQ(voiceVolumeFor(&c, m->globalVolume), 127);
         }},
        {"volume column panning slide has no limit", {{0, {49, 1, 0xEF, Effect::setPanning, 0xFF}}}, 6,
         [](Replay*, Channel& c) {
             EXPECT_EQ(c.panning, 0xFF + 5 * 15);
             EXPECT_EQ(voicePanFor(&c), 255);
         }},
        {"sample offset beyond the loop stops the voice", {{0, {49, 1, 0, Effect::sampleOffset, 0x01}}}, 1,
         [](Replay*, Channel& c) {
             EXPECT_TRUE(c.updateFlags & updateStop);
             EXPECT_FALSE(c.updateFlags & updateStart);
         }},
        {"note cut at tick 3", {{0, {49, 1, 0, Effect::extended, 0xC3}}}, 4, [](Replay*, Channel& c) { EXPECT_EQ(c.volume, 0); }},
        {"note cut 0 never cuts", {{0, {49, 1, 0, Effect::extended, 0xC0}}}, 6, [](Replay*, Channel& c) { EXPECT_EQ(c.volume, 48); }},
        {"note delay keeps the old note until its tick",
         {{0, {49, 1, 0, 0, 0}}, {1, {61, 2, 0x30, Effect::extended, 0xD2}}}, 8,
         [](Replay*, Channel& c) {
             EXPECT_EQ(c.period, 4608) << "old pitch";
             EXPECT_EQ(c.volume, 48) << "old volume";
             EXPECT_FALSE(c.updateFlags & updateStart);
         }},
        {"note delay starts at its tick", {{0, {49, 1, 0, 0, 0}}, {1, {61, 2, 0x30, Effect::extended, 0xD2}}}, 9,
         [](Replay*, Channel& c) {
             EXPECT_EQ(c.period, 7680 - 64 * 60 + 8);
             EXPECT_EQ(c.volume, 0x20);
             EXPECT_TRUE(c.updateFlags & updateStart);
         }},
        {"note delay beyond the row never starts", {{0, {49, 1, 0, 0, 0}}, {1, {61, 2, 0, Effect::extended, 0xD7}}}, 12,
         [](Replay*, Channel& c) { EXPECT_EQ(c.period, 4608); }},
        {"multi retrigger 8y retriggers without a volume change", {{0, {49, 1, 0, Effect::multiRetrigger, 0x82}}}, 3,
         [](Replay*, Channel& c) {
             EXPECT_EQ(c.volume, 48);
             EXPECT_TRUE(c.updateFlags & updateStart);
             EXPECT_TRUE(c.updateFlags & updateVolume);
         }},
        {"multi retrigger 0y sets no volume flag", {{0, {49, 1, 0, Effect::multiRetrigger, 0x02}}}, 3,
         [](Replay*, Channel& c) {
             EXPECT_TRUE(c.updateFlags & updateStart);
             EXPECT_FALSE(c.updateFlags & updateVolume);
         }},
        {"global volume set and slid", {{0, {49, 1, 0, Effect::setGlobalVolume, 0x50}}, {1, {0, 0, 0, Effect::globalVolumeSlide, 0x04}}}, 12,
         [](Replay* m, Channel&) { EXPECT_EQ(m->globalVolume, 64 - 5 * 4); }},
        {"fine volume slide with memory", {{0, {49, 1, 0, Effect::extended, 0xB4}}, {1, {0, 0, 0, Effect::extended, 0xB0}}}, 7,
         [](Replay*, Channel& c) { EXPECT_EQ(c.volume, 40); }},
        {"volume slide down every tick but the row tick", {{0, {49, 1, 0, Effect::volumeSlide, 0x03}}}, 6,
         [](Replay*, Channel& c) { EXPECT_EQ(c.volume, 48 - 15); }},
        {"set finetune changes the play's finetune of the sample, not the song's", {{0, {49, 1, 0, Effect::extended, 0x55}}}, 1,
         [](Replay* m, Channel&) {
             EXPECT_EQ(m->finetunes[0], 5);
             EXPECT_EQ(m->song->instruments[0].samples[0]->finetune, 0);
         }},
        {"key off effect with any parameter", {{0, {49, 1, 0, Effect::keyOff, 0x33}}}, 1,
         [](Replay*, Channel& c) { EXPECT_EQ(c.keyOff, 1); }},
    };
    for (Case& k : cases) {
        SCOPED_TRACE(k.name);
        Played p = play(channelSong(k.cells));
        ASSERT_NE(p.m, nullptr);
        // ticks = 1 stops right after the row tick of row 0.
        ticks(p.m, k.ticks);
        k.check(p.m, p.c());
    }
}

// A set finetune holds for the later notes of its sample for the rest of
// the play, also once the song starts over; a new play of the same song, or
// the same replay played again, starts from the finetune the file holds.
TEST(Rows, SetFinetuneHoldsForThePlayAndEveryPlayStartsFromTheSongs) {
    // Instrument 2's sample holds finetune -16; the linear table halves it.
    const xm::Song s = channelSong({{0, {49, 2, 0, 0, 0}}, {1, {0, 0, 0, Effect::extended, 0x57}}});
    // The note with the file's finetune -16, and the same note after E57 has changed the finetune.
    constexpr int32_t fromFile = 7680 - 64 * 48 + 8;
    constexpr int32_t fromEffect = 7680 - 64 * 48 - 3;
    Played p = play(s);
    ASSERT_NE(p.m, nullptr);
    ticks(p.m, 1);
    EXPECT_EQ(p.c().notePeriod, fromFile);
    // At speed 6, 64 × speed ticks after the first row tick the song is back at the row tick of
    // order 0 row 0 and replays the note.
    const int32_t onePass = 64 * p.m->speed;
    ticks(p.m, onePass);
    ASSERT_EQ(moduleGetOrder(p.m), 0);
    ASSERT_EQ(moduleGetRow(p.m), 0);
    EXPECT_EQ(p.c().notePeriod, fromEffect) << "the song started over within the play";

    // A fresh replay of the same module starts again from the file's finetune.
    ReplayPtr second = playOffline(p.song.module.get());
    ticks(second.get(), 1);
    EXPECT_EQ(second->channels[0].notePeriod, fromFile) << "a second replay of the song";
    // Playing the same replay again resets the play's finetunes too.
    modulePlay(p.m);
    ticks(p.m, 1);
    EXPECT_EQ(p.c().notePeriod, fromFile) << "the replay played again";
}

// A song whose rows change speed, tempo, volume and finetune: what a seek
// must carry to its target.
xm::Song seekSong() {
    // Row 0 sets speed 4, row 2 tempo 150, row 3 finetune 3 (E53), row 5 slides volume down by 2,
    // row 9 plays a new note. A seek to row 7 must carry all of these.
    xm::Song s = channelSong({{0, {49, 1, 0, Effect::setSpeedOrTempo, 4}},
                              {2, {0, 0, 0, Effect::setSpeedOrTempo, 150}},
                              {3, {0, 0, 0, Effect::extended, 0x53}},
                              {5, {0, 0, 0, Effect::volumeSlide, 0x02}},
                              {9, {61, 1, 0, 0, 0}}});
    return s;
}

TEST(Seek, ToARowIsWhereTickingTheSongGets) {
    LoadedSong song = loadSong(seekSong());
    ASSERT_NE(song.module, nullptr);
    ReplayPtr ticked = playOffline(song.module.get());
    int64_t frames = 0;
    // Ticks until just before the row tick of row 7, adding each tick's frame count;
    // samplesPerTick is read after the tick, so the tempo change on row 2 counts from row 2.
    while (!(ticked->tick == 0 && ticked->nextRow == 7)) {
        moduleTick(ticked.get());
        frames += ticked->samplesPerTick;
    }
    ReplayPtr sought(replayCreate(song.module.get(), 44100));
    ASSERT_TRUE(moduleSeekRow(sought.get(), 0, 7));
    EXPECT_EQ(sought->playing, 1);
    // The seek sets the elapsed time to exactly that frame count over 44100, stored as a float.
    EXPECT_EQ(sought->playSeconds.load(), static_cast<float>(static_cast<double>(frames) / 44100));
    EXPECT_EQ(sought->speed, 4);
    EXPECT_EQ(sought->bpm, 150);
    EXPECT_EQ(sought->finetunes[0], 3);
    // One tick on each makes row 7 current on both; matching volume and period show that row 5's
    // slide was carried by the seek.
    moduleTick(ticked.get());
    moduleTick(sought.get());
    EXPECT_EQ(moduleGetRow(sought.get()), 7);
    EXPECT_EQ(sought->channels[0].volume, ticked->channels[0].volume);
    EXPECT_EQ(sought->channels[0].period, ticked->channels[0].period);
    moduleStop(ticked.get());
    moduleStop(sought.get());
}

TEST(Seek, ToATimeFindsTheRowThatStartsThere) {
    LoadedSong song = loadSong(seekSong());
    ASSERT_NE(song.module, nullptr);
    std::vector<RowStart> rows;
    const SongDuration duration =
        moduleDuration(song.module.get(), 44100, 44100 * 60, [&rows](const RowStart& r) { rows.push_back(r); });
    ASSERT_TRUE(duration.complete);
    ASSERT_GT(rows.size(), 12u);
    ReplayPtr replay(replayCreate(song.module.get(), 44100));
    // Seeks to the time at which row start 13 begins; the next tick must land on that row.
    ASSERT_TRUE(moduleSeekTime(replay.get(), static_cast<double>(rows[12].frame) / 44100));
    moduleTick(replay.get());
    EXPECT_EQ(moduleGetRow(replay.get()), rows[12].row);
    moduleStop(replay.get());
}

TEST(Seek, ToARowTheSongNeverPlaysStartsFromTheBeginning) {
    LoadedSong song = loadSong(seekSong());
    ASSERT_NE(song.module, nullptr);
    ReplayPtr replay(replayCreate(song.module.get(), 44100));
    // Row 70 is outside the 64-row pattern, so the seek fails and the replay stays playing at its
    // start; a null replay also fails.
    EXPECT_FALSE(moduleSeekRow(replay.get(), 0, 70));
    EXPECT_FALSE(moduleSeekRow(nullptr, 0, 0));
    EXPECT_EQ(replay->playing, 1);
    EXPECT_EQ(moduleGetMilliseconds(replay.get()), 0);
    moduleTick(replay.get());
    EXPECT_EQ(moduleGetRow(replay.get()), 0);
    moduleStop(replay.get());
}

}  // namespace

namespace {

// The offline render: exact length and the same bytes on every run.
TEST(Render, ExactLengthAndRepeatableBytes) {
    // Two 8-row patterns at speed 3 and bpm 150, which is 2.5 × 44100 / 150 = 735 frames a tick.
    SongBuilder b(2, 8, 2);
    b.song.speed = 3;
    b.song.bpm = 150;  // 735 frames a tick
    xm::Sample smp = xm::squareSample(64, true);
    b.song.instruments.push_back(xm::simpleInstrument(smp));
    // A note on channel 0, a vibrato note on channel 1 at row 4, and a key off in pattern 1 row 2.
    b.set(0, 0, 0, {49, 1, 0, 0, 0}).set(0, 4, 1, {61, 1, 0x30, Effect::vibrato, 0x48}).set(1, 2, 0, {97, 0, 0, 0, 0});
    b.effect(1, 5, 1, Effect::setSpeedOrTempo, 5);  // speed 5 for rows 5..7
    LoadedSong song = loadSong(b.song);
    ASSERT_NE(song.module, nullptr);
    std::vector<int16_t> first, second;
    PassResult a = renderOnePass(song.module.get(), PassOptions{}, first);
    PassResult c = renderOnePass(song.module.get(), PassOptions{}, second);
    // 8 rows of pattern 0 and rows 0–4 of pattern 1 at 3 ticks, then rows 5–7 at 5 ticks: 54 ticks
    // × 735.
    const int64_t expected = (8 * 3 + 5 * 3 + 3 * 5) * 735;
    EXPECT_TRUE(a.complete);
    EXPECT_EQ(a.frames, expected);
    EXPECT_EQ(c.frames, expected);
    // Two int16 values per stereo frame.
    ASSERT_EQ(first.size(), static_cast<size_t>(expected) * 2);
    EXPECT_EQ(first, second);
    int peak = 0;
    for (int16_t v : first) peak = std::max(peak, std::abs(static_cast<int>(v)));
    EXPECT_GT(peak, 0) << "the notes sound";
}

// The first stereo frame at which two renders differ; -1 when they are
// identical, the shorter one's length when one is a part of the other.
int64_t firstDifferingFrame(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    // Indices count samples; dividing by 2 turns them into stereo frames, so sample 5 is frame 2.
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        if (a[i] != b[i]) return static_cast<int64_t>(i / 2);
    }
    return a.size() == b.size() ? -1 : static_cast<int64_t>(common / 2);
}

// A set finetune belongs to the play that met it: a second play of the same
// loaded song starts from the finetune the file holds and sounds as the first.
TEST(Render, ASongWithSetFinetuneSoundsTheSameOnEveryPlay) {
    // The note on row 5 follows E57 on row 3, so it sounds with the changed finetune. The second
    // render must start over from the file's -16.
    SongBuilder b(1, 8, 1);
    b.song.speed = 3;
    xm::Sample smp = xm::squareSample(64, true);
    smp.finetune = -16;
    b.song.instruments.push_back(xm::simpleInstrument(smp));
    b.set(0, 0, 0, {49, 1, 0x40, 0, 0}).set(0, 3, 0, {0, 0, 0, Effect::extended, 0x57}).set(0, 5, 0, {49, 1, 0x40, 0, 0});
    LoadedSong song = loadSong(b.song);
    ASSERT_NE(song.module, nullptr);
    std::vector<int16_t> first, second;
    renderOnePass(song.module.get(), PassOptions{}, first);
    renderOnePass(song.module.get(), PassOptions{}, second);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(firstDifferingFrame(first, second), -1);
}

TEST(Render, TimeLimitCutsThePass) {
    LoadedSong song = loadSong(SongBuilder(1).song);
    ASSERT_NE(song.module, nullptr);
    PassOptions options;
    // Half a second at 44100 is 22050 frames, far short of the 64 × 6 × 882-frame song, so the
    // pass is incomplete.
    options.secondsLimit = 0.5;
    PassResult pass = timeOnePass(song.module.get(), options);
    EXPECT_FALSE(pass.complete);
    EXPECT_EQ(pass.frames, 22050);
    std::vector<int16_t> frames;
    pass = renderOnePass(song.module.get(), options, frames);
    EXPECT_FALSE(pass.complete);
    EXPECT_EQ(pass.frames, 22050);
    EXPECT_EQ(frames.size(), 22050u * 2);
}

}  // namespace

#include "audio/memory_file.h"
#include "audio/sound.h"
#include "audio/stream.h"
#include "virtual_audio.h"

namespace {

// Channels find their voice in the table as it is now: a song set playing
// before the device opens (or across a reopen, which builds new voices)
// still drives voice i of channel i.
TEST(VoiceUpdate, ChannelsFollowTheVoiceTableAcrossDeviceOpens) {
    // Two rows with the same note at volume column 0x50, so channel 0's voice should be at full
    // volume 127.
    xm::Song s = channelSong({{0, {49, 1, 0x50, 0, 0}}, {1, {49, 1, 0x50, 0, 0}}});
    LoadedSong song = loadSong(s);
    ASSERT_NE(song.module, nullptr);
    virtualAudioSetAvailable(true);
    virtualAudioSetThreaded(false);
    // The device opens only with the stream functions registered.
    setStreamCallbacks(memoryFileOpen, memoryFileClose, memoryFileRead, memoryFileSeek, memoryFileTell);
    ReplayPtr replay(replayCreate(song.module.get(), 44100));
    // Started before any device exists, so the channels have no device voices yet.
    modulePlay(replay.get());
    uint32_t bytes = 0;
    for (int open = 0; open < 2; ++open) {
        // Opened twice without closing in between; the second open builds new voices that channel
        // 0 must follow.
        ASSERT_TRUE(soundOpen(44100));
        ASSERT_NE(voiceAt(0), nullptr);
        for (int i = 0; i < 12; ++i) {
            // The byte position moves one block at a time, at 4 bytes a stereo 16-bit frame, and
            // each call fills the block due at that position.
            bytes += static_cast<uint32_t>(soundGeometry().blockFrames) * 4;
            soundFillDueBlock(bytes);
        }
        EXPECT_EQ(channelVoice(&replay->channels[0]), voiceAt(0));
        EXPECT_NE(voiceAt(0)->sample, nullptr) << "open " << open;
        EXPECT_EQ(voiceAt(0)->volume, 127) << "open " << open;
        // Restarts the song so the notes sound again on the second device's voices.
        if (open == 0) modulePlay(replay.get());  // start again for the second device
    }
    moduleStop(replay.get());
    soundClose();
}

}  // namespace
