#include <gtest/gtest.h>

#include <cstring>

#include "ui/view_layout.h"

namespace zenfir {
namespace {

using gui::Rect;

TEST(ViewLayout, ScaleRule) {
  const int expected[] = {80, 160, 320, 640, 960, 1280};
  for (int z = 0; z <= 5; ++z) EXPECT_EQ(zoom_scale(z, 321), expected[z] + (z >= 2 ? (z - 1) : 0)) << z;
  EXPECT_EQ(zoom_unscale(0, 10), 40);
  EXPECT_EQ(zoom_unscale(1, 10), 20);
  EXPECT_EQ(zoom_unscale(4, 10), 3);
}

TEST(ViewLayout, PlacementAtEveryZoom) {
  // 320 × 240 in a client of 640 × 600 with the waveform strip: 504 rows for the picture.
  struct Case {
    int zoom;
    Rect dest;
    int shown_w, shown_h;
  };
  const Case cases[] = {
      {0, {280, 222, 360, 282}, 320, 240}, {1, {240, 192, 400, 312}, 320, 240},
      {2, {160, 132, 480, 372}, 320, 240}, {3, {0, 12, 640, 492}, 320, 240},
      // 960 wide does not fit: offset 0, only 640 ÷ 3 = 213 columns shown; 720 rows > 504.
      {4, {0, 0, 639, 504}, 213, 168},     {5, {0, 0, 640, 504}, 160, 126},
      // Fit: 240 × 640 ≤ 320 × 504 → full width, 480 high, centred.
      {6, {0, 12, 640, 492}, 320, 240},
  };
  for (const Case& c : cases) {
    const PicturePlacement p = place_picture(c.zoom, 320, 240, 640, 600, true);
    EXPECT_EQ(p.dest, c.dest) << c.zoom;
    EXPECT_EQ(p.shown_width, c.shown_w) << c.zoom;
    EXPECT_EQ(p.shown_height, c.shown_h) << c.zoom;
    EXPECT_EQ(p.smooth, c.zoom == 6);
  }
  // Fit with a tall picture: full height, centred horizontally.
  const PicturePlacement tall = place_picture(6, 100, 400, 640, 432, false);
  EXPECT_EQ(tall.dest, (Rect{270, 0, 370, 400}));
  // Nothing to show without a picture.
  EXPECT_EQ(place_picture(2, 0, 0, 640, 480, false).dest, Rect{});
}

// A bottom-up 24-bit image whose pixel (x, y from the top) holds x, y and x ^ y.
struct Pattern {
  int width, height;
  std::vector<std::byte> pixels;
  Pattern(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(gui::bgr24_stride(w)) * h) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        std::byte* p = at(x, y);
        p[0] = std::byte(x & 0xFF);
        p[1] = std::byte(y & 0xFF);
        p[2] = std::byte((x ^ y) & 0xFF);
      }
  }
  std::byte* at(int x, int y) { return pixels.data() + (height - 1 - y) * gui::bgr24_stride(width) + x * 3; }
  gui::ImageView view() const { return {pixels.data(), width, height, gui::bgr24_stride(width), gui::PixelLayout::bgr24_bottom_up}; }
};

const std::byte* pixel(const gui::OwnedImage& image, int x, int y) {
  return image.pixels.data() + (image.height - 1 - y) * gui::bgr24_stride(image.width) + x * 3;
}

TEST(ViewLayout, QuarterTakesEveryFourthPixelWithoutAveraging) {
  Pattern source(64, 48);
  const PicturePlacement p = place_picture(0, 64, 48, 480, 400, false);
  const gui::OwnedImage out = zoomed_picture(source.view(), 0, p);
  ASSERT_EQ(out.width, 16);
  ASSERT_EQ(out.height, 12);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      ASSERT_EQ(std::memcmp(pixel(out, x, y), source.at(4 * x, 4 * y), 3), 0) << x << "," << y;
}

TEST(ViewLayout, DoubleRepeatsEveryPixel) {
  Pattern source(64, 48);
  const PicturePlacement p = place_picture(3, 64, 48, 480, 400, false);
  const gui::OwnedImage out = zoomed_picture(source.view(), 3, p);
  ASSERT_EQ(out.width, 128);
  ASSERT_EQ(out.height, 96);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x)
      ASSERT_EQ(std::memcmp(pixel(out, x, y), source.at(x / 2, y / 2), 3), 0) << x << "," << y;
}

