// Whole-image conversions: row order, external row padding, bitmap depths, the row split.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "color/color_convert.h"
#include "filter/worker_pool.h"
#include "kernel_variants.h"

namespace zenfir {
namespace {

struct Yc48Buffer {
  Yc48Buffer(int w, int h) : width(w), height(h), line_pixels(w + 8), pixels(static_cast<std::size_t>(line_pixels) * h) {}
  Yc48Image image() { return {pixels.data(), static_cast<std::ptrdiff_t>(line_pixels) * 6, width, height}; }
  YC48_PIXEL& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * line_pixels + x]; }
  int width, height, line_pixels;
  std::vector<YC48_PIXEL> pixels;
};

// Records on which threads a row kernel ran. Each row takes a little while, so that workers
// woken for shared rows find some left even on a busy machine.
std::mutex g_threads_mutex;
std::set<std::thread::id> g_threads;
void recording_rgb24_to_yc48(const std::uint8_t* bgr, std::int16_t* yc, int width) {
  {
    std::lock_guard lock(g_threads_mutex);
    g_threads.insert(std::this_thread::get_id());
  }
  std::this_thread::sleep_for(std::chrono::microseconds(100));
  plain_color_kernels().rgb24_to_yc48(bgr, yc, width);
}

TEST(ImageConvert, ThirtyOneRowsOnOneThreadThirtyTwoOnAll) {
  WorkerPool pool;
  pool.start({.threads = 4});
  ColorKernels recording = plain_color_kernels();
  recording.rgb24_to_yc48 = &recording_rgb24_to_yc48;
  // 31 rows always stay on the caller. 32 rows are shared out: the caller and whichever
  // workers are awake take part, so the split shows within a few tries.
  std::size_t most_threads = 0;
  for (int attempt = 0; attempt < 50 && most_threads < 2; ++attempt) {
    for (int rows : {31, 32}) {
      g_threads.clear();
      std::vector<std::uint8_t> bits(rgb_row_bytes(16, 24) * rows, 128);
      Yc48Buffer out(16, rows);
      ASSERT_TRUE(rgb_to_yc48({bits.data(), 16, rows, 24, {}}, out.image(), {&recording, &pool}));
      if (rows == 31) {
        ASSERT_EQ(g_threads, std::set<std::thread::id>{std::this_thread::get_id()});
      } else {
        ASSERT_LE(g_threads.size(), 5u);
        most_threads = std::max(most_threads, g_threads.size());
      }
    }
  }
  EXPECT_GE(most_threads, 2u) << "32 rows never went to a worker";
}

TEST(ImageConvert, BottomUpBitmapAndZeroedPadding) {
  WorkerPool pool;
  pool.start({.threads = 3});
  for (const ColorKernels* k : test::all_color_variants()) {
    const int w = 5, h = 40;  // 15 bytes of pixels per row, 1 byte of padding
    const std::size_t row = rgb_row_bytes(w, 24);
    ASSERT_EQ(row, 16u);
    std::vector<std::uint8_t> bits(row * h);
    std::mt19937 rng(3);
    for (auto& b : bits) b = static_cast<std::uint8_t>(rng());
    for (int y = 0; y < h; ++y) bits[row * y + 15] = 0;
    Yc48Buffer image(w, h);
    ASSERT_TRUE(rgb_to_yc48({bits.data(), w, h, 24, {}}, image.image(), {k, &pool}));
    // The bitmap's last row in memory is the image's top row.
    std::int16_t top[15];
    k->rgb24_to_yc48(bits.data() + row * (h - 1), top, w);
    EXPECT_EQ(std::memcmp(top, &image.at(0, 0), sizeof top), 0);
    std::vector<std::uint8_t> back(row * h, 0xEE);
    yc48_to_rgb24(image.image(), back.data(), {k, &pool});
    EXPECT_EQ(back, bits) << kernel_level_name(k->level);
  }
}

