#pragma once

// The player keeps its constants as 32-bit floats and computes in double
// precision: a constant is rounded to float first, and that rounding is part
// of every result it enters.
constexpr double floatConstant(float value) { return static_cast<double>(value); }
