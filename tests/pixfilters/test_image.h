#pragma once

// Two frame buffers with the program's geometry (lines of the maximum width + 8 pixels, four
// lines and four pixels of margin before the origin) and the FILTER_FRAME_INFO over them.

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "sdk/zenfir_filter.h"

namespace zenfir::test {

class TestImage {
 public:
  TestImage(int width, int height, int pixel_size = 6, int max_width = 0, int max_height = 0)
      : max_width_(max_width ? max_width : width), max_height_(max_height ? max_height : height) {
    info_.width = width;
    info_.height = height;
    info_.pixel_size = pixel_size;
    info_.buffer_width = max_width_ + 8;
    info_.buffer_height = max_height_;
    info_.line_bytes = info_.buffer_width * pixel_size;
    const std::size_t bytes = static_cast<std::size_t>(info_.line_bytes) * (max_height_ + 8) + 64;
    a_.assign(bytes, 0x5A);
    b_.assign(bytes, 0x5A);
    info_.image = reinterpret_cast<YC48_PIXEL*>(a_.data() + ZF_IMAGE_ORIGIN_OFFSET(info_.line_bytes, pixel_size));
    info_.work_image = reinterpret_cast<YC48_PIXEL*>(b_.data() + ZF_IMAGE_ORIGIN_OFFSET(info_.line_bytes, pixel_size));
  }
  TestImage(const TestImage&) = delete;
  TestImage& operator=(const TestImage&) = delete;

  FILTER_FRAME_INFO& info() { return info_; }
  bool yuy2() const { return info_.pixel_size == 2; }
  // Elements of a line: YC48 components, or YUY2 bytes of the line's pixel pairs.
  int line_elements() const { return yuy2() ? 4 * ((info_.width + 1) / 2) : 3 * info_.width; }

  std::uint8_t* line(int y) { return reinterpret_cast<std::uint8_t*>(info_.image) + static_cast<std::ptrdiff_t>(info_.line_bytes) * y; }
  std::int16_t* yc(int y) { return reinterpret_cast<std::int16_t*>(line(y)); }
  int element(int y, int i) { return yuy2() ? line(y)[i] : yc(y)[i]; }
  void set_element(int y, int i, int v) {
    if (yuy2())
      line(y)[i] = static_cast<std::uint8_t>(v);
    else
      yc(y)[i] = static_cast<std::int16_t>(v);
  }
  // YC48 pixel (x, y) component c.
  std::int16_t& at(int x, int y, int c) { return yc(y)[3 * x + c]; }

  void fill(int y_value, int cb, int cr) {
    for (int y = 0; y < info_.height; ++y)
      for (int x = 0; x < info_.width; ++x) {
        if (yuy2()) {
          // Whole pairs: with an odd width the last pair's second half too.
          if (x % 2) continue;
          const std::uint8_t pair[4] = {static_cast<std::uint8_t>(y_value), static_cast<std::uint8_t>(cb),
                                        static_cast<std::uint8_t>(y_value), static_cast<std::uint8_t>(cr)};
          std::memcpy(line(y) + 2 * x, pair, 4);
        } else {
          at(x, y, 0) = static_cast<std::int16_t>(y_value);
          at(x, y, 1) = static_cast<std::int16_t>(cb);
          at(x, y, 2) = static_cast<std::int16_t>(cr);
        }
      }
  }
  void randomize(std::mt19937& rng, int lo, int hi) {
    std::uniform_int_distribution<int> d(lo, hi);
    for (int y = 0; y < info_.height; ++y)
      for (int i = 0; i < line_elements(); ++i) set_element(y, i, d(rng));
  }
  // The picture's lines as bytes (what a comparison needs).
  std::vector<std::uint8_t> pixels() {
    std::vector<std::uint8_t> out;
    const int bytes = yuy2() ? line_elements() : 6 * info_.width;
    for (int y = 0; y < info_.height; ++y) out.insert(out.end(), line(y), line(y) + bytes);
    return out;
  }

 private:
  int max_width_, max_height_;
  FILTER_FRAME_INFO info_{};
  std::vector<std::uint8_t> a_, b_;
};

// A filter record with these tracks and checks as the host fills it.
struct TestFilter {
  FILTER table{};
  std::vector<std::int32_t> tracks, checks;
  TestFilter(std::vector<std::int32_t> t, std::vector<std::int32_t> c = {}) : tracks(std::move(t)), checks(std::move(c)) {
    table.track_count = static_cast<std::int32_t>(tracks.size());
    table.track_values = tracks.data();
    table.check_count = static_cast<std::int32_t>(checks.size());
    table.check_values = checks.data();
  }
};

}  // namespace zenfir::test
