/*
 * Turns the selected menu items into conversions between external pixels and the working image. A
 * conversion checks the frame's geometry, looks up the entry, fills the shared COLOR_PROC_INFO and
 * runs the entry's function. When there is no entry, or it declines or faults, the default BT.601
 * conversion runs if the external buffer is large enough. A changed input selection empties the
 * source cache, while the output selection needs no such step.
 */
#include "color/color_selection.h"

#include "color/color_default_conversion.h"
#include "color/color_plugins.h"
#include "color/source_frame_cache.h"
#include "filter/chain.h"
#include "filter/filter_table.h"
#include "filter/multi_thread_func.h"
#include "platform/guard.h"

namespace zenfir {

namespace {

// The input selection the source frames were last converted with.
int g_applied_input = 0;

// The update handler identifies the filter, not its name, so the two colour filters must keep
// separate handlers.
int selected_of(FILTER_UPDATE_FUNC handler) {
  for (const FilterRecord* r : filter_table().filters())
    if (r->table.func_update == handler) return FilterTable::selected_item(*r);
  return 0;
}

ColorModeOptions mode_options() {
  const ColorStartupOptions& o = color_options();
  return ColorModeOptions{o.yuy2_mode, ColorContext{o.kernels, o.pool, o.yuy2_limit}};
}

bool geometry_usable(const ColorFrame& f) {
  return f.image && f.pixels && f.width > 0 && f.height > 0 && f.line_bytes > 0;
}

// Whether the host's own conversions may touch the external buffer.
bool fits_default(const ColorFrame& f) {
  return f.pixel_bytes == 0 || color_default_external_bytes(f.format, f.width, f.height) <= f.pixel_bytes;
}

// The record is program-wide and rewritten for every run, so two conversions must not overlap.
COLOR_PROC_INFO& fill_info(const ColorFrame& f) {
  const ColorStartupOptions& o = color_options();
  COLOR_PROC_INFO& info = color_proc_info();
  std::uint32_t flag = 0;
  if (f.format == 0) flag |= COLOR_PROC_RGB;
  if (o.sse) flag |= COLOR_PROC_SSE;
  if (o.sse2) flag |= COLOR_PROC_SSE2;
  info.flag = flag;
  info.yc_image = f.image;
  info.pixels = f.pixels;
  info.format = f.format;
  info.w = f.width;
  info.h = f.height;
  info.line_size = static_cast<int32_t>(f.line_bytes);
  // Bytes per working pixel: three 16-bit values in YC48, or two bytes in YUY2 mode.
  info.pixel_size = o.yuy2_mode ? 2 : 6;
  info.run_on_threads = host_exec_multi_thread_func;
  return info;
}

using ConvertFunc = ZF_BOOL(ZF_API*)(COLOR_PROC_INFO*);

// The entry's function on the frame: true when it converted. A plug-in that faults is
// abandoned (after the report) and the default conversion takes over.
bool run_entry(const ColorEntry& entry, ConvertFunc func, const char* label, const ColorFrame& frame) {
  if (!func) return false;
  // The size check is for the host's own conversions; plug-ins are called without it.
  if (entry.builtin() && !fits_default(frame)) return false;
  COLOR_PROC_INFO& info = fill_info(frame);
  if (entry.builtin()) return func(&info) != 0;
  const std::string name = entry.name.empty() ? entry.path.filename().string() : entry.name;
  const auto result = guarded_value<ZF_BOOL>(label, name, [&] { return func(&info); });
  // An empty result is a faulted call and zero a refusal; the caller falls back in both cases.
  return result && *result != 0;
}

}  // namespace

ColorSelection current_color_selection() {
  return ColorSelection{selected_of(color_input_update), selected_of(color_output_update)};
}

std::optional<int> color_entry_for_item(int item) {
  // With three entries, items 1 to 3 give 0 to 2, while items 0 and 4 give nothing.
  const int entry = item - 1;
  if (entry < 0 || entry >= static_cast<int>(color_entries().size())) return std::nullopt;
  return entry;
}

ZF_BOOL ZF_API color_input_update(FILTER* fp, int32_t status) {
  const FilterRecord* record = filter_table().record_of(fp);
  if (!record) return ZF_FALSE;
  const int selected = FilterTable::selected_item(*record);
  if (selected == g_applied_input) return ZF_TRUE;
  // Stored, and the cache emptied, before the refresh: the render it asks for must convert the
  // sources anew, and a nested update with the same selection returns early.
  g_applied_input = selected;
  source_cache_clear();
  // A configuration load (status 0) happens inside a render, which shows the frame anyway;
  // asking for another render from there would nest.
  if ((status & UPDATE_CHECK) != 0) {
    if (auto& refresh = filter_chain().hooks().refresh_view) refresh();
  }
  return ZF_TRUE;
}

ZF_BOOL ZF_API color_output_update(FILTER*, int32_t) {
  // The output selection is read at every conversion.
  return ZF_TRUE;
}

std::size_t color_default_external_bytes(std::uint32_t format, int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  const auto rows = static_cast<std::size_t>(height);
  if (format == ZF_FORMAT_YUY2) return yuy2_row_bytes(width) * rows;
  if (format == ZF_FORMAT_YC48) return yc48_file_row_bytes(width) * rows;
  // Every other format code counts as 24-bit RGB.
  return rgb_row_bytes(width, 24) * rows;
}

ColorPath color_to_yc48(const ColorFrame& frame, int item) {
  if (!geometry_usable(frame)) return ColorPath::refused;
  if (const auto e = color_entry_for_item(item)) {
    const ColorEntry& entry = color_entries()[static_cast<std::size_t>(*e)];
    if (run_entry(entry, entry.table.func_to_yc48, kColorLabelToYc48, frame)) return ColorPath::entry;
  }
  // Checked here as well, since a plug-in that declined was never measured. A built-in stopped by
  // its size ends here as refused.
  if (!fits_default(frame)) return ColorPath::refused;
  return default_to_working(frame, YuvForm::bt601, mode_options()) ? ColorPath::fallback : ColorPath::refused;
}

ColorPath color_to_yc48(const ColorFrame& frame) { return color_to_yc48(frame, current_color_selection().input); }

ColorPath color_from_yc48(const ColorFrame& frame, int item) {
  if (!geometry_usable(frame)) return ColorPath::refused;
  if (const auto e = color_entry_for_item(item)) {
    const ColorEntry& entry = color_entries()[static_cast<std::size_t>(*e)];
    if (run_entry(entry, entry.table.func_from_yc48, kColorLabelFromYc48, frame)) return ColorPath::entry;
  }
  if (!fits_default(frame)) return ColorPath::refused;
  return default_from_working(frame, YuvForm::bt601, mode_options()) ? ColorPath::fallback : ColorPath::refused;
}

ColorPath color_from_yc48(const ColorFrame& frame) { return color_from_yc48(frame, current_color_selection().output); }

}  // namespace zenfir
