// The 4:2:0 -> YUY2 rows: the vector row equals the plain one at every width, and neither
// writes past the row's pairs.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "input/yuv420_yuy2.h"

namespace zenfir {
namespace {

TEST(Yuv420Yuy2Rows, VectorRowEqualsPlainAtEveryWidth) {
  std::mt19937 random(5);
  constexpr std::size_t kGuard = 64;
  for (int width = 1; width <= 100; ++width) {
    // Inputs exactly as long as the row needs, so that a read past them shows under ASan.
    std::vector<std::uint8_t> y(static_cast<std::size_t>(width)), u(static_cast<std::size_t>((width + 1) / 2)),
        v(u.size());
    for (auto* plane : {&y, &u, &v})
      for (auto& b : *plane) b = static_cast<std::uint8_t>(random());
    const std::size_t used = 4 * static_cast<std::size_t>((width + 1) / 2);
    std::vector<std::uint8_t> plain(used + kGuard, 0xA5), vector(used + kGuard, 0xA5);
    yuv420_yuy2_row_plain(y.data(), u.data(), v.data(), plain.data(), width);
    yuv420_yuy2_row_sse2(y.data(), u.data(), v.data(), vector.data(), width);
    EXPECT_EQ(plain, vector) << "width " << width;
    for (std::size_t i = used; i < plain.size(); ++i) ASSERT_EQ(plain[i], 0xA5) << "width " << width;
    // The last pair of an odd row: the last pixel's luma twice, its chroma once.
    if (width % 2 == 1) {
      EXPECT_EQ(plain[used - 4], y.back());
      EXPECT_EQ(plain[used - 2], y.back());
      EXPECT_EQ(plain[used - 3], u.back());
      EXPECT_EQ(plain[used - 1], v.back());
    }
  }
}

}  // namespace
}  // namespace zenfir
