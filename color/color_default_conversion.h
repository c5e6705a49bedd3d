#pragma once

// The host's own conversions between the working image and external pixels: the defaults that
// run when no entry accepts a frame, and the built-in entries "BT.601", "BT.709" and "自動".

#include <cstdint>

#include "color/color_convert.h"
#include "color/color_selection.h"
#include "sdk/zenfir_color.h"

namespace zenfir {

struct ColorModeOptions {
  bool yuy2_mode = false;
  ColorContext context;
};

// "YUY2" and "YC48" use `form`; anything else is a 24-bit RGB bitmap. False (nothing written)
// for a frame without pixels or with a size that is not positive.
bool default_to_working(const ColorFrame& frame, YuvForm form, const ColorModeOptions& options);
bool default_from_working(const ColorFrame& frame, YuvForm form, const ColorModeOptions& options);

enum class BuiltinColor { bt601, bt709, automatic };

// The table of a built-in entry (flag COLOR_FLAG_BUILTIN). Its functions accept only "YUY2" and
// "YC48" (the latter only in YC48 mode) and read the mode from color_options().
COLOR_PLUGIN_TABLE builtin_color_table(BuiltinColor which);

// The YUV form "自動" uses for an image of `height` rows.
YuvForm automatic_form(int height);

}  // namespace zenfir
