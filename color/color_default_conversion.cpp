/*
 * Picks the conversion for one frame from its format and the working mode, and wraps the same
 * choice as callbacks for the built-in entries. A callback fetches the current options, refuses
 * formats it does not handle, repacks the COLOR_PROC_INFO as a ColorFrame, settles the YUV form
 * and passes everything to default_to_working or default_from_working. Those two check the frame
 * and then branch on mode first and format second.
 */
#include "color/color_default_conversion.h"

#include <cstddef>

#include "color/color_plugins.h"
#include "sdk/zenfir_types.h"

namespace zenfir {

namespace {

constexpr std::uint32_t kYuy2 = ZF_FORMAT_YUY2;
constexpr std::uint32_t kYc48 = ZF_FORMAT_YC48;

// Row distances must be positive here, although the image structs hold a signed one. The
// conversions below rely on this check having passed.
bool usable(const ColorFrame& f) { return f.image && f.pixels && f.width > 0 && f.height > 0 && f.line_bytes > 0; }

Yc48Image yc48_of(const ColorFrame& f) {
  return Yc48Image{static_cast<YC48_PIXEL*>(f.image), f.line_bytes, f.width, f.height};
}
Yuy2Image yuy2_of(const ColorFrame& f) {
  return Yuy2Image{static_cast<std::uint8_t*>(f.image), f.line_bytes, f.width, f.height};
}
// Overload for the mode options, used by the two row loops below, which call kernels directly on
// the calling thread instead of going through the pool.
const ColorKernels& kernels_of(const ColorModeOptions& o) {
  return o.context.kernels ? *o.context.kernels : current_color_kernels();
}

// In YUY2 mode a YC48 file still has to become YUY2: row by row through the BT.601 kernels
// (the only form of that mode), which read a file row exactly as a YC48 row.
void yc48_file_to_yuy2_rows(const ColorFrame& f, const ColorModeOptions& o) {
  const ColorKernels& k = kernels_of(o);
  const auto* file = static_cast<const std::uint8_t*>(f.pixels);
  auto* out = static_cast<std::uint8_t*>(f.image);
  // File rows are padded to 4 bytes, so the step differs from the pixel bytes at odd widths: 5
  // pixels are 30 bytes in a 32-byte row.
  const std::size_t row = yc48_file_row_bytes(f.width);
  for (int y = 0; y < f.height; ++y)
    k.yc48_to_yuy2_bt601(reinterpret_cast<const std::int16_t*>(file + row * static_cast<std::size_t>(y)),
                         out + f.line_bytes * y, f.width, false);
}
void yuy2_to_yc48_file_rows(const ColorFrame& f, const ColorModeOptions& o) {
  const ColorKernels& k = kernels_of(o);
  const auto* in = static_cast<const std::uint8_t*>(f.image);
  auto* file = static_cast<std::uint8_t*>(f.pixels);
  const std::size_t row = yc48_file_row_bytes(f.width);
  for (int y = 0; y < f.height; ++y) {
    std::uint8_t* out = file + row * static_cast<std::size_t>(y);
    k.yuy2_to_yc48_bt601(in + f.line_bytes * y, reinterpret_cast<std::int16_t*>(out), f.width);
    // Clears what the kernel leaves alone: bytes 30 and 31 at width 5, none at width 4, where 24
    // is already a multiple of 4.
    for (std::size_t pad = static_cast<std::size_t>(f.width) * 6; pad < row; ++pad) out[pad] = 0;
  }
}

// Built anew for every callback, so the entries hold no mode of their own.
ColorModeOptions mode_options() {
  const ColorStartupOptions& o = color_options();
  return ColorModeOptions{o.yuy2_mode, ColorContext{o.kernels, o.pool, o.yuy2_limit}};
}

ColorFrame frame_of(const COLOR_PROC_INFO& info) {
  ColorFrame f;
  f.image = info.yc_image;
  f.line_bytes = info.line_size;
  f.pixels = info.pixels;
  f.width = info.w;
  f.height = info.h;
  f.format = info.format;
  return f;
}

// The built-in entries convert only what the colour form changes.
bool accepts(const COLOR_PROC_INFO* info, bool yuy2_mode) {
  // Comes first because the callbacks dereference info only after this function has returned true.
  if (!info) return false;
  if (info->format == kYuy2) return true;
  return info->format == kYc48 && !yuy2_mode;
}

template <BuiltinColor which>
YuvForm form_for(const COLOR_PROC_INFO& info) {
  // Decided at compile time; only the automatic entry looks at the image height.
  if constexpr (which == BuiltinColor::bt601) return YuvForm::bt601;
  else if constexpr (which == BuiltinColor::bt709) return YuvForm::bt709;
  else return automatic_form(info.h);
}

template <BuiltinColor which>
ZF_BOOL ZF_API builtin_to(COLOR_PROC_INFO* info) {
  const ColorModeOptions o = mode_options();
  if (!accepts(info, o.yuy2_mode)) return ZF_FALSE;
  // An unusable frame makes the conversion return false, which reaches the caller as ZF_FALSE.
  return default_to_working(frame_of(*info), form_for<which>(*info), o) ? ZF_TRUE : ZF_FALSE;
}

template <BuiltinColor which>
ZF_BOOL ZF_API builtin_from(COLOR_PROC_INFO* info) {
  const ColorModeOptions o = mode_options();
  if (!accepts(info, o.yuy2_mode)) return ZF_FALSE;
  return default_from_working(frame_of(*info), form_for<which>(*info), o) ? ZF_TRUE : ZF_FALSE;
}

}  // namespace

// The threshold itself already counts as BT.709.
YuvForm automatic_form(int height) { return height >= kColorAutoHdRows ? YuvForm::bt709 : YuvForm::bt601; }

bool default_to_working(const ColorFrame& f, YuvForm form, const ColorModeOptions& o) {
  if (!usable(f)) return false;
  const auto* pixels = static_cast<const std::uint8_t*>(f.pixels);
  if (o.yuy2_mode) {
    // The form is not consulted in YUY2 mode: YUY2 input is copied as it is, and YC48 always goes
    // through the BT.601 kernel.
    if (f.format == kYuy2) yuy2_file_to_yuy2_image(pixels, yuy2_of(f), o.context);
    else if (f.format == kYc48) yc48_file_to_yuy2_rows(f, o);
    else return rgb_to_yuy2_image(RgbBitmap{pixels, f.width, f.height, 24, {}}, yuy2_of(f), o.context);
    return true;
  }
  // Only YUY2 and YC48 depend on the form. The RGB case passes an empty palette, which 24-bit
  // pixels never look up.
  if (f.format == kYuy2) yuy2_to_yc48(pixels, yc48_of(f), form, o.context);
  else if (f.format == kYc48) yc48_file_to_yc48(pixels, yc48_of(f), form, o.context);
  else return rgb_to_yc48(RgbBitmap{pixels, f.width, f.height, 24, {}}, yc48_of(f), o.context);
  return true;
}

bool default_from_working(const ColorFrame& f, YuvForm form, const ColorModeOptions& o) {
  if (!usable(f)) return false;
  auto* pixels = static_cast<std::uint8_t*>(f.pixels);
  if (o.yuy2_mode) {
    if (f.format == kYuy2) yuy2_image_to_yuy2_file(yuy2_of(f), pixels, o.context);
    else if (f.format == kYc48) yuy2_to_yc48_file_rows(f, o);
    else yuy2_image_to_rgb24(yuy2_of(f), pixels, o.context);
    return true;
  }
  // Of the conversions called here, this is the one that applies the context's yuy2_limit.
  if (f.format == kYuy2) yc48_to_yuy2(yc48_of(f), pixels, form, o.context);
  else if (f.format == kYc48) yc48_to_yc48_file(yc48_of(f), pixels, form, o.context);
  else yc48_to_rgb24(yc48_of(f), pixels, o.context);
  return true;
}

COLOR_PLUGIN_TABLE builtin_color_table(BuiltinColor which) {
  // Value-initialised, so members not assigned below are zero or null.
  COLOR_PLUGIN_TABLE t{};
  t.flag = COLOR_FLAG_BUILTIN;
  // The callbacks receive nothing but the frame info, so each entry gets its own template instance
  // to tell it which colour it stands for.
  switch (which) {
    case BuiltinColor::bt601:
      t.name = kColorNameBt601.data();
      t.func_to_yc48 = builtin_to<BuiltinColor::bt601>;
      t.func_from_yc48 = builtin_from<BuiltinColor::bt601>;
      break;
    case BuiltinColor::bt709:
      t.name = kColorNameBt709.data();
      t.func_to_yc48 = builtin_to<BuiltinColor::bt709>;
      t.func_from_yc48 = builtin_from<BuiltinColor::bt709>;
      break;
    case BuiltinColor::automatic:
      t.name = kColorNameAuto.data();
      t.func_to_yc48 = builtin_to<BuiltinColor::automatic>;
      t.func_from_yc48 = builtin_from<BuiltinColor::automatic>;
      break;
  }
  // Has to follow the switch, which sets the name; both members then share one pointer.
  t.information = t.name;
  return t;
}

}  // namespace zenfir
