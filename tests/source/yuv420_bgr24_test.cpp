// Our 4:2:0 -> 24-bit BGR conversion against the scaler it stands in for: every (Y, U, V)
// combination in one picture for each matrix and range, and the vector row against the
// plain one at every width around its 32-pixel blocks, with guard bytes after the row.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "input/yuv420_bgr24.h"

namespace zenfir {
namespace {

// 4096 x 4096 luma: chroma sample k carries U = k & 255, V = k >> 8 & 255, and its four luma
// samples 4j .. 4j + 3 with j = k >> 16, so the picture holds each combination once.
struct AllCombinations {
  static constexpr int kSide = 4096;
  std::vector<uint8_t> y, u, v;
  AllCombinations() : y(kSide * kSide), u(kSide * kSide / 4), v(kSide * kSide / 4) {
    for (int cy = 0; cy < kSide / 2; ++cy)
      for (int cx = 0; cx < kSide / 2; ++cx) {
        const int k = cy * (kSide / 2) + cx, j = k >> 16;
        u[k] = static_cast<uint8_t>(k & 255);
        v[k] = static_cast<uint8_t>((k >> 8) & 255);
        for (int n = 0; n < 4; ++n)
          y[(2 * cy + n / 2) * kSide + 2 * cx + n % 2] = static_cast<uint8_t>(4 * j + n);
      }
  }
};

std::vector<uint8_t> scaler_bgr(const AllCombinations& p, int matrix, bool full_range) {
  constexpr int side = AllCombinations::kSide;
  SwsContext* context =
      sws_getContext(side, side, AV_PIX_FMT_YUV420P, side, side, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!context) return {};
  const int* table = sws_getCoefficients(matrix);
  sws_setColorspaceDetails(context, table, full_range ? 1 : 0, table, 1, 0, 1 << 16, 1 << 16);
  std::vector<uint8_t> out(static_cast<std::size_t>(side) * 3 * side + 4096);
  const uint8_t* planes[3] = {p.y.data(), p.u.data(), p.v.data()};
  const int strides[3] = {side, side / 2, side / 2};
  uint8_t* target[1] = {out.data()};
  const int target_stride[1] = {side * 3};
  const int made = sws_scale(context, planes, strides, 0, side, target, target_stride);
  sws_freeContext(context);
  return made == side ? out : std::vector<uint8_t>{};
}

TEST(Yuv420Bgr, EveryCombinationEqualsTheScaler) {
  const AllCombinations picture;
  constexpr int side = AllCombinations::kSide;
  std::vector<Yuv420BgrRow> rows = {&yuv420_bgr_row_plain};
  if (yuv420_bgr_fast_row()) rows.push_back(yuv420_bgr_fast_row());
  const struct {
    int matrix;
    bool full_range;
  } kForms[] = {{SWS_CS_ITU601, false}, {SWS_CS_ITU709, false}, {SWS_CS_ITU601, true}, {SWS_CS_BT2020, true}};
  std::vector<uint8_t> row(side * 3);
  for (const auto& form : kForms) {
    const auto expected = scaler_bgr(picture, form.matrix, form.full_range);
    ASSERT_FALSE(expected.empty());
    const auto c = yuv420_bgr_coefficients(sws_getCoefficients(form.matrix), form.full_range);
    for (const Yuv420BgrRow convert : rows) {
      int differing_rows = 0;
      for (int y = 0; y < side; ++y) {
        convert(picture.y.data() + y * side, picture.u.data() + (y / 2) * (side / 2),
                picture.v.data() + (y / 2) * (side / 2), row.data(), side, c);
        if (std::memcmp(row.data(), expected.data() + static_cast<std::size_t>(y) * side * 3, row.size()) != 0)
          ++differing_rows;
      }
      EXPECT_EQ(differing_rows, 0) << "matrix " << form.matrix << " full range " << form.full_range
                                   << (convert == &yuv420_bgr_row_plain ? " plain" : " vector");
    }
  }
}

TEST(Yuv420Bgr, VectorRowEqualsPlainAtEveryWidthAndStaysInsideTheRow) {
  const Yuv420BgrRow fast = yuv420_bgr_fast_row();
  if (!fast) GTEST_SKIP() << "no vector row on this processor";
  std::mt19937 random(5);
  const auto c = yuv420_bgr_coefficients(sws_getCoefficients(SWS_CS_ITU709), false);
  for (int width = 1; width <= 200; ++width) {
    // Inputs exactly as long as the row needs, at the end of their own allocations, so
    // that a read past them is seen by a memory checker.
    std::vector<uint8_t> y(width), u((width + 1) / 2), v((width + 1) / 2);
    for (auto* plane : {&y, &u, &v})
      for (auto& b : *plane) b = static_cast<uint8_t>(random() & 0xFF);
    if (width % 3 == 0) std::fill(y.begin(), y.end(), uint8_t{255});  // saturating sums
    if (width % 5 == 0) std::fill(u.begin(), u.end(), uint8_t{0});
    std::vector<uint8_t> plain(width * 3 + 64, 0xA5), vector(width * 3 + 64, 0xA5);
    yuv420_bgr_row_plain(y.data(), u.data(), v.data(), plain.data(), width, c);
    fast(y.data(), u.data(), v.data(), vector.data(), width, c);
    EXPECT_EQ(plain, vector) << "width " << width;
    EXPECT_TRUE(std::all_of(vector.begin() + width * 3, vector.end(), [](uint8_t b) { return b == 0xA5; }))
        << "width " << width;
  }
}

// Rows are placed bottom-up with zeroed padding, in bands as the converters split them, with
// and without the streaming stores.
TEST(Yuv420Bgr, BitmapRowsAreFlippedPaddedAndComplete) {
  constexpr int width = 37, height = 22;
  constexpr std::size_t stride = (width * 3 + 3) / 4 * 4;
  std::mt19937 random(9);
  std::vector<uint8_t> y(width * height), u(19 * 11), v(19 * 11);
  for (auto* plane : {&y, &u, &v})
    for (auto& b : *plane) b = static_cast<uint8_t>(random() & 0xFF);
  const Yuv420Planes planes{y.data(), u.data(), v.data(), width, 19, 19};
  const auto c = yuv420_bgr_coefficients(sws_getCoefficients(SWS_CS_ITU601), false);
  for (const bool streaming : {false, true}) {
    std::vector<uint8_t> bitmap(stride * height, 0xA5);
    for (const auto& [first, count] : {std::pair{0, 6}, std::pair{6, 10}, std::pair{16, 6}})
      yuv420_rows_to_bgr24_bitmap(planes, width, height, first, count, bitmap.data(), stride, c,
                                  &yuv420_bgr_row_plain, streaming);
    std::vector<uint8_t> expected(width * 3);
    for (int row = 0; row < height; ++row) {
      yuv420_bgr_row_plain(y.data() + row * width, u.data() + (row / 2) * 19, v.data() + (row / 2) * 19,
                           expected.data(), width, c);
      const uint8_t* at = bitmap.data() + (height - 1 - row) * stride;
      EXPECT_EQ(std::vector<uint8_t>(at, at + width * 3), expected) << "row " << row << " streaming " << streaming;
      EXPECT_TRUE(std::all_of(at + width * 3, at + stride, [](uint8_t b) { return b == 0; })) << "row " << row;
    }
  }
}

// The vector row writes rows that start on a 32-byte boundary with streaming stores of its
// own and copies the others out of the cache: every width, row alignment and tail comes out
// as the plain row gives it, padding zeroed, nothing written outside the bitmap.
TEST(Yuv420Bgr, VectorRowsIntoAStreamedBitmapEqualThePlainRows) {
  const Yuv420BgrRow fast = yuv420_bgr_fast_row();
  if (!fast) GTEST_SKIP() << "no vector row on this processor";
  std::mt19937 random(11);
  const auto c = yuv420_bgr_coefficients(sws_getCoefficients(SWS_CS_ITU601), false);
  for (const int width : {32, 64, 100, 131, 1000, 1920}) {
    constexpr int height = 18;
    const int chroma_width = (width + 1) / 2;
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) / 4 * 4;
    std::vector<uint8_t> y(width * height), u(chroma_width * height / 2), v(chroma_width * height / 2);
    for (auto* plane : {&y, &u, &v})
      for (auto& b : *plane) b = static_cast<uint8_t>(random() & 0xFF);
    const Yuv420Planes planes{y.data(), u.data(), v.data(), width, chroma_width, chroma_width};
    // 32-byte aligned bitmap with guard bytes on both sides.
    std::vector<uint8_t> storage(stride * height + 128, 0xA5);
    const std::size_t offset = (32 - reinterpret_cast<std::uintptr_t>(storage.data() + 32) % 32) % 32 + 32;
    uint8_t* bitmap = storage.data() + offset;
    yuv420_rows_to_bgr24_bitmap(planes, width, height, 0, height, bitmap, stride, c, fast, true);
    std::vector<uint8_t> expected(width * 3);
    for (int row = 0; row < height; ++row) {
      yuv420_bgr_row_plain(y.data() + row * width, u.data() + (row / 2) * chroma_width,
                           v.data() + (row / 2) * chroma_width, expected.data(), width, c);
      const uint8_t* at = bitmap + (height - 1 - row) * stride;
      EXPECT_EQ(std::vector<uint8_t>(at, at + width * 3), expected) << "width " << width << " row " << row;
      EXPECT_TRUE(std::all_of(at + width * 3, at + stride, [](uint8_t b) { return b == 0; })) << "row " << row;
    }
    EXPECT_TRUE(std::all_of(storage.begin(), storage.begin() + static_cast<std::ptrdiff_t>(offset),
                            [](uint8_t b) { return b == 0xA5; }));
    EXPECT_TRUE(std::all_of(storage.begin() + static_cast<std::ptrdiff_t>(offset + stride * height), storage.end(),
                            [](uint8_t b) { return b == 0xA5; }));
  }
}

}  // namespace
}  // namespace zenfir
