#pragma once

// The five small pictures of the main window, 24 × 24: the two step buttons, the selection
// start and end (buttons and indicators) and the mark of a frame the rate reduction drops.
// Drawn here, as 32-bit pixels, so that the program needs no image files.

#include <cstdint>
#include <vector>

#include "platform/gui/image.h"

namespace zenfir {

enum class ViewIcon { back, forward, in, out, del };

inline constexpr int kViewIconSize = 24;

struct IconImage {
  std::vector<uint32_t> pixels;  // 0xAARRGGBB, first row first
  gui::ImageView view() const {
    return {reinterpret_cast<const std::byte*>(pixels.data()), kViewIconSize, kViewIconSize, kViewIconSize * 4,
            gui::PixelLayout::argb32};
  }
};

IconImage view_icon(ViewIcon icon);

}  // namespace zenfir
