/*
 * Owns the memory of a test image, as 16-bit YC48 components or YUY2 bytes, and gives access to it
 * by line and element. The constructor sizes the buffer and fills all of it with junk; a test then
 * sets the image lines and reads them back through pixels, element or line_values. Line pointers
 * are worked out from origin() and the shape, so they hold only while bytes_ keeps its storage.
 */
#pragma once

// Frame buffers with the program's geometry for the deinterlace tests: margins of 4 lines
// and a few pixels, the margins filled with a value no mode should ever copy.

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "filters/deinterlace_frame.h"

namespace zenfir::test {

inline constexpr std::int16_t kMarginJunk = 30001;

class Frame {
 public:
  Frame(int width, int height, int pixel_size = 6) {
    shape_.width = width;
    shape_.height = height;
    shape_.pixel_size = pixel_size;
    shape_.stride = static_cast<std::ptrdiff_t>(width + 8) * pixel_size;
    // The 16 extra bytes make room for the 8 that origin() adds beyond the margins. At width 16
    // and 6 bytes per pixel the stride is 24 * 6 = 144, and the origin lies at 4 * 144 + 4 * 6 + 8
    // = 608.
    bytes_.resize(static_cast<std::size_t>(shape_.stride) * (height + 8) + 16);
    fill_junk();
  }
  Frame(const Frame& other) : shape_(other.shape_), bytes_(other.bytes_) {}
  Frame& operator=(const Frame& other) {
    shape_ = other.shape_;
    bytes_ = other.bytes_;
    return *this;
  }

  const deinterlace::FrameShape& shape() const { return shape_; }
  void* origin() { return bytes_.data() + 4 * shape_.stride + 4 * shape_.pixel_size + 8; }
  const void* origin() const { return bytes_.data() + 4 * shape_.stride + 4 * shape_.pixel_size + 8; }

  std::int16_t* yc(int y) { return reinterpret_cast<std::int16_t*>(deinterlace::line(origin(), shape_, y)); }
  const std::int16_t* yc(int y) const { return reinterpret_cast<const std::int16_t*>(deinterlace::line(origin(), shape_, y)); }
  std::uint8_t* bytes(int y) { return reinterpret_cast<std::uint8_t*>(deinterlace::line(origin(), shape_, y)); }
  const std::uint8_t* bytes(int y) const { return reinterpret_cast<const std::uint8_t*>(deinterlace::line(origin(), shape_, y)); }

  // Every element of line y (YC48 components or YUY2 bytes) = v.
  void set_line(int y, int v) {
    for (int i = 0; i < shape_.elements(); ++i) {
      if (shape_.yuy2())
        bytes(y)[i] = static_cast<std::uint8_t>(v);
      else
        yc(y)[i] = static_cast<std::int16_t>(v);
    }
  }
  template <class Values>
  void set_lines(const Values& values) {
    int y = 0;
    for (int v : values) set_line(y++, v);
  }
  int element(int y, int i) const { return shape_.yuy2() ? bytes(y)[i] : yc(y)[i]; }

  // The image lines only, for comparisons.
  std::vector<std::uint8_t> pixels() const {
    std::vector<std::uint8_t> out;
    for (int y = 0; y < shape_.height; ++y) {
      const auto* r = bytes(y);
      out.insert(out.end(), r, r + shape_.line_bytes_used());
    }
    return out;
  }

  void randomize(std::mt19937& rng, int lo, int hi) {
    std::uniform_int_distribution<int> d(lo, hi);
    for (int y = 0; y < shape_.height; ++y)
      for (int i = 0; i < shape_.elements(); ++i) {
        // Both bounds are included. YUY2 keeps only the low 8 bits, so 300 is stored as 44 and -1
        // as 255.
        if (shape_.yuy2())
          bytes(y)[i] = static_cast<std::uint8_t>(d(rng) & 0xFF);
        else
          yc(y)[i] = static_cast<std::int16_t>(d(rng));
      }
  }

  // Overwrites the image lines as well as the margins, so it has to come before any picture data.
  void fill_junk() {
    if (shape_.yuy2()) {
      std::memset(bytes_.data(), 0xEE, bytes_.size());
      return;
    }
    auto* p = reinterpret_cast<std::int16_t*>(bytes_.data());
    for (std::size_t i = 0; i < bytes_.size() / 2; ++i) p[i] = kMarginJunk;
  }

 private:
  deinterlace::FrameShape shape_;
  std::vector<std::uint8_t> bytes_;
};

// Each line's value, when every element of the line has the same one; -99999 otherwise.
inline std::vector<int> line_values(const Frame& f) {
  std::vector<int> out;
  for (int y = 0; y < f.shape().height; ++y) {
    const int v = f.element(y, 0);
    bool same = true;
    for (int i = 1; i < f.shape().elements(); ++i) same = same && f.element(y, i) == v;
    // -99999 is outside the range of both element types, so it can't be mistaken for a real value.
    out.push_back(same ? v : -99999);
  }
  return out;
}

}  // namespace zenfir::test
