/*
 * Counts a display image into bar heights and paints them as three graphs in the filter's window.
 * The State behind the filter record's extra_data joins the two entry points: the frame procedure
 * asks the host for an image in the current mode's format, stores its heights and draws them,
 * while the window procedure redraws the stored heights on paint and drops them when the file
 * closes. The mode is read from the settings at FM_INIT_DONE, changed by menu commands and written
 * back at FM_EXIT.
 */
#include "filters/histogram_filter.h"

#include <cstddef>
#include <span>

namespace zenfir::histogram {

namespace {

State* state_of(FILTER* fp) { return fp ? static_cast<State*>(fp->extra_data) : nullptr; }

const HOST_WINDOW_CALLS* calls_of(const FILTER* fp) {
  if (!fp || !fp->services || !fp->services->host_window_calls) return nullptr;
  return fp->services->host_window_calls();
}

// False unless the host call succeeds and sets the open flag; a null edit never reaches the host.
bool edit_is_open(const FILTER* fp, ZF_EDIT edit) {
  if (!fp || !fp->services || !fp->services->host_system_info || !edit) return false;
  HOST_SYSTEM_INFO info{};
  return fp->services->host_system_info(edit, &info) && (info.info_flags & SYSTEM_INFO_EDIT_OPEN);
}

// Puts the three graphs into the window's client area and has them shown.
void draw_window(const FILTER* fp, ZF_HWND window, const std::optional<Tables>& heights, Mode mode) {
  const HOST_WINDOW_CALLS* calls = calls_of(fp);
  if (!calls || !window) return;
  const std::array<Graph, 3> graphs = draw(heights, mode);
  // Graph rows are 256 × 3 bytes, already a multiple of 4, top line first.
  for (int g = 0; g < 3; ++g)
    calls->window_paint_image(window, 0, graph_top(g), kGraphWidth, -kGraphHeight, graphs[g].data());
  calls->window_redraw(window, ZF_FALSE);
}

// Any stored number other than ycbcr's falls back to rgb, so an unknown setting cannot yield an
// invalid Mode.
Mode mode_of_setting(int32_t value) { return value == static_cast<int>(Mode::ycbcr) ? Mode::ycbcr : Mode::rgb; }

}  // namespace

Tables heights_of_display_image(const void* pixels, Mode mode, int width, int height) {
  if (!pixels || width < 1 || height < 1) return Tables{};
  const auto* bytes = static_cast<const std::uint8_t*>(pixels);
  const auto w = static_cast<std::size_t>(width);
  const auto lines = static_cast<std::size_t>(height);
  if (mode == Mode::rgb) {
    // Rows are padded to 4 bytes: w = 5 gives (15 + 3) & ~3 = 16. The last row counts without
    // padding, so the span ends at its final pixel.
    const std::size_t stride = (3 * w + 3) & ~std::size_t{3};
    return scale(count_rgb(std::span(bytes, stride * (lines - 1) + 3 * w), width, height), mode, width, height);
  }
  // The last pair of an odd-width row reaches one pixel beyond 2 × width bytes.
  const std::size_t last_row = 4 * ((w + 1) / 2);
  // For w = 5, rows start 10 bytes apart but the last one spans 12, three whole pairs.
  return scale(count_yuy2(std::span(bytes, 2 * w * (lines - 1) + last_row), width, height), mode, width, height);
}

ZF_BOOL ZF_API histogram_proc(FILTER* fp, FILTER_FRAME_INFO* fi) {
  State* state = state_of(fp);
  // A non-null state proves fp non-null, so that test must precede fp->flags. A hidden window
  // skips the counting and keeps the earlier heights.
  if (!state || !fi || !(fp->flags & FF_WINDOW_SHOWN)) return ZF_TRUE;
  const uint32_t format = state->mode == Mode::rgb ? ZF_FORMAT_RGB24 : ZF_FORMAT_YUY2;
  const void* image =
      fp->services && fp->services->host_display_image ? fp->services->host_display_image(fi->edit, format) : nullptr;
  // A null image stores empty tables here, not nullopt.
  state->heights = heights_of_display_image(image, state->mode, fi->width, fi->height);
  draw_window(fp, fp->window, state->heights, state->mode);
  return ZF_TRUE;
}

ZF_BOOL ZF_API histogram_window_proc(ZF_HWND window, uint32_t message, ZF_WPARAM wparam, ZF_LPARAM, ZF_EDIT edit,
                                     FILTER* fp) {
  State* state = state_of(fp);
  const HOST_WINDOW_CALLS* calls = calls_of(fp);
  // Non-null calls also prove fp and fp->services, which the cases below use unchecked.
  if (!state || !calls) return ZF_FALSE;
  switch (message) {
    case FM_INIT_DONE:
      calls->window_attach_menu(window, kMenuName);
      calls->window_set_client_size(window, kClientWidth, kClientHeight);
      state->mode = mode_of_setting(fp->services->host_ini_get_int(fp, kModeKey, 0));
      calls->menu_check_radio(window, kItemRgb, kItemYcbcr, kItemRgb + static_cast<int>(state->mode));
      draw_window(fp, window, std::nullopt, state->mode);
      return ZF_FALSE;
    case ZF_WM_PAINT:
      draw_window(fp, window, edit_is_open(fp, edit) ? state->heights : std::nullopt, state->mode);
      return ZF_FALSE;
    case ZF_WM_COMMAND: {
      const int id = static_cast<int>(wparam & 0xFFFF);
      if (id != kItemRgb && id != kItemYcbcr) return ZF_FALSE;
      state->mode = id == kItemRgb ? Mode::rgb : Mode::ycbcr;
      calls->menu_check_radio(window, kItemRgb, kItemYcbcr, id);
      return ZF_TRUE;
    }
    case FM_FILE_CLOSED:
      state->heights.reset();
      draw_window(fp, window, std::nullopt, state->mode);
      return ZF_FALSE;
    case FM_EXIT:
      fp->services->host_ini_set_int(fp, kModeKey, static_cast<int32_t>(state->mode));
      return ZF_FALSE;
    case FM_WINDOW_TOGGLED:
      return fp->flags & FF_WINDOW_SHOWN ? ZF_TRUE : ZF_FALSE;
    default:
      return ZF_FALSE;
  }
}

}  // namespace zenfir::histogram
