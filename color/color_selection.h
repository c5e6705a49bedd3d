#pragma once

// Which colour entry converts frames into and out of the working format, and the two
// conversions themselves. The choice is the selected item of the two colour menu filters
// ("色変換の設定" for frames coming in, "__COLOR_OUT" for frames going out); item 0 (the
// heading) and items naming no entry mean the default conversions.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "sdk/zenfir_filter.h"

namespace zenfir {

struct ColorSelection {
  int input = 0;
  int output = 0;
  bool operator==(const ColorSelection&) const = default;
};

// The selected items of the two colour filters of the master filter list (0 for a filter that
// is not registered).
ColorSelection current_color_selection();

// The entry index an item names, or nothing for the heading and for items beyond the entries.
std::optional<int> color_entry_for_item(int item);

// The update handlers of the two colour filters. The input one, when its selection differs
// from the one last applied, empties the source-frame cache and shows the current frame again.
ZF_BOOL ZF_API color_input_update(FILTER* fp, int32_t status);
ZF_BOOL ZF_API color_output_update(FILTER* fp, int32_t status);

// One frame to convert.
struct ColorFrame {
  void* image = nullptr;          // pixel (0, 0) of the working image (YC48, or YUY2 in YUY2 mode)
  std::ptrdiff_t line_bytes = 0;  // distance between its rows
  void* pixels = nullptr;         // the external pixels (read coming in, written going out)
  // Bytes the external buffer holds; 0 = trusted to be large enough. A default conversion that
  // would read or write beyond it is not run.
  std::size_t pixel_bytes = 0;
  int width = 0;
  int height = 0;
  std::uint32_t format = 0;  // four-character code; 0 = 24-bit bottom-up RGB
};

// What converted the frame.
enum class ColorPath {
  entry,    // the selected entry accepted it
  fallback, // the default conversion
  refused,  // nothing ran: bad geometry, or the external buffer too small for the default
};

// External pixels -> working image, with the entry of `item` (or the default).
ColorPath color_to_yc48(const ColorFrame& frame, int item);
ColorPath color_to_yc48(const ColorFrame& frame);  // the current input selection
// Working image -> external pixels.
ColorPath color_from_yc48(const ColorFrame& frame, int item);
ColorPath color_from_yc48(const ColorFrame& frame);  // the current output selection

// Bytes the default conversion reads or writes in the external buffer (0 for an empty size).
std::size_t color_default_external_bytes(std::uint32_t format, int width, int height);

}  // namespace zenfir
