#pragma once

// Four-character codes as the codec table and the AVI headers use them: a little-endian
// u32 whose bytes are the characters ("H264" = 'H' | '2' << 8 | ...). 0 is uncompressed.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fourcc.h"

namespace zenfir {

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
