// The playback picture made smaller by averaging the source pixels each output pixel covers.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ui/playback_picture.h"

namespace zenfir {
namespace {

// A 24-bit bottom-up image whose pixel (x, row) is {b, g, r} = f(x, row).
struct Picture {
  int width, height;
  std::vector<std::byte> bytes;
  Picture(int w, int h, uint8_t (*f)(int x, int row, int c)) : width(w), height(h) {
    bytes.resize(static_cast<std::size_t>(gui::bgr24_stride(w)) * h, std::byte{0xEE});  // padding marked
    for (int row = 0; row < h; ++row)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) bytes[row * gui::bgr24_stride(w) + x * 3 + c] = std::byte{f(x, row, c)};
  }
  gui::ImageView view() const { return {bytes.data(), width, height, gui::bgr24_stride(width), gui::PixelLayout::bgr24_bottom_up}; }
};

uint8_t at(const gui::OwnedImage& image, int x, int row, int c) {
  return static_cast<uint8_t>(image.pixels[row * gui::bgr24_stride(image.width) + x * 3 + c]);
}

TEST(PlaybackPicture, EachPixelIsTheRoundedAverageOfWhatItCovers) {
  // 4 × 2 → 2 × 1: each output pixel averages a 2 × 2 block.
  const Picture source(4, 2, [](int x, int row, int c) { return static_cast<uint8_t>(x * 10 + row * 100 + c); });
  const gui::OwnedImage half = shrink_picture(source.view(), 2, 1);
  ASSERT_EQ(half.width, 2);
  ASSERT_EQ(half.height, 1);
  // (0 + 10 + 100 + 110) / 4 = 55, (20 + 30 + 120 + 130) / 4 = 75.
  EXPECT_EQ(at(half, 0, 0, 0), 55);
  EXPECT_EQ(at(half, 1, 0, 0), 75);
  EXPECT_EQ(at(half, 1, 0, 2), 77);
  // Rounded to nearest: (0 + 1) / 2 = 0.5 → 1.
  const Picture pair(2, 1, [](int x, int, int) { return static_cast<uint8_t>(x); });
  EXPECT_EQ(at(shrink_picture(pair.view(), 1, 1), 0, 0, 0), 1);
}

TEST(PlaybackPicture, UnevenSpansAndTheSameSize) {
  // 1920 × 1080 of one colour at 328 × 184 stays that colour (spans of 5 and 6 pixels).
  const Picture flat(1920, 1080, [](int, int, int c) { return static_cast<uint8_t>(c == 1 ? 200 : 17); });
  const gui::OwnedImage small = shrink_picture(flat.view(), 328, 184);
  ASSERT_EQ(small.width, 328);
  for (int row = 0; row < small.height; row += 37)
    for (int x = 0; x < small.width; x += 41) {
      EXPECT_EQ(at(small, x, row, 0), 17);
      EXPECT_EQ(at(small, x, row, 1), 200);
    }
  const Picture odd(7, 3, [](int x, int row, int c) { return static_cast<uint8_t>(x * 31 + row * 7 + c); });
  const gui::OwnedImage same = shrink_picture(odd.view(), 7, 3);
  for (int row = 0; row < 3; ++row)
    for (int x = 0; x < 7; ++x)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(at(same, x, row, c), x * 31 + row * 7 + c);
}

TEST(PlaybackPicture, RefusesWhatItCannotShrink) {
  const Picture source(4, 4, [](int, int, int) { return uint8_t{9}; });
  EXPECT_EQ(shrink_picture(source.view(), 5, 2).width, 0);  // larger
  EXPECT_EQ(shrink_picture(source.view(), 0, 2).width, 0);
  EXPECT_EQ(shrink_picture(gui::ImageView{}, 1, 1).width, 0);
}

}  // namespace
}  // namespace zenfir
