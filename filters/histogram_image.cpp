/*
 * Turns a picture into three bar graphs in separate steps: a counting pass fills one 256-bin table
 * per channel, scaling turns the counts into bar heights relative to the picture size, and drawing
 * paints them as 24-bit pixels. A buffer too short for the given size yields all-zero tables
 * rather than an error. The steps share no state, so the caller has to pass matching modes and
 * sizes along.
 */
#include "filters/histogram_image.h"

#include <algorithm>

namespace zenfir::histogram {

namespace {

constexpr std::uint32_t kBackground = 0xDFDFDF;
constexpr std::uint32_t kMarkedBackground = 0xBFBFBF;
constexpr std::uint32_t kBars[2][3] = {{0xCF0000, 0x00AF00, 0x0000DF}, {0x6F6F6F, 0x0000DF, 0xCF0000}};
constexpr std::uint32_t kMarkedBars[2][3] = {{0xCF0000, 0x00AF00, 0x0000DF}, {0x000000, 0x00006F, 0x8F0000}};

// Columns 15, 236 and 241 are the first values outside the nominal video ranges, 16 to 235 for
// luma and 16 to 240 for chroma.
bool marked(Mode mode, int graph, int x) {
  if (mode != Mode::ycbcr) return false;
  return x == 15 || x == (graph == 0 ? 236 : 241);
}

void put(std::uint8_t* p, std::uint32_t rgb) {
  p[0] = static_cast<std::uint8_t>(rgb & 0xFF);
  p[1] = static_cast<std::uint8_t>((rgb >> 8) & 0xFF);
  p[2] = static_cast<std::uint8_t>((rgb >> 16) & 0xFF);
}

}  // namespace

Tables count_rgb(std::span<const std::uint8_t> bgr, int width, int height) {
  Tables t{};
  const std::size_t stride = (3 * static_cast<std::size_t>(width) + 3) & ~static_cast<std::size_t>(3);
  // The last row needs no padding: width 2 and height 2 give a stride of 8 but need only 8 + 6 =
  // 14 bytes.
  if (width <= 0 || height <= 0 || bgr.size() < stride * static_cast<std::size_t>(height - 1) + 3 * width) return t;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = bgr.data() + stride * static_cast<std::size_t>(y);
    for (int x = 0; x < width; ++x) {
      ++t[2][row[3 * x]];
      ++t[1][row[3 * x + 1]];
      ++t[0][row[3 * x + 2]];
    }
  }
  return t;
}

Tables count_yuy2(std::span<const std::uint8_t> yuy2, int width, int height) {
  Tables t{};
  const std::size_t stride = 2 * static_cast<std::size_t>(width);
  // The last pair of an odd-width row reaches one pixel beyond 2 × width bytes.
  const std::size_t last_row = 4 * static_cast<std::size_t>((width + 1) / 2);
  if (width <= 0 || height <= 0 || yuy2.size() < stride * static_cast<std::size_t>(height - 1) + last_row) return t;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = yuy2.data() + stride * static_cast<std::size_t>(y);
    for (int x = 0; x < width; x += 2) {
      const std::uint8_t* g = row + 2 * x;
      ++t[0][g[0]];
      ++t[0][g[2]];
      ++t[1][g[1]];
      ++t[2][g[3]];
    }
  }
  return t;
}

Tables scale(const Tables& counts, Mode mode, int width, int height) {
  Tables h{};
  if (width <= 0 || height <= 0) return h;
  for (int g = 0; g < 3; ++g) {
    // YUY2 has half as many U or V samples as luma, so half the divisor gives equal shares equal
    // heights. A bin holding 6/256 of the luma samples reaches about 80.
    const std::uint64_t d = mode == Mode::ycbcr && g > 0 ? 3 : 6;
    for (int i = 0; i < 256; ++i)
      h[g][i] = ((counts[g][i] * 256 / d) / static_cast<std::uint64_t>(width) * 80) / static_cast<std::uint64_t>(height);
  }
  return h;
}

std::array<Graph, 3> draw(const std::optional<Tables>& heights, Mode mode) {
  std::array<Graph, 3> graphs;
  for (int g = 0; g < 3; ++g) {
    Graph& image = graphs[g];
    image.resize(static_cast<std::size_t>(kGraphWidth) * kGraphHeight * 3);
    for (int x = 0; x < kGraphWidth; ++x) {
      const bool mark = heights && marked(mode, g, x);
      // Scaling sets no upper limit: a 640 x 480 picture of one luma value gives 3413, cut here to
      // 80.
      const std::uint64_t h = heights ? std::min<std::uint64_t>((*heights)[g][x], kGraphHeight) : 0;
      const std::uint32_t bar = heights ? (mark ? kMarkedBars : kBars)[static_cast<int>(mode)][g] : kBackground;
      const std::uint32_t background = mark ? kMarkedBackground : kBackground;
      for (int y = 0; y < kGraphHeight; ++y) {
        // Height 0 makes this y >= 80, which no line meets, and height 80 fills the column.
        const bool in_bar = y >= kGraphHeight - static_cast<int>(h);
        put(image.data() + (static_cast<std::size_t>(y) * kGraphWidth + x) * 3, in_bar ? bar : background);
      }
    }
  }
  return graphs;
}

}  // namespace zenfir::histogram
