#pragma once

// The arithmetic of the main window's picture: zoom scale, placement in the client area,
// the picture at 25/50/200–400 % taken from the display image pixel by pixel, the
// waveform levels and the window size that fits the picture. No toolkit here.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/gui/image.h"
#include "platform/gui/messages.h"

namespace zenfir {

inline constexpr int kZoom25 = 0;
inline constexpr int kZoom100 = 2;
inline constexpr int kZoom400 = 5;
inline constexpr int kZoomFit = 6;

inline constexpr int kFrameBarHeight = 32;
inline constexpr int kWaveformHeight = 64;  // a background line and 63 rows
inline constexpr int kWaveformRows = 63;
inline constexpr int kWaveformMaxColumns = 2048;
inline constexpr int kMinimumWindowWidth = 480;
inline constexpr int kMinimumWindowHeight = 320;

// A length in image pixels as drawn at zoom z (0..5), and back; divisions truncate.
int zoom_scale(int zoom, int length);
int zoom_unscale(int zoom, int length);

// Where the picture goes: `dest` in client coordinates, `shown` the part of the image
// (from its top-left corner) that is drawn there.
struct PicturePlacement {
  gui::Rect dest;
  int shown_width = 0;
  int shown_height = 0;
  bool smooth = false;  // fit to window: a filtered stretch
};

// The client height left for the picture.
int picture_area_height(int client_height, bool waveform);
PicturePlacement place_picture(int zoom, int image_width, int image_height, int client_width, int client_height,
                               bool waveform);

// The picture for a placement at zoom 0..5 as a 24-bit bottom-up bitmap of dest's size:
// at 25 % and 50 % every 4th or 2nd pixel of every 4th or 2nd row, at 200–400 % every
// pixel repeated. `image` is the display image (24-bit bottom-up, the edit's size).
gui::OwnedImage zoomed_picture(const gui::ImageView& image, int zoom, const PicturePlacement& placement);

// Levels 0..31 of the waveform columns: the largest magnitude of each column's samples
// (−s − 1 for a negative s) ÷ 1024; columns of an empty strip are 0.
std::vector<uint8_t> waveform_levels(std::span<const int16_t> samples, int columns);

// The outer window size that fits the picture (automatic resizing); nullopt when
// nothing is to change. `exact`: grow or shrink to the picture; otherwise only grow.
struct WindowFit {
  int zoom = kZoom100;
  int image_width = 0;
  int image_height = 0;
  bool waveform = false;
  gui::Rect client;  // the client area now
  gui::Rect frame;   // the outer rectangle now
  bool maximized = false;
  // The screen's work area: the window system lets no window grow beyond it (empty: no limit).
  gui::Rect limit;
};
std::optional<gui::Rect> fitted_frame(const WindowFit& fit, bool exact);

// Zoom in / out steps: nullopt where the step does nothing.
std::optional<int> zoom_in(int zoom);
std::optional<int> zoom_out(int zoom);

}  // namespace zenfir
