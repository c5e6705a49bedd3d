#pragma once

// "縁塗りつぶし": bands along the four edges, painted over the picture (positive widths) or
// around it (negative widths), black or in the colour of the adjoining edge.

#include <cstdint>

#include "sdk/zenfir_filter.h"

namespace zenfir::border {

struct BorderSettings {
  int top = 0, bottom = 0, left = 0, right = 0;
  bool centre = false;
  bool edge_colour = false;
};

// What the settings make of a W x H picture in buffers of at most MW x MH.
struct BorderPlan {
  int cut_left = 0, cut_top = 0, cut_right = 0, cut_bottom = 0;     // k
  int band_left = 0, band_top = 0, band_right = 0, band_bottom = 0;  // b
  int kept_width = 0, kept_height = 0;                                // KW, KH
  int width = 0, height = 0;                                          // the new size
  bool moves = false;  // the kept part is copied to the other buffer (and the buffers exchanged)
};
BorderPlan plan_border(const BorderSettings& s, int width, int height, int max_width, int max_height, bool yuy2);

ZF_BOOL ZF_API border_fill_proc(FILTER* fp, FILTER_FRAME_INFO* fi);
bool border_fill_keeps_frame(const FILTER& filter);

}  // namespace zenfir::border
