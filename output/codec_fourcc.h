#pragma once

// Four-character codes as the codec table and the AVI headers use them: a little-endian
// u32 whose bytes are the characters ("H264" = 'H' | '2' << 8 | ...). 0 is uncompressed.

#include <cstdint>
#include <string>
#include <string_view>

namespace zenfir {

constexpr uint32_t make_fourcc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

inline constexpr uint32_t kFourccYuy2 = make_fourcc('Y', 'U', 'Y', '2');
inline constexpr uint32_t kFourccYc48 = make_fourcc('Y', 'C', '4', '8');

// The code of a text of up to four characters (shorter texts end in NUL bytes); longer
// texts use their first four.
uint32_t fourcc_from_text(std::string_view text);
// The characters of a code up to its first NUL ("" for 0).
std::string fourcc_text(uint32_t fourcc);

// Letters a..z upper-cased; "DIB" (with a NUL) and "DIB " count as uncompressed (0).
uint32_t codec_normalise(uint32_t fourcc);
// Whether two codes name the same codec.
bool codec_same(uint32_t a, uint32_t b);

}  // namespace zenfir
