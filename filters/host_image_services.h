#pragma once

// The image routines of the filters' host service table: resizing a rectangle into an
// image (slot 55, the resize engine of the clip-and-resize filters), copying or blending a
// rectangle into an image (slot 56) and drawing text (slot 57). Every rectangle is cut to
// both images and the largest picture first, so nothing is read or written outside the
// frame buffers whatever a plug-in passes.

#include "sdk/zenfir_filter.h"

namespace zenfir {

// The rectangles of one blend after clipping (what slot 56 works on); empty when nothing
// is left. Exposed for tests.
struct BlendRect {
  int x = 0, y = 0;    // target position
  int sx = 0, sy = 0;  // source position
  int width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
};
// even: YUY2 mode, positions and sizes made even.
BlendRect clip_blend(int x, int y, int sx, int sy, int width, int height, int max_width, int max_height, bool even);

// The source rectangle and the target size of one resize after clipping (slot 55).
struct ResizeRect {
  int x = 0, y = 0, width = 0, height = 0;  // source rectangle
  int target_width = 0, target_height = 0;
  bool empty() const { return width <= 0 || height <= 0 || target_width <= 0 || target_height <= 0; }
};
ResizeRect clip_resize(int target_width, int target_height, int x, int y, int width, int height, int max_width,
                       int max_height, bool even);

// Puts slots 55, 56 and 57 into `table` (normally host_services_for_update()).
void install_image_host_services(HOST_SERVICES& table);

}  // namespace zenfir
