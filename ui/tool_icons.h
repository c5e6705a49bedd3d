#pragma once

// The pictures of the tool window's icon buttons, 16 × 16, drawn here as 32-bit pixels so
// that the program needs no image files: the zoom factors, the per-frame deinterlace modes
// as field lines, the mark and the decimate-first cross.

#include <cstdint>
#include <vector>

#include "platform/gui/image.h"
#include "ui/tool_window_layout.h"

namespace zenfir::tool {

inline constexpr int kToolIconSize = 16;

struct ToolIconImage {
  std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, first row first
  gui::ImageView view() const {
    return {reinterpret_cast<const std::byte*>(pixels.data()), kToolIconSize, kToolIconSize, kToolIconSize * 4,
            gui::PixelLayout::argb32};
  }
};

ToolIconImage tool_icon(ToolIcon icon);

}  // namespace zenfir::tool