TEST(ImageConvert, OtherDepthsExpandLikeTwentyFourBits) {
  // A palette of 256 distinct colours; 1-, 4- and 8-bit pixels index into it.
  std::vector<std::uint8_t> palette(256 * 4);
  for (int i = 0; i < 256; ++i) {
    palette[4 * i] = static_cast<std::uint8_t>(i);
    palette[4 * i + 1] = static_cast<std::uint8_t>(255 - i);
    palette[4 * i + 2] = static_cast<std::uint8_t>(i * 7);
    palette[4 * i + 3] = 0x99;
  }
  struct Case {
    int bits;
    std::vector<std::uint8_t> row;            // one row of 4 pixels, padded to 4 bytes
    std::vector<std::uint8_t> expected_bgr;  // 4 pixels
  };
  auto pal = [&](int i) { return std::vector<std::uint8_t>{palette[4 * i], palette[4 * i + 1], palette[4 * i + 2]}; };
  auto concat = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const Case cases[] = {
      {32, {1, 2, 3, 9, 4, 5, 6, 9, 7, 8, 9, 9, 10, 11, 12, 9}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      // 5-5-5: 0x7FFF white, 0x001F blue 248, 0x03E0 green 248, 0xFC00 red 248 with the top bit ignored.
      {16, {0xFF, 0x7F, 0x1F, 0x00, 0xE0, 0x03, 0x00, 0xFC}, {248, 248, 248, 248, 0, 0, 0, 248, 0, 0, 0, 248}},
      {8, {0, 77, 200, 255}, concat({pal(0), pal(77), pal(200), pal(255)})},
      {4, {0x1F, 0xA3, 0, 0}, concat({pal(1), pal(15), pal(10), pal(3)})},       // high nibble first
      {1, {0xA0, 0, 0, 0}, concat({pal(1), pal(0), pal(1), pal(0)})},            // highest bit first
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bgr(12);
    expand_row_to_rgb24(c.row.data(), 4, c.bits, palette, bgr.data());
    EXPECT_EQ(bgr, c.expected_bgr) << c.bits << " bits";
    Yc48Buffer via_depth(4, 1), via_24(4, 1);
    ASSERT_TRUE(rgb_to_yc48({c.row.data(), 4, 1, c.bits, palette}, via_depth.image()));
    ASSERT_TRUE(rgb_to_yc48({c.expected_bgr.data(), 4, 1, 24, {}}, via_24.image()));
    EXPECT_EQ(std::memcmp(via_depth.pixels.data(), via_24.pixels.data(), 4 * 6), 0) << c.bits << " bits";
  }
  // An index beyond a short colour table reads as black instead of beyond the table.
  const std::uint8_t row[4] = {0, 5, 0, 0};
  std::uint8_t bgr[6];
  expand_row_to_rgb24(row, 2, 8, std::span(palette).first(4 * 2), bgr);
  EXPECT_EQ(std::vector<std::uint8_t>(bgr, bgr + 6), (std::vector<std::uint8_t>{0, 255, 0, 0, 0, 0}));
  Yc48Buffer out(4, 1);
  EXPECT_FALSE(rgb_to_yc48({row, 4, 1, 12, {}}, out.image()));
}

TEST(ImageConvert, Yc48FileCopyAndBt709WithPadding) {
  const int w = 3, h = 33;  // 18 bytes of pixels, 2 of padding per file row
  const std::size_t row = yc48_file_row_bytes(w);
  ASSERT_EQ(row, 20u);
  std::vector<std::uint8_t> file(row * h);
  std::mt19937 rng(9);
  for (auto& b : file) b = static_cast<std::uint8_t>(rng());
  for (int y = 0; y < h; ++y) file[row * y + 18] = file[row * y + 19] = 0;
  for (const ColorKernels* k : test::all_color_variants()) {
    Yc48Buffer image(w, h);
    yc48_file_to_yc48(file.data(), image.image(), YuvForm::bt601, {k});
    std::vector<std::uint8_t> back(row * h, 0xEE);
    yc48_to_yc48_file(image.image(), back.data(), YuvForm::bt601, {k});
    EXPECT_EQ(back, file);
    // BT.709: rows through the kernels, padding still zeroed.
    yc48_file_to_yc48(file.data(), image.image(), YuvForm::bt709, {k});
    std::int16_t expected[9];
    k->yc48_file_bt709_read(reinterpret_cast<const std::int16_t*>(file.data() + row * 7), expected, w);
    EXPECT_EQ(std::memcmp(expected, &image.at(0, 7), sizeof expected), 0);
    yc48_to_yc48_file(image.image(), back.data(), YuvForm::bt709, {k});
    for (int y = 0; y < h; ++y) EXPECT_EQ(back[row * y + 18] | back[row * y + 19], 0);
  }
}

TEST(ImageConvert, Yuy2ModeRowsAndImages) {
  // The one-row services convert exactly n pixels; the image forms agree with them row by row.
  for (const ColorKernels* k : test::all_color_variants()) {
    const int w = 7, h = 32;
    std::vector<std::uint8_t> bits(rgb_row_bytes(w, 24) * h);
    std::mt19937 rng(5);
    for (auto& b : bits) b = static_cast<std::uint8_t>(rng());
    const int line = (w + 8) * 2;
    std::vector<std::uint8_t> yuy2(static_cast<std::size_t>(line) * h);
    ASSERT_TRUE(rgb_to_yuy2_image({bits.data(), w, h, 24, {}}, {yuy2.data(), line, w, h}, {k}));
    std::vector<std::uint8_t> row(yuy2_row_bytes(w));
    rgb24_row_to_yuy2(bits.data() + rgb_row_bytes(w, 24) * (h - 1), row.data(), w, k);
    EXPECT_EQ(std::memcmp(row.data(), yuy2.data(), row.size()), 0);
    std::vector<std::uint8_t> rgb(rgb_row_bytes(w, 24) * h);
    yuy2_image_to_rgb24({yuy2.data(), line, w, h}, rgb.data(), {k});
    std::vector<std::uint8_t> one(3 * w);
    yuy2_row_to_rgb24(yuy2.data(), one.data(), w, k);
    EXPECT_EQ(std::memcmp(one.data(), rgb.data() + rgb_row_bytes(w, 24) * (h - 1), one.size()), 0);
  }
}

}  // namespace
}  // namespace zenfir
