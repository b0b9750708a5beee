#pragma once
#include <cstdint>

// The numbers a pattern cell uses for its effects and its volume column.

// PatternCell::effect.
namespace Effect {
constexpr uint8_t arpeggio = 0x00;
constexpr uint8_t portamentoUp = 0x01;
constexpr uint8_t portamentoDown = 0x02;
constexpr uint8_t tonePortamento = 0x03;
constexpr uint8_t vibrato = 0x04;
constexpr uint8_t tonePortamentoVolumeSlide = 0x05;
constexpr uint8_t vibratoVolumeSlide = 0x06;
constexpr uint8_t tremolo = 0x07;
constexpr uint8_t setPanning = 0x08;
constexpr uint8_t sampleOffset = 0x09;
constexpr uint8_t volumeSlide = 0x0A;
constexpr uint8_t positionJump = 0x0B;
constexpr uint8_t setVolume = 0x0C;
constexpr uint8_t patternBreak = 0x0D;
constexpr uint8_t extended = 0x0E;  // the parameter's high nibble is an ExtendedEffect
constexpr uint8_t setSpeedOrTempo = 0x0F;
constexpr uint8_t setGlobalVolume = 0x10;
constexpr uint8_t globalVolumeSlide = 0x11;
constexpr uint8_t keyOff = 0x14;
constexpr uint8_t setEnvelopePosition = 0x15;
constexpr uint8_t panningSlide = 0x19;
constexpr uint8_t multiRetrigger = 0x1B;
constexpr uint8_t tremor = 0x1D;
constexpr uint8_t extraFinePortamento = 0x21;  // the parameter's high nibble is an ExtraFinePortamento
}  // namespace Effect

// The high nibble of an Effect::extended parameter.
namespace ExtendedEffect {
constexpr uint8_t finePortamentoUp = 0x1;
constexpr uint8_t finePortamentoDown = 0x2;
constexpr uint8_t vibratoWaveform = 0x4;
constexpr uint8_t setFinetune = 0x5;
constexpr uint8_t patternLoop = 0x6;
constexpr uint8_t tremoloWaveform = 0x7;
constexpr uint8_t setPanning = 0x8;
constexpr uint8_t retrigger = 0x9;
constexpr uint8_t fineVolumeSlideUp = 0xA;
constexpr uint8_t fineVolumeSlideDown = 0xB;
constexpr uint8_t noteCut = 0xC;
constexpr uint8_t noteDelay = 0xD;
constexpr uint8_t patternDelay = 0xE;
}  // namespace ExtendedEffect

// The low nibble of an ExtendedEffect::vibratoWaveform parameter, kept in
// Channel::waveformControl: the shape in its two low bits, and from
// keepPhase on, a phase that a new note does not reset.
namespace VibratoWaveform {
constexpr uint8_t sine = 0;
constexpr uint8_t rampDown = 1;
constexpr uint8_t square = 2;
constexpr uint8_t random = 3;  // played as the square
constexpr uint8_t shapeBits = 3;
constexpr uint8_t keepPhase = 4;
constexpr uint8_t nibble = 0x0F;  // its part of Channel::waveformControl
}  // namespace VibratoWaveform

// The high nibble of an Effect::extraFinePortamento parameter.
namespace ExtraFinePortamento {
constexpr uint8_t up = 0x1;
constexpr uint8_t down = 0x2;
}  // namespace ExtraFinePortamento

// PatternCell::volume: a volume from firstVolume to lastVolume, or a command
// in the high nibble.
namespace VolumeColumn {
constexpr uint8_t firstVolume = 0x10;  // volume 0
constexpr uint8_t lastVolume = 0x50;   // volume 64
constexpr uint8_t slideDown = 0x6;
constexpr uint8_t slideUp = 0x7;
constexpr uint8_t fineSlideDown = 0x8;
constexpr uint8_t fineSlideUp = 0x9;
constexpr uint8_t vibratoSpeed = 0xA;
constexpr uint8_t vibrato = 0xB;
constexpr uint8_t setPanning = 0xC;
constexpr uint8_t panningSlideLeft = 0xD;
constexpr uint8_t panningSlideRight = 0xE;
constexpr uint8_t tonePortamento = 0xF;
}  // namespace VolumeColumn
