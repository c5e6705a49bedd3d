#pragma once

// The shared resize engine: scales a rectangle of a YC48 frame buffer to any size by 2:1
// doublings, one fractional step and 2:1 halvings, all horizontal steps before all vertical
// ones. All steps run in one pass that reads the source rectangle and writes the result to
// the second buffer; intermediate rows never go through either buffer. Callers take the
// result from the returned pointer.
//
// Both buffers must have the frame-buffer geometry: a margin of at least one pixel and one line
// around the largest image (the filters edge-extend into the margin). The engine itself reads
// and writes only the rectangle's and the result's pixels.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "color/color_kernels.h"
#include "filters/resize_kernels.h"
#include "sdk/zenfir_types.h"

namespace zenfir {

class WorkerPool;

// One step of a resize plan.
struct ResizeStep {
  enum class Kind { edge_extend, double_h, fraction_h, halve_h, double_v, fraction_v, halve_v, copy };
  Kind kind;
  int from = 0;  // size before the step along its direction
  int to = 0;    // size after it
};

// The steps the engine takes for w0 x h0 -> W x H, edge extensions included (the copy step
// only when nothing else ran and the rectangle is not at (0, 0)).
std::vector<ResizeStep> plan_resize(int w0, int h0, int W, int H, bool at_origin);

struct ResizeContext {
  const ColorKernels* kernels = nullptr;  // selects the variant level; null: current_color_kernels()
  WorkerPool* pool = nullptr;             // null: worker_pool()
};

struct ResizeRequest {
  YC48_PIXEL* src = nullptr;   // origin of the source buffer
  YC48_PIXEL* work = nullptr;  // origin of the second buffer
  std::ptrdiff_t line_bytes = 0;
  int W = 0, H = 0;                    // target size
  int x0 = 0, y0 = 0, w0 = 0, h0 = 0;  // source rectangle in src
};

// Scales the rectangle and returns the buffer holding the W x H result at (0, 0): work when any
// step runs; src when the rectangle is already the size (moved to the origin if it was not
// there). Either buffer may be overwritten. Returns null (and changes nothing) when a size is
// not positive.
YC48_PIXEL* resize_yc48(const ResizeRequest& request, const ResizeContext& context = {});

// YUY2 filter mode: the same steps and weights applied to YUY2 frame buffers (2 bytes per
// pixel); luma and colour samples are filtered as separate planes of the pair, results
// clamped to 0..255. W must be even.
std::uint8_t* resize_yuy2(std::uint8_t* src, std::uint8_t* work, std::ptrdiff_t line_bytes, int W, int H, int x0, int y0,
                          int w0, int h0, const ResizeContext& context = {});

// The phase and weights of a fractional step, shared by every variant.
struct FractionTap {
  int x;        // first source sample
  int16_t w0;   // weight of sample x (16384 = 1.0)
  int16_t w1;   // weight of sample x + 1
  int16_t w2;   // weight of sample x + 2 (0 for an enlargement)
};
std::vector<FractionTap> fraction_taps(int from, int to);

// The same weights as the horizontal kernels take them: two output pixels to a record.
std::vector<resize_detail::TapPair> tap_pairs(int from, int to);

}  // namespace zenfir
