// YUY2 rows into the planes the encoders take: luma, and chroma either as it is (4:2:2) or
// with each pair of rows averaged (4:2:0). The SSE2 rows give the same bytes as the plain
// ones; each reads its YUY2 row of (width + 1) / 2 * 4 bytes and writes width luma bytes or
// width / 2 bytes into each chroma plane, nothing beyond.
#pragma once

#include <cstdint>

namespace mp4_output {

void yuy2_luma_row_plain(const std::uint8_t* yuy2, std::uint8_t* luma, int width);
void yuy2_luma_row_sse2(const std::uint8_t* yuy2, std::uint8_t* luma, int width);

void yuy2_chroma_row_plain(const std::uint8_t* yuy2, std::uint8_t* u, std::uint8_t* v, int width);
void yuy2_chroma_row_sse2(const std::uint8_t* yuy2, std::uint8_t* u, std::uint8_t* v, int width);

// The chroma of rows a and b, rounded up halfway.
void yuy2_chroma_pair_plain(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* u, std::uint8_t* v, int width);
void yuy2_chroma_pair_sse2(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* u, std::uint8_t* v, int width);

}  // namespace mp4_output
