#pragma once

// Four-character codes as AVI headers and codecs use them: a little-endian u32 whose bytes
// are the characters ("H264" = 'H' | '2' << 8 | ...). 0 means uncompressed.

#include <cstdint>

namespace zenfir {

constexpr uint32_t make_fourcc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

inline constexpr uint32_t kFourccYuy2 = make_fourcc('Y', 'U', 'Y', '2');
inline constexpr uint32_t kFourccYc48 = make_fourcc('Y', 'C', '4', '8');
inline constexpr uint32_t kFourccVids = make_fourcc('v', 'i', 'd', 's');
inline constexpr uint32_t kFourccAuds = make_fourcc('a', 'u', 'd', 's');

}  // namespace zenfir
