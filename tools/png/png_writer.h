#pragma once
#include <cstdint>
#include <vector>

#include "core/result.h"

// Writes width x height pixels of 0x00RRGGBB (row after row, stride = width)
// as an 8-bit RGB PNG file, through an OutputFile (output_file.h): it takes
// its name only once whole. Refused, with the reason, when the sizes are not
// positive or the file cannot be written or is refused.
Status writeFramePng(const char* path, const uint32_t* pixels, int width, int height);

// Writes width x height grey bytes as an 8-bit greyscale PNG file.
Status writeGreyPng(const char* path, const unsigned char* grey, int width, int height);

// Reads any PNG file into 0x00RRGGBB pixels (alpha is dropped, grey and
// palette images are expanded). Returns false on a missing or malformed file.
bool readFramePng(const char* path, std::vector<uint32_t>& pixels, int& width, int& height);
