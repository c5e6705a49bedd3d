#pragma once

// The playback window's button pictures ("ICON_PLAY", "ICON_PAUSE", "ICON_STOP", 24 × 24,
// and "ICON_VOL", 18 × 18), drawn here as 32-bit pixels so that no image file is needed.

#include <cstdint>
#include <vector>

#include "platform/gui/image.h"

namespace zenfir {

enum class PlaybackIcon { play, pause, stop, volume };

struct PlaybackIconImage {
  int size = 0;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB, first row first
  gui::ImageView view() const {
    return {reinterpret_cast<const std::byte*>(pixels.data()), size, size, size * 4, gui::PixelLayout::argb32};
  }
};

PlaybackIconImage playback_icon(PlaybackIcon icon);

}  // namespace zenfir
