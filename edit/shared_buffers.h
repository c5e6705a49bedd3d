#pragma once

// The large buffers allocated once next to the edit session from the maximum image
// size: the compressed-data buffer (a stored frame before decoding, each converted
// frame and each step's audio during output, the RGB image handed to plug-ins), the
// two frame buffers of the filter chain and the YC48 work image of the resizer.
// Sizes are computed in size_t with overflow checks; blocks are zero-filled and
// aligned for the widest SIMD loads we use.

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <utility>
#include <optional>
#include <span>

#include "platform/page_memory.h"

namespace zenfir {

// Geometry the buffers and columns are sized from (the normalised system settings).
struct SessionGeometry {
  int max_width = 1280;
  int max_height = 720;
  int max_frames = 320000;
  bool yuy2_mode = false;  // frame buffers hold 2-byte pixels instead of 6-byte YC48
};

inline constexpr std::size_t kYc48PixelSize = 6;
inline constexpr std::size_t kYuy2PixelSize = 2;
inline constexpr std::size_t kImageMarginPixels = 8;  // added to width and height
inline constexpr std::size_t kBufferTailBytes = 16;
inline constexpr std::size_t kMinCompressedBufferSize = 2097152;
inline constexpr std::size_t kBufferAlignment = 64;

// max(width × height × 6, 2 MiB) + 16.
std::optional<std::size_t> compressed_buffer_size(int max_width, int max_height);
// (width + 8) × (height + 8) × pixel size + 16.
std::optional<std::size_t> frame_buffer_size(int max_width, int max_height, std::size_t pixel_size);

// A zero-filled, aligned block of bytes that owns its memory.
class AlignedBuffer {
 public:
  AlignedBuffer() = default;
  AlignedBuffer(AlignedBuffer&& other) noexcept
      : block_(std::move(other.block_)), pages_(std::move(other.pages_)), data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)) {}
  AlignedBuffer& operator=(AlignedBuffer&& other) noexcept {
    block_ = std::move(other.block_);
    pages_ = std::move(other.pages_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }
  static std::optional<AlignedBuffer> allocate(std::size_t bytes);

  std::byte* data() { return data_; }
  const std::byte* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::span<std::byte> bytes() { return {data_, size_}; }
  std::span<const std::byte> bytes() const { return {data_, size_}; }
  explicit operator bool() const { return data_ != nullptr; }

 private:
  struct Free {
    void operator()(std::byte* p) const noexcept { std::free(p); }
  };
  // The block as calloc gave it (small buffers) or the mapping of a frame-sized one;
  // data_ is its first aligned byte.
  std::unique_ptr<std::byte, Free> block_;
  PageBlock pages_;
  std::byte* data_ = nullptr;
  std::size_t size_ = 0;
};

struct SharedBuffers {
  AlignedBuffer compressed;
  AlignedBuffer frame[2];
  AlignedBuffer yc48_work;
  std::size_t frame_pixel_size = kYc48PixelSize;

  // Everything or nothing: nullopt when a size overflows or memory runs out.
  static std::optional<SharedBuffers> allocate(const SessionGeometry& geometry);
};

}  // namespace zenfir