TEST(ViewLayout, FourTimesLargerThanTheWindowShowsTheTopLeftOnly) {
  Pattern source(200, 150);
  const PicturePlacement p = place_picture(5, 200, 150, 480, 320, false);
  EXPECT_EQ(p.dest, (Rect{0, 0, 480, 288}));
  EXPECT_EQ(p.shown_width, 120);
  EXPECT_EQ(p.shown_height, 72);
  const gui::OwnedImage out = zoomed_picture(source.view(), 5, p);
  ASSERT_EQ(out.width, 480);
  EXPECT_EQ(std::memcmp(pixel(out, 479, 287), source.at(119, 71), 3), 0);
  EXPECT_EQ(std::memcmp(pixel(out, 4, 4), source.at(1, 1), 3), 0);
}

TEST(ViewLayout, WaveformLevels) {
  // −32768 has the same level as +32767.
  const std::vector<int16_t> extremes{-32768, 0, 32767, 0};
  const auto two = waveform_levels(extremes, 2);
  EXPECT_EQ(two, (std::vector<uint8_t>{31, 31}));
  const std::vector<int16_t> steps{1023, -1024, 1024, -1025, 2048};
  EXPECT_EQ(waveform_levels(steps, 5), (std::vector<uint8_t>{0, 0, 1, 1, 2}));
  // 100 samples over 2048 columns: every column covers a sample.
  std::vector<int16_t> hundred(100);
  for (int i = 0; i < 100; ++i) hundred[static_cast<std::size_t>(i)] = static_cast<int16_t>(i * 300);
  const auto wide = waveform_levels(hundred, 2048);
  ASSERT_EQ(wide.size(), 2048u);
  EXPECT_EQ(wide.front(), 0);
  EXPECT_EQ(wide.back(), 99 * 300 / 1024);
  for (std::size_t i = 1; i < wide.size(); ++i) ASSERT_GE(wide[i], wide[i - 1]);
  // No audio: every column empty.
  EXPECT_EQ(waveform_levels({}, 3), (std::vector<uint8_t>{0, 0, 0}));
}

TEST(ViewLayout, WindowFitExactEnlargeAndMinimum) {
  WindowFit fit;
  fit.zoom = 2;
  fit.image_width = 320;
  fit.image_height = 240;
  fit.waveform = false;
  fit.client = {0, 0, 600, 400};
  fit.frame = {10, 20, 610, 440};  // 20 rows of menu bar
  // Exact: the client becomes 320 × 272; the outer size would be 320 × 292, at least 480 × 320.
  EXPECT_EQ(fitted_frame(fit, true), (Rect{10, 20, 490, 340}));
  // Enlarge-only: the picture fits already.
  EXPECT_EQ(fitted_frame(fit, false), std::nullopt);
  fit.zoom = 4;  // 960 × 720 + 32
  EXPECT_EQ(fitted_frame(fit, false), (Rect{10, 20, 10 + 600 + 360, 20 + 420 + 352}));
  // Never beyond the work area: the picture then shows its top-left part.
  fit.limit = {0, 0, 800, 600};
  EXPECT_EQ(fitted_frame(fit, false), (Rect{10, 20, 810, 620}));
  fit.limit = {};
  fit.zoom = 6;
  EXPECT_EQ(fitted_frame(fit, true), std::nullopt);
  fit.zoom = 2;
  fit.maximized = true;
  EXPECT_EQ(fitted_frame(fit, true), std::nullopt);
}

TEST(ViewLayout, ZoomSteps) {
  EXPECT_EQ(zoom_in(5), std::nullopt);
  EXPECT_EQ(zoom_in(4), 5);
  EXPECT_EQ(zoom_out(0), std::nullopt);
  EXPECT_EQ(zoom_out(6), std::nullopt);
  EXPECT_EQ(zoom_in(6), std::nullopt);
  EXPECT_EQ(zoom_out(1), 0);
}

}  // namespace
}  // namespace zenfir
