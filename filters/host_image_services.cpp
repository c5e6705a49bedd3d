/*
 * Provides host routines that resize or blend rectangles in the images of the current filter
 * chain, whose geometry supplies the pixel size, line length and largest picture. Both clip the
 * request first, then treat a pixel size of 2 as YUY2 and anything else as YC48. Resizing brings
 * the source into the target image, runs the engine with a temporary second buffer and copies the
 * result back if it ended up elsewhere; blending writes rows directly on the worker pool.
 */
#include "filters/host_image_services.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "filter/chain.h"
#include "filter/worker_pool.h"
#include "filters/blend_kernels.h"
#include "filters/host_text_service.h"
#include "filters/resize_engine.h"
#include "platform/aligned_buffer.h"

namespace zenfir {

namespace {

constexpr int kInvisible = 4096;

// Two YUY2 pixels share one U and one V, so a rectangle must start and end on a pair. Clearing the
// low bit rounds down for negative values too: 5 becomes 4 and -3 becomes -4.
int even(int v, bool make_even) { return make_even ? v & ~1 : v; }

std::byte* pixel_at(void* image, const ChainGeometry& g, int x, int y) {
  return static_cast<std::byte*>(image) + static_cast<std::ptrdiff_t>(y) * g.line_bytes() +
         static_cast<std::ptrdiff_t>(x) * g.pixel_size;
}

// A second frame buffer for the resize engine, with the frame-buffer margins.
struct WorkImage {
  AlignedBuffer block;
  // Points at pixel (0, 0) inside the block, past the margins, and is valid only as long as the
  // block lives.
  void* origin = nullptr;
};
std::optional<WorkImage> work_image(const ChainGeometry& g) {
  auto block = AlignedBuffer::allocate(g.buffer_bytes());
  if (!block) return std::nullopt;
  WorkImage w{std::move(*block), nullptr};
  w.origin = w.block.data() + g.origin_offset();
  return w;
}

void copy_rows(void* to, const void* from, const ChainGeometry& g, int x, int y, int width, int height) {
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(g.pixel_size);
  for (int row = 0; row < height; ++row)
    std::memmove(pixel_at(to, g, x, y + row), pixel_at(const_cast<void*>(from), g, x, y + row), bytes);
}

ZF_BOOL ZF_API image_resize(YC48_PIXEL* image, int32_t width, int32_t height, YC48_PIXEL* source, int32_t x,
                            int32_t y, int32_t source_width, int32_t source_height) {
  if (!image) return ZF_FALSE;
  const ChainGeometry& g = filter_chain().geometry();
  const bool yuy2 = g.pixel_size == 2;
  const ResizeRect r = clip_resize(width, height, x, y, source_width, source_height, g.max_width, g.max_height, yuy2);
  if (r.empty()) return ZF_FALSE;
  // The engine gets a single input image, so a separate source is first copied to the same
  // position in the target. Only the clipped rectangle is copied.
  if (source && source != image) copy_rows(image, source, g, r.x, r.y, r.width, r.height);
  auto work = work_image(g);
  if (!work) return ZF_FALSE;
  void* result = nullptr;
  if (yuy2) {
    result = resize_yuy2(reinterpret_cast<std::uint8_t*>(image), static_cast<std::uint8_t*>(work->origin),
                         g.line_bytes(), r.target_width, r.target_height, r.x, r.y, r.width, r.height);
  } else {
    ResizeRequest q;
    q.src = image;
    q.work = static_cast<YC48_PIXEL*>(work->origin);
    q.line_bytes = g.line_bytes();
    q.W = r.target_width;
    q.H = r.target_height;
    q.x0 = r.x;
    q.y0 = r.y;
    q.w0 = r.width;
    q.h0 = r.height;
    result = resize_yc48(q);
  }
  if (!result) return ZF_FALSE;
  // The returned pointer tells which buffer holds the result. It starts at the top left corner
  // there, whatever the position of the source rectangle.
  if (result != image) copy_rows(image, result, g, 0, 0, r.target_width, r.target_height);
  return ZF_TRUE;
}

ZF_BOOL ZF_API image_blend(YC48_PIXEL* image, int32_t x, int32_t y, YC48_PIXEL* source, int32_t sx, int32_t sy,
                           int32_t width, int32_t height, int32_t transparency) {
  if (!image) return ZF_FALSE;
  const ChainGeometry& g = filter_chain().geometry();
  const bool yuy2 = g.pixel_size == 2;
  const BlendRect r = clip_blend(x, y, sx, sy, width, height, g.max_width, g.max_height, yuy2);
  const int t = std::clamp(transparency, 0, kInvisible);
  // Nothing left to draw counts as success, unlike a missing image. Transparency 4096 would leave
  // every pixel as it is.
  if (r.empty() || t == kInvisible) return ZF_TRUE;
  const void* from = source ? static_cast<const void*>(source) : image;
  const std::size_t row_bytes = static_cast<std::size_t>(r.width) * static_cast<std::size_t>(g.pixel_size);
  // Within one image the rectangles may overlap: the source is taken before anything changes.
  std::vector<std::byte> held;
  std::ptrdiff_t from_line = g.line_bytes();
  const std::byte* from_origin = pixel_at(const_cast<void*>(from), g, r.sx, r.sy);
  // Rows are handled by several workers at once, so no copying order could protect overlapping
  // rows. The held copy is packed without gaps, which is why the line distance changes to the
  // row's own byte count.
  if (from == image) {
    held.resize(row_bytes * static_cast<std::size_t>(r.height));
    for (int row = 0; row < r.height; ++row)
      std::memcpy(held.data() + row_bytes * static_cast<std::size_t>(row), from_origin + row * from_line, row_bytes);
    from_origin = held.data();
    from_line = static_cast<std::ptrdiff_t>(row_bytes);
  }
  const BlendKernels& k = blend_kernels_for(current_color_kernels().level);
  // Samples per row, not pixels: two bytes per YUY2 pixel, three 16-bit values per YC48 pixel.
  const int lanes = r.width * (yuy2 ? 2 : 3);
  worker_pool().for_rows(r.height, [&](RowBand band) {
    for (int row = band.begin; row < band.end; ++row) {
      std::byte* to = pixel_at(image, g, r.x, r.y + row);
      const std::byte* over = from_origin + row * from_line;
      // Fully opaque needs no mixing, so the row is copied as it is.
      if (t == 0) {
        std::memcpy(to, over, row_bytes);
      } else if (yuy2) {
        auto* out = reinterpret_cast<std::uint8_t*>(to);
        k.blend_bytes(out, reinterpret_cast<const std::uint8_t*>(over), out, lanes, t);
      } else {
        auto* out = reinterpret_cast<std::int16_t*>(to);
        k.blend_int16(out, reinterpret_cast<const std::int16_t*>(over), out, lanes, t);
      }
    }
  });
  return ZF_TRUE;
}

}  // namespace

BlendRect clip_blend(int x, int y, int sx, int sy, int width, int height, int max_width, int max_height, bool yuy2) {
  // In 64 bits: positions near the int limits must not wrap into the image.
  int64_t tx = even(x, yuy2), ty = y, fx = even(sx, yuy2), fy = sy, w = even(width, yuy2), h = height;
  // A negative position on either side moves both rectangles' starts along.
  auto cut_low = [](int64_t& at, int64_t& other, int64_t& size) {
    if (at < 0) {
      other -= at;
      size += at;
      at = 0;
    }
  };
  // With x = -10, sx = 0 and width 100, the target start becomes 0, the source start 10 and the
  // width 90. A cut only ever raises the other start, so one pass per side leaves both
  // non-negative.
  cut_low(tx, fx, w);
  cut_low(fx, tx, w);
  cut_low(ty, fy, h);
  cut_low(fy, ty, h);
  w = std::min({w, max_width - tx, max_width - fx});
  h = std::min({h, max_height - ty, max_height - fy});
  // An odd picture width can make the remaining width odd again although both starts are even. A
  // start beyond the picture gives a negative size, which the next check turns into an empty
  // result.
  w = yuy2 ? w & ~int64_t{1} : w;
  if (w <= 0 || h <= 0) return {};
  return {static_cast<int>(tx), static_cast<int>(ty), static_cast<int>(fx), static_cast<int>(fy), static_cast<int>(w),
          static_cast<int>(h)};
}

ResizeRect clip_resize(int target_width, int target_height, int x, int y, int width, int height, int max_width,
                       int max_height, bool yuy2) {
  ResizeRect r{even(x, yuy2), y, even(width, yuy2), height, even(target_width, yuy2), target_height};
  // Unlike blending, a source start outside the picture is refused instead of being moved inside.
  if (r.empty() || r.x < 0 || r.y < 0 || r.x >= max_width || r.y >= max_height) return {};
  // A target beyond the largest picture is cut to it, the source shrinking in proportion.
  if (r.target_width > max_width) {
    // A source of 400 with a target of 4000 and a limit of 2000 becomes 200 to 2000, still ten
    // times. The product is formed in 64 bits because two large sizes would overflow an int.
    r.width = static_cast<int>(int64_t{r.width} * max_width / r.target_width);
    r.target_width = max_width;
  }
  if (r.target_height > max_height) {
    r.height = static_cast<int>(int64_t{r.height} * max_height / r.target_height);
    r.target_height = max_height;
  }
  // Cutting the source at the picture's edge leaves the target size alone, so what remains is
  // stretched over the whole target.
  r.width = even(std::min(r.width, max_width - r.x), yuy2);
  r.height = std::min(r.height, max_height - r.y);
  r.target_width = even(r.target_width, yuy2);
  // The proportional cut and the rounding to pairs can bring a size down to zero, so emptiness is
  // tested once more.
  if (r.empty()) return {};
  return r;
}

void install_image_host_services(HOST_SERVICES& table) {
  table.host_image_resize = image_resize;
  table.host_image_blend = image_blend;
  install_text_host_service(table);
}

}  // namespace zenfir
