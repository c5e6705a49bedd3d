#pragma once

// "ヒストグラム": the display filter that counts the finished picture's values after each
// preview render and shows them as three bar graphs in its window, which it changes and
// draws only through the host's window calls.

#include <optional>

#include "filters/histogram_image.h"
#include "sdk/zenfir_filter.h"

namespace zenfir::histogram {

// The items of its menu "HIST" (popup "表示"): the display mode is item - kItemRgb. The
// numbers are those the filter's window procedure receives in ZF_WM_COMMAND.
inline constexpr int kItemRgb = 100;
inline constexpr int kItemYcbcr = 101;

inline constexpr const char* kMenuName = "HIST";
inline constexpr const char* kModeKey = "mode";
inline constexpr int kClientWidth = kGraphWidth;
inline constexpr int kClientHeight = 242;
// Top line of graph g (0..2) in the client area.
constexpr int graph_top(int g) { return g * (kGraphHeight + 1); }

// What the filter keeps between calls; its record's extra_data points here.
struct State {
  Mode mode = Mode::rgb;
  std::optional<Tables> heights;  // bar heights of the last counted frame
};

ZF_BOOL ZF_API histogram_proc(FILTER* fp, FILTER_FRAME_INFO* fi);
ZF_BOOL ZF_API histogram_window_proc(ZF_HWND window, uint32_t message, ZF_WPARAM wparam, ZF_LPARAM lparam,
                                     ZF_EDIT edit, FILTER* fp);

// The bar heights of a display image of width x height in that mode's format (24-bit
// B, G, R rows padded to 4 bytes, or YUY2 rows of 2 x width bytes).
Tables heights_of_display_image(const void* pixels, Mode mode, int width, int height);

}  // namespace zenfir::histogram
