/*
 * Works out the sizes of the session's large buffers and allocates them together. The two size
 * functions chain checked_mul and checked_add, so an overflow comes out as nullopt instead of a
 * small wrapped size, and allocate asks for memory only once all sizes are known.
 */
#include "edit/shared_buffers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

namespace zenfir {
namespace {

std::optional<std::size_t> checked_mul(std::size_t a, std::size_t b) {
  // Dividing the maximum tests the product without forming it; a of 0 is let through first, as it
  // would divide by zero.
  if (a != 0 && b > std::numeric_limits<std::size_t>::max() / a) return std::nullopt;
  return a * b;
}

std::optional<std::size_t> checked_add(std::size_t a, std::size_t b) {
  if (b > std::numeric_limits<std::size_t>::max() - a) return std::nullopt;
  return a + b;
}

}  // namespace

std::optional<std::size_t> compressed_buffer_size(int max_width, int max_height) {
  // Refused before the casts, since a negative int would become a huge size_t.
  if (max_width < 1 || max_height < 1) return std::nullopt;
  auto area = checked_mul(static_cast<std::size_t>(max_width), static_cast<std::size_t>(max_height));
  if (!area) return std::nullopt;
  auto bytes = checked_mul(*area, kYc48PixelSize);
  if (!bytes) return std::nullopt;
  // 1280 × 720 × 6 = 5529600 is above the minimum and gives 5529616; 640 × 480 × 6 = 1843200 is
  // below it and gives 2097168.
  return checked_add(std::max(*bytes, kMinCompressedBufferSize), kBufferTailBytes);
}

std::optional<std::size_t> frame_buffer_size(int max_width, int max_height, std::size_t pixel_size) {
  if (max_width < 1 || max_height < 1 || pixel_size == 0) return std::nullopt;
  auto width = checked_add(static_cast<std::size_t>(max_width), kImageMarginPixels);
  auto height = checked_add(static_cast<std::size_t>(max_height), kImageMarginPixels);
  if (!width || !height) return std::nullopt;
  auto area = checked_mul(*width, *height);
  if (!area) return std::nullopt;
  auto bytes = checked_mul(*area, pixel_size);
  if (!bytes) return std::nullopt;
  // For 1280 × 720 with 6-byte pixels: 1288 × 728 × 6 + 16 = 5626000.
  return checked_add(*bytes, kBufferTailBytes);
}

std::optional<SharedBuffers> SharedBuffers::allocate(const SessionGeometry& geometry) {
  const std::size_t pixel_size = geometry.yuy2_mode ? kYuy2PixelSize : kYc48PixelSize;
  const auto compressed_size = compressed_buffer_size(geometry.max_width, geometry.max_height);
  const auto frame_size = frame_buffer_size(geometry.max_width, geometry.max_height, pixel_size);
  // The work image keeps 6-byte pixels even in yuy2_mode, where the frame buffers shrink to 2.
  const auto work_size = frame_buffer_size(geometry.max_width, geometry.max_height, kYc48PixelSize);
  if (!compressed_size || !frame_size || !work_size) return std::nullopt;

  auto compressed = AlignedBuffer::allocate(*compressed_size);
  auto frame0 = AlignedBuffer::allocate(*frame_size);
  auto frame1 = AlignedBuffer::allocate(*frame_size);
  auto work = AlignedBuffer::allocate(*work_size);
  // Blocks that did succeed are released by their own objects on this return.
  if (!compressed || !frame0 || !frame1 || !work) return std::nullopt;

  SharedBuffers buffers;
  buffers.compressed = std::move(*compressed);
  buffers.frame[0] = std::move(*frame0);
  buffers.frame[1] = std::move(*frame1);
  buffers.yc48_work = std::move(*work);
  buffers.frame_pixel_size = pixel_size;
  return buffers;
}

}  // namespace zenfir
