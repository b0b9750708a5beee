#pragma once
#include <cstdint>
#include <memory>

// One sample of an instrument, as the loader leaves it and the mixer plays
// it. The mixer needs nothing else of the song.
struct Sample {
    std::unique_ptr<int16_t[]> data;  // length frames + room for 8 more; null when length is 0
    uint32_t length;
    uint32_t loopStart;
    uint32_t loopLength;
    uint8_t volume;
    int8_t finetune;
    int32_t panning;
    uint8_t bitsPerSample;
    uint8_t loopType;    // one of the SampleLoop values
    int8_t relativeNote;
};

// Values of Sample::loopType, tested as bits.
namespace SampleLoop {
constexpr uint8_t none = 1;  // plays once, to the end of loopStart + loopLength
constexpr uint8_t forward = 2;
constexpr uint8_t pingPong = 4;
}  // namespace SampleLoop
