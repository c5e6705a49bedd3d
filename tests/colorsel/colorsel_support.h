#pragma once

// Helpers of the colour-selection tests: the test plug-in folder, a captured fault report,
// working images with the frame-buffer geometry, and reference conversions.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "color/color_convert.h"
#include "color/color_plugins.h"
#include "filter/chain.h"
#include "platform/guard.h"
#include "platform/library.h"
#include "support/fault_reports.h"

namespace zenfir::test {

inline std::filesystem::path color_test_plugins() { return ZENFIR_COLOR_TEST_PLUGINS; }

inline constexpr std::uint32_t kTestFormat = ZF_FOURCC('T', 'E', 'S', 'T');


// A working image with the frame-buffer geometry.
struct WorkImage {
  ChainGeometry geometry;
  std::vector<std::uint8_t> block;
  explicit WorkImage(ChainGeometry g, std::uint8_t fill = 0) : geometry(g), block(g.buffer_bytes(), fill) {}
  void* origin() { return block.data() + geometry.origin_offset(); }
  const void* origin() const { return block.data() + geometry.origin_offset(); }
  std::ptrdiff_t line() const { return geometry.line_bytes(); }
  YC48_PIXEL& at(int x, int y) {
    return reinterpret_cast<YC48_PIXEL*>(static_cast<std::uint8_t*>(origin()) + line() * y)[x];
  }
  Yc48Image yc48(int w, int h) { return Yc48Image{static_cast<YC48_PIXEL*>(origin()), line(), w, h}; }
};

inline bool same_pixels(const WorkImage& a, const WorkImage& b, int w, int h, int pixel_size = 6) {
  for (int y = 0; y < h; ++y) {
    const auto* ra = static_cast<const std::uint8_t*>(a.origin()) + a.line() * y;
    const auto* rb = static_cast<const std::uint8_t*>(b.origin()) + b.line() * y;
    if (std::memcmp(ra, rb, static_cast<std::size_t>(w) * static_cast<std::size_t>(pixel_size)) != 0) return false;
  }
  return true;
}

// A YUY2 picture whose bytes vary over the whole level range.
inline std::vector<std::uint8_t> yuy2_pattern(int w, int h, int seed = 0) {
  std::vector<std::uint8_t> bytes(yuy2_row_bytes(w) * static_cast<std::size_t>(h));
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(16 + (i * 7 + seed * 13) % 220);
  return bytes;
}

inline std::vector<std::uint8_t> rgb_pattern(int w, int h, int seed = 0) {
  std::vector<std::uint8_t> bytes(rgb_row_bytes(w, 24) * static_cast<std::size_t>(h));
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 5 + seed * 31);
  return bytes;
}

// Reads the counters of a loaded test plug-in (the same library object the host loaded).
struct TestPlugin {
  Library library;
  explicit TestPlugin(const std::string& file) { library.open(color_test_plugins() / file); }
  int call(const char* name) {
    auto* f = library.function<std::int32_t()>(name);
    return f ? f() : -1;
  }
  const COLOR_PROC_INFO* last_info() {
    auto* f = library.function<const COLOR_PROC_INFO*()>("test_last_info");
    return f ? f() : nullptr;
  }
};

inline ColorStartupOptions test_plugin_options(bool yuy2_mode = false) {
  ColorStartupOptions options;
  options.yuy2_mode = yuy2_mode;
  options.folders = {color_test_plugins()};
  return options;
}

}  // namespace zenfir::test
