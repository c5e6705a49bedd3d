/*
 * Stateless integer arithmetic: place_picture decides where the picture is drawn and how much of
 * it shows, and zoomed_picture then builds a bitmap of that placement's size. fitted_frame works
 * the other way, from the zoomed picture to the window that holds it. Both directions use
 * zoom_scale and the same bar and waveform heights, so a change to either must keep them in step.
 */
#include "ui/view_layout.h"

#include <algorithm>
#include <cstring>

namespace zenfir {

int zoom_scale(int zoom, int length) {
  if (zoom == 0) return length / 4;
  if (zoom == 1) return length / 2;
  return length * (zoom - 1);
}

// When enlarging, this counts the whole image pixels that fit: 100 at zoom 4 gives 33, which
// zoom_scale turns back into 99, not 100.
int zoom_unscale(int zoom, int length) {
  if (zoom == 0) return length * 4;
  if (zoom == 1) return length * 2;
  return length / (zoom - 1);
}

int picture_area_height(int client_height, bool waveform) {
  return std::max(client_height - kFrameBarHeight - (waveform ? kWaveformHeight : 0), 0);
}

PicturePlacement place_picture(int zoom, int image_width, int image_height, int client_width, int client_height,
                               bool waveform) {
  PicturePlacement p;
  if (image_width < 1 || image_height < 1 || client_width < 1) return p;
  const int available = picture_area_height(client_height, waveform);
  if (zoom >= kZoomFit) {
    p.smooth = true;
    p.shown_width = image_width;
    p.shown_height = image_height;
    // Compares the aspect ratios without division, in 64 bits so that the products can't overflow.
    // For 720×480 in 1000×600 it is 480000 against 432000, so the height limits: the width becomes
    // 900, with 50 free on each side.
    if (static_cast<int64_t>(image_height) * client_width <= static_cast<int64_t>(image_width) * available) {
      const int h = static_cast<int>(static_cast<int64_t>(image_height) * client_width / image_width);
      const int top = (available - h) / 2;
      p.dest = {0, top, client_width, top + h};
    } else {
      const int w = static_cast<int>(static_cast<int64_t>(image_width) * available / image_height);
      const int left = (client_width - w) / 2;
      p.dest = {left, 0, left + w, available};
    }
    return p;
  }
  int w = zoom_scale(zoom, image_width);
  int h = zoom_scale(zoom, image_height);
  p.shown_width = image_width;
  p.shown_height = image_height;
  int left = (client_width - w) / 2;
  int top = (available - h) / 2;
  if (left < 0) {
    left = 0;
    // Cropped to whole image pixels, then scaled again so that dest and shown_width agree. A
    // 720-wide image at zoom 4 in a client width of 1000 shows 333 pixels, drawn 999 wide.
    p.shown_width = std::min(image_width, zoom_unscale(zoom, client_width));
    w = zoom_scale(zoom, p.shown_width);
  }
  if (top < 0) {
    top = 0;
    p.shown_height = std::min(image_height, zoom_unscale(zoom, available));
    h = zoom_scale(zoom, p.shown_height);
  }
  p.dest = {left, top, left + w, top + h};
  return p;
}

gui::OwnedImage zoomed_picture(const gui::ImageView& image, int zoom, const PicturePlacement& placement) {
  gui::OwnedImage out;
  if (!image.valid() || image.layout != gui::PixelLayout::bgr24_bottom_up || zoom >= kZoomFit) return out;
  out.width = placement.dest.width();
  out.height = placement.dest.height();
  if (out.width < 1 || out.height < 1) return gui::OwnedImage{};
  const int out_stride = gui::bgr24_stride(out.width);
  // The loops below stop at the image's edge and skip the row padding; what they leave stays zero.
  out.pixels.assign(static_cast<std::size_t>(out_stride) * out.height, std::byte{0});
  const int in_stride = image.row_bytes();
  // Rows counted from the top as displayed; bottom-up storage on both sides.
  auto in_row = [&](int y) { return image.pixels + static_cast<std::ptrdiff_t>(image.height - 1 - y) * in_stride; };
  auto out_row = [&](int y) { return out.pixels.data() + static_cast<std::ptrdiff_t>(out.height - 1 - y) * out_stride; };
  if (zoom <= 1) {
    const int step = zoom == 0 ? 4 : 2;
    for (int y = 0; y < out.height; ++y) {
      const int sy = y * step;
      if (sy >= image.height) break;
      const std::byte* src = in_row(sy);
      std::byte* dst = out_row(y);
      for (int x = 0; x < out.width && x * step < image.width; ++x)
        std::memcpy(dst + x * 3, src + static_cast<std::ptrdiff_t>(x) * step * 3, 3);
    }
    return out;
  }
  const int factor = zoom - 1;
  for (int y = 0; y < out.height; ++y) {
    const int sy = y / factor;
    if (sy >= image.height) break;
    std::byte* dst = out_row(y);
    // Only the first row of each group is read from the image. The others copy the finished row
    // above, so y has to run upwards: with factor 3, row 4 copies row 3.
    if (factor > 1 && y % factor != 0) {
      std::memcpy(dst, out_row(y - 1), static_cast<std::size_t>(out.width) * 3);
      continue;
    }
    const std::byte* src = in_row(sy);
    for (int x = 0; x < out.width; ++x) {
      const int sx = x / factor;
      if (sx >= image.width) break;
      std::memcpy(dst + x * 3, src + sx * 3, 3);
    }
  }
  return out;
}

std::vector<uint8_t> waveform_levels(std::span<const int16_t> samples, int columns) {
  std::vector<uint8_t> levels(static_cast<std::size_t>(std::max(columns, 0)), 0);
  const int64_t n = static_cast<int64_t>(samples.size());
  if (n == 0 || columns < 1) return levels;
  for (int i = 0; i < columns; ++i) {
    // Neighbouring columns share a boundary, so no sample is lost: 10 samples over 4 columns split
    // into 0–1, 2–4, 5–6 and 7–9. With fewer samples than columns, an empty range is widened to
    // one sample.
    int64_t first = static_cast<int64_t>(i) * n / columns;
    int64_t end = static_cast<int64_t>(i + 1) * n / columns;
    if (first >= n) first = n - 1;
    if (end <= first) end = first + 1;
    int peak = 0;
    for (int64_t k = first; k < end; ++k) {
      const int s = samples[static_cast<std::size_t>(k)];
      // Maps −32768 to 32767, which gives level 31.
      peak = std::max(peak, s < 0 ? -s - 1 : s);
    }
    levels[static_cast<std::size_t>(i)] = static_cast<uint8_t>(std::min(peak / 1024, 31));
  }
  return levels;
}

std::optional<gui::Rect> fitted_frame(const WindowFit& fit, bool exact) {
  if (fit.maximized || fit.zoom >= kZoomFit || fit.image_width < 1 || fit.image_height < 1) return std::nullopt;
  const int need_w = zoom_scale(fit.zoom, fit.image_width);
  const int need_h = zoom_scale(fit.zoom, fit.image_height) + kFrameBarHeight + (fit.waveform ? kWaveformHeight : 0);
  // The client area's shortfall is added to the outer frame, so the border sizes needn't be known:
  // a client 800 wide in a frame of 816 that needs 1000 gives a frame of 1016.
  int dw = need_w - fit.client.width();
  int dh = need_h - fit.client.height();
  if (!exact) {
    dw = std::max(dw, 0);
    dh = std::max(dh, 0);
  }
  if (dw == 0 && dh == 0) return std::nullopt;
  gui::Rect frame = fit.frame;
  frame.right = frame.left + std::max(fit.frame.width() + dw, kMinimumWindowWidth);
  frame.bottom = frame.top + std::max(fit.frame.height() + dh, kMinimumWindowHeight);
  // Applied after the minimum size, but a work area smaller than the minimum doesn't shrink the
  // window below it.
  if (fit.limit.width() > 0 && fit.limit.height() > 0) {
    frame.right = frame.left + std::min(frame.width(), std::max(fit.limit.width(), kMinimumWindowWidth));
    frame.bottom = frame.top + std::min(frame.height(), std::max(fit.limit.height(), kMinimumWindowHeight));
  }
  if (frame == fit.frame) return std::nullopt;
  return frame;
}

// Both steps stay within the fixed zooms 0 to 5; neither enters nor leaves kZoomFit.
std::optional<int> zoom_in(int zoom) {
  if (zoom >= 0 && zoom <= 4) return zoom + 1;
  return std::nullopt;
}

std::optional<int> zoom_out(int zoom) {
  if (zoom >= 1 && zoom <= 5) return zoom - 1;
  return std::nullopt;
}

}  // namespace zenfir
