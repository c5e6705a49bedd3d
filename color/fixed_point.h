#pragma once

// The 16-bit fixed-point operations every pixel kernel is defined by.

#include <algorithm>
#include <cstdint>

namespace zenfir::fixed {

inline std::int16_t sat16(int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); }
// Upper half of the signed 16 x 16-bit product (rounds towards minus infinity).
inline std::int16_t mulhi(int a, int c) { return static_cast<std::int16_t>((a * c) >> 16); }
// Saturating addition.
inline std::int16_t adds(int a, int b) { return sat16(a + b); }
inline std::uint8_t clamp8(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace zenfir::fixed
