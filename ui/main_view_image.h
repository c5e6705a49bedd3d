/*
 * Copies the view's state between a typed struct and the raw bytes of the session image. The
 * struct is a stored format, so its field order, field sizes and the flag values must stay as they
 * are; the static_asserts check the size and some offsets at compile time. MainView builds a
 * record from scratch and passes it to write_main_view(), while read_main_view() is the way back.
 */
#pragma once

// MAIN_VIEW: the view state as the edit session stores it (84 bytes at offset 876).
// Window and control handles are written as 0 and ignored when a project is loaded.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "edit/session_image.h"

namespace zenfir {

inline constexpr uint32_t VIEW_EDIT_OPEN = 0x1;
inline constexpr uint32_t VIEW_AT_SELECT_START = 0x2;
inline constexpr uint32_t VIEW_AT_SELECT_END = 0x4;
inline constexpr uint32_t VIEW_WAVEFORM = 0x8;
inline constexpr uint32_t VIEW_PREVIEW_DURING_SAVE = 0x10;
inline constexpr uint32_t VIEW_SHOW_DECIMATION = 0x20;
inline constexpr uint32_t VIEW_FRAME_DROPPED = 0x40;
inline constexpr uint32_t VIEW_OVERLAY = 0x200;
inline constexpr uint32_t VIEW_ALWAYS_ON_TOP = 0x800;
inline constexpr uint32_t VIEW_SOURCE_KEYFRAMES = 0x1000;
inline constexpr uint32_t VIEW_RECOMPRESS_MARKS = 0x2000;
inline constexpr uint32_t VIEW_TIME = 0x4000;
inline constexpr uint32_t VIEW_FILTER_ONLY_DURING_SAVE = 0x8000;
inline constexpr uint32_t VIEW_DATARATE = 0x10000;

struct MainViewImage {
  uint32_t view_flags;
  int32_t window_x;
  int32_t window_y;
  int32_t view_width;
  int32_t view_height;
  int32_t zoom;
  uint32_t window;  // handle slots: 0
  uint32_t slider;
  uint32_t back_button;
  uint32_t forward_button;
  uint32_t in_button;
  uint32_t out_button;
  uint32_t display_format;
  int32_t image_rect[4];
  int32_t shown_size[2];
  uint32_t further[2];
};
static_assert(sizeof(MainViewImage) == kMainViewSize);
// Five 4-byte fields come before zoom; zoom and the six handle slots then bring display_format to
// 20 + 7 * 4 = 48.
static_assert(offsetof(MainViewImage, zoom) == 20);
static_assert(offsetof(MainViewImage, display_format) == 48);
static_assert(offsetof(MainViewImage, image_rect) == 52);
static_assert(offsetof(MainViewImage, shown_size) == 68);

inline MainViewImage read_main_view(const EditSessionImage& image) {
  MainViewImage view;
  std::memcpy(&view, image.view, sizeof view);
  return view;
}

// Takes the record by value, so zeroing the six slots leaves the caller's copy alone.
inline void write_main_view(EditSessionImage& image, MainViewImage view) {
  view.window = view.slider = view.back_button = view.forward_button = view.in_button = view.out_button = 0;
  std::memcpy(image.view, &view, sizeof view);
}

}  // namespace zenfir
