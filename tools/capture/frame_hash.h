#pragma once
#include <cstddef>
#include <cstdint>

// A 64-bit fingerprint of frames, to tell whether two builds draw the same
// pictures. It reads pixel values, not bytes, so it is the same on every
// machine whatever its byte order.
uint64_t hashFrame(const uint32_t* pixels, size_t count);

// Folds one frame's hash into the hash of a sequence of frames (start from
// frameSequenceStart): the sequence hash changes when any frame changes, is
// missing, or moves.
constexpr uint64_t frameSequenceStart = 0xCBF29CE484222325u;
uint64_t addFrameHash(uint64_t sequence, uint64_t frame);

// The lines of a list of frame hashes, with their newline: "NNNNNN HASH OOO:RRR"
// for each frame (its index, at least six digits, and the song's order
// position and row it shows, so that a difference can be found in the song)
// and last "all HASH" for the sequence, each hash as 16 hexadecimal digits.
// Room enough for either line.
constexpr size_t frameHashLineSize = 48;
void formatFrameHashLine(char (&line)[frameHashLineSize], uint64_t index, uint64_t hash, int32_t order, int32_t row);
void formatSequenceHashLine(char (&line)[frameHashLineSize], uint64_t sequence);
