#pragma once

// The arithmetic of a filter's setting window, free of the toolkit: the client size asked for
// by the declaration, where every control goes, the slider ranges, what a number field's text
// means, which check stays set in a radio group, and where a window goes by default or when
// the stored position no longer fits the screens.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "sdk/zenfir_filter.h"

namespace zenfir {

struct LayoutBox {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const LayoutBox&, const LayoutBox&) = default;
};

struct LayoutSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const LayoutSize&, const LayoutSize&) = default;
};

inline constexpr int kFilterWindowWidth = 314;
inline constexpr int kTrackRowHeight = 24;
inline constexpr int kCheckRowHeight = 20;
// Where the first row of a column of windows starts, and the step between the columns.
inline constexpr int kDefaultColumnStep = 157;
inline constexpr int kDefaultRowStep = 24;

// The client size without FF_WINDOW_SIZE: 314 × (24 tracks + 20 checks + 18), 4 less high
// with FF_ALWAYS_ON.
LayoutSize default_client_size(const FILTER& filter);

// The client size the declaration asks for. With FF_WINDOW_SIZE the low 28 bits of
// window_w / window_h are a size, FILTER_WINDOW_SIZE_ADD adds the default size and
// FILTER_WINDOW_SIZE_CLIENT says it is a client size; otherwise it is the outer size, and
// `frame_extra` (outer minus client of the window's style) is taken off. Never below 1 × 1.
LayoutSize requested_client_size(const FILTER& filter, LayoutSize frame_extra);

struct TrackRowLayout {
  LayoutBox label, slider, decrement, increment, field;
};

struct CheckRowLayout {
  LayoutBox box;
  bool push_button = false;  // a check whose default is negative
};

struct FilterWindowLayout {
  std::optional<LayoutBox> enable_box;  // the ON/OFF box (not with FF_ALWAYS_ON)
  std::vector<TrackRowLayout> tracks;
  std::vector<CheckRowLayout> checks;
};

// The controls of the window for a client area `client_width` wide, with the interface
// font's character height placing the number fields. Counts beyond 32 are taken as 32.
FilterWindowLayout filter_window_layout(const FILTER& filter, int client_width, int font_height);

// A slider's range and tick interval: max below min collapses onto min (as the stored value
// is clamped), the tick is (max − min) / 2 without overflow, at least 1.
struct TrackRange {
  std::int32_t minimum = 0;
  std::int32_t maximum = 0;
  std::int32_t tick = 1;
  friend bool operator==(const TrackRange&, const TrackRange&) = default;
};
TrackRange track_range(std::int32_t minimum, std::int32_t maximum);

// The value typed into a number field: the leading decimal number as a C library would read
// it, saturated at the 32-bit range instead of overflowing; a text without one gives 0, an
// empty text the default. Then clamped to the range.
std::int32_t parse_track_text(std::string_view text, std::int32_t default_value, const TrackRange& range);

// FF_CHECK_RADIO: after check `changed` was set or cleared, exactly one check stays set —
// the changed one when it is set, else the first one that is set, else the changed one again.
// Push buttons (negative defaults) are left out. Returns the chosen index.
int keep_one_check(std::span<std::int32_t> checks, std::span<const std::int32_t> defaults, int changed);

// Where the k-th windowed filter (from 1) goes without a stored position: columns of
// R = desktop height / 24 rows (at least one), 157 pixels apart.
LayoutBox default_window_position(int k, int desktop_height);

// A stored outer rectangle made to fit: the size at least `minimum` and at most the largest
// screen; nullopt when it lies on no screen (the caller then uses the default position).
std::optional<LayoutBox> fit_stored_rect(const LayoutBox& stored, std::span<const LayoutBox> screens,
                                         LayoutSize minimum);

}  // namespace zenfir
