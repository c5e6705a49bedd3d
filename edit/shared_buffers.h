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

#include "platform/aligned_buffer.h"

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
inline constexpr std::size_t kMinCompressedBufferSize = 2097152;

// max(width × height × 6, 2 MiB) + 16.
std::optional<std::size_t> compressed_buffer_size(int max_width, int max_height);
// (width + 8) × (height + 8) × pixel size + 16.
std::optional<std::size_t> frame_buffer_size(int max_width, int max_height, std::size_t pixel_size);

struct SharedBuffers {
  AlignedBuffer compressed;
  AlignedBuffer frame[2];
  AlignedBuffer yc48_work;
  std::size_t frame_pixel_size = kYc48PixelSize;

  // Everything or nothing: nullopt when a size overflows or memory runs out.
  static std::optional<SharedBuffers> allocate(const SessionGeometry& geometry);
};

}  // namespace zenfir
