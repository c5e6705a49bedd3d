#pragma once

// Whole-frame deinterlacing operations on frame-buffer images (origin pointers, a line
// stride, at least two spare lines above and below). Lines are numbered from 0 at the top;
// "even" lines are 0, 2, 4, .... The operations that rebuild lines run their rows on the
// worker pool when the frame is tall enough; results never depend on the thread count.
//
// Some operations write the spare lines of their source images (edge replication), as the
// modes have always done with the source-frame cache's images.

#include <cstddef>
#include <cstdint>

#include "filters/deinterlace_kernels.h"

namespace zenfir {
class WorkerPool;
}

namespace zenfir::deinterlace {

// Pixel format and size shared by every image of one call.
struct FrameShape {
  int width = 0;
  int height = 0;
  int pixel_size = 6;           // 6 = YC48, 2 = YUY2
  std::ptrdiff_t stride = 0;    // bytes from one line to the next
  bool yuy2() const { return pixel_size == 2; }
  // Elements of a line (int16_t components in YC48, bytes in YUY2).
  int elements() const { return width * (yuy2() ? 2 : 3); }
  std::size_t line_bytes_used() const { return static_cast<std::size_t>(width) * static_cast<std::size_t>(pixel_size); }
};

// Line y of an image (y may be -2 .. height + 1).
inline std::byte* line(void* origin, const FrameShape& shape, int y) {
  return static_cast<std::byte*>(origin) + static_cast<std::ptrdiff_t>(y) * shape.stride;
}
inline const std::byte* line(const void* origin, const FrameShape& shape, int y) {
  return static_cast<const std::byte*>(origin) + static_cast<std::ptrdiff_t>(y) * shape.stride;
}

// Where the work is done.
struct Engine {
  const DeinterlaceKernels* kernels = nullptr;
  WorkerPool* pool = nullptr;  // null: on the calling thread
};

// out = source, line by line (rows split over the engine's pool when it has one).
void copy_frame(void* out, const void* source, const FrameShape& shape, const Engine& engine = {});
// Even lines from `even`, odd lines from `odd`.
void weave(void* out, const void* even, const void* odd, const FrameShape& shape);

// Mode "奇数" (keep_even_lines) and "偶数" (keep the odd lines). Without interpolation the
// dropped lines repeat their kept neighbour; with it they are rebuilt from the lines around
// them, averaged or adaptively.
void single_field(void* out, const void* source, const FrameShape& shape, bool keep_even_lines, bool interpolate,
                  bool adaptive, const Engine& engine);

// Mode "二重化": every line averaged with the average of its two neighbours; `work` is
// scratch of the same geometry.
void double_fields(void* out, void* work, const void* source, const FrameShape& shape, const Engine& engine);

// Mode "自動": the lines of the field that is not kept (the second field in time) are
// rebuilt from the current frame G and the previous frame P.
void automatic(void* out, void* current, void* previous, const FrameShape& shape, bool top_field_first,
               const Engine& engine);

// The striped-part blend of the automatic 24 fps mode, from G and the frame O whose field
// goes with it.
void stripe_blend(void* out, void* current, void* other, const FrameShape& shape, bool top_field_first,
                  const Engine& engine);

// Settings of the automatic 24 fps mode's measurement.
struct MeasureSettings {
  int threshold = 64;  // "しきい値" 0..256
  int margin = 16;     // "範囲" 0..256
  bool top_field_first = true;
};

// Counts of one frame, capped once after the sum.
struct FieldCounts {
  std::uint16_t a = 0;  // combs as it is
  std::uint16_t b = 0;  // would comb paired with the previous frame
  std::uint32_t s = 0;  // moving pixels
  friend bool operator==(const FieldCounts&, const FieldCounts&) = default;
};
inline constexpr std::uint32_t kCountCap = 65535;

// The thresholds of the measurement for one pixel format.
MeasureThresholds measure_thresholds(int threshold, bool yuy2);

// The unsaturated sums of the measurement of G against P.
RowCounts measure_sums(const void* current, const void* previous, const FrameShape& shape,
                       const MeasureSettings& settings, const Engine& engine);
// The same, capped.
FieldCounts measure(const void* current, const void* previous, const FrameShape& shape,
                    const MeasureSettings& settings, const Engine& engine);

}  // namespace zenfir::deinterlace
