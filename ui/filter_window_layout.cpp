/*
 * Computes sizes, rectangles and values for filter setting windows from the arguments alone,
 * keeping no state between calls. The default size and the control layout use the same clamped
 * counts and row heights, so they must change together. A TrackRange from track_range is what
 * parse_track_text expects, since its clamps need a minimum no greater than the maximum. Window
 * placement is separate: fit_stored_rect judges a remembered rectangle, and
 * default_window_position supplies a grid position.
 */
#include "ui/filter_window_layout.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>

namespace zenfir {
namespace {

// A negative count becomes 0, so the loops and the height formula agree on the number of rows.
int tracks_of(const FILTER& f) { return std::clamp(f.track_count, 0, static_cast<int>(FILTER_MAX_TRACKS)); }
int checks_of(const FILTER& f) { return std::clamp(f.check_count, 0, static_cast<int>(FILTER_MAX_CHECKS)); }
bool always_on(const FILTER& f) { return (f.flags & FF_ALWAYS_ON) != 0; }
// Without the ON/OFF box the rows start 4 pixels higher, the same 4 that default_client_size takes
// off the height.
int top_of(const FILTER& f) { return always_on(f) ? 8 : 12; }

// One dimension of a FF_WINDOW_SIZE request.
int requested(std::int32_t word, int default_client, int frame_extra) {
  const auto bits = static_cast<std::uint32_t>(word);
  std::int64_t size = bits & FILTER_WINDOW_SIZE_MASK;
  // The frame is added here for an outer size because the next step takes it off again, so an
  // added amount always extends the default client size. Without the add flag, an outer width of
  // 320 and a frame of 6 give a client width of 314.
  if (bits & FILTER_WINDOW_SIZE_ADD) size += default_client + ((bits & FILTER_WINDOW_SIZE_CLIENT) ? 0 : frame_extra);
  if (!(bits & FILTER_WINDOW_SIZE_CLIENT)) size -= frame_extra;
  return static_cast<int>(std::clamp<std::int64_t>(size, 1, FILTER_WINDOW_SIZE_MASK));
}

// The sums are 64-bit so that a stored position near the integer limit cannot overflow.
std::int64_t right_of(const LayoutBox& b) { return std::int64_t{b.x} + b.width; }
std::int64_t bottom_of(const LayoutBox& b) { return std::int64_t{b.y} + b.height; }

// The comparisons are strict: a window starting at x = 100 does not overlap a screen that ends
// there.
bool overlaps(const LayoutBox& a, const LayoutBox& b) {
  return a.x < right_of(b) && b.x < right_of(a) && a.y < bottom_of(b) && b.y < bottom_of(a);
}

}  // namespace

LayoutSize default_client_size(const FILTER& filter) {
  // Two tracks and one check give 48 + 20 + 18 = 86, or 82 when always on.
  const int height = kTrackRowHeight * tracks_of(filter) + kCheckRowHeight * checks_of(filter) + 18 -
                     (always_on(filter) ? 4 : 0);
  return {kFilterWindowWidth, height};
}

LayoutSize requested_client_size(const FILTER& filter, LayoutSize frame_extra) {
  const LayoutSize fallback = default_client_size(filter);
  if (!(filter.flags & FF_WINDOW_SIZE)) return fallback;
  return {requested(filter.window_w, fallback.width, frame_extra.width),
          requested(filter.window_h, fallback.height, frame_extra.height)};
}

FilterWindowLayout filter_window_layout(const FILTER& filter, int client_width, int font_height) {
  FilterWindowLayout layout;
  const int top = top_of(filter);
  // This is the only control that follows the client width, ending 3 pixels from the right edge;
  // the rows have fixed x positions.
  if (!always_on(filter)) layout.enable_box = LayoutBox{client_width - 15, 2, 12, 11};
  const int tracks = tracks_of(filter);
  // Centres the font in a 20-pixel band: a height of 12 moves the field down 4, while one of 24
  // moves it up 2.
  const int field_offset = (20 - font_height) / 2;
  for (int i = 0; i < tracks; ++i) {
    // With the ON/OFF box, the second track has y = 12 + 2 + 24 = 38. Its slider starts at 34 and
    // is 24 high, which centres it on the 16-pixel controls.
    const int y = top + 2 + kTrackRowHeight * i;
    TrackRowLayout row;
    row.label = {6, y, 50, 16};
    row.slider = {56, y - 4, 190, 24};
    row.decrement = {246, y, 16, 16};
    row.increment = {262, y, 16, 16};
    row.field = {282, top + field_offset + kTrackRowHeight * i, 30, 16};
    layout.tracks.push_back(row);
  }
  for (int j = 0; j < checks_of(filter); ++j) {
    // Checks start below all the tracks: after two tracks with top 12, the first is at y = 62.
    const int y = top + kTrackRowHeight * tracks + 2 + kCheckRowHeight * j;
    CheckRowLayout row;
    // Without a defaults array every check is an ordinary box.
    row.push_button = filter.check_defaults && filter.check_defaults[j] < 0;
    row.box = row.push_button ? LayoutBox{10, y, 294, 18} : LayoutBox{8, y, 192, 16};
    layout.checks.push_back(row);
  }
  return layout;
}

TrackRange track_range(std::int32_t minimum, std::int32_t maximum) {
  TrackRange range;
  range.minimum = minimum;
  range.maximum = std::max(minimum, maximum);
  // The difference is taken in 64 bits: the full 32-bit range spans 4294967295, and its half,
  // 2147483647, fits the tick again. A range of 0 to 1 would give 0, hence the floor of 1.
  const std::int64_t half = (std::int64_t{range.maximum} - range.minimum) / 2;
  range.tick = static_cast<std::int32_t>(std::max<std::int64_t>(half, 1));
  return range;
}

std::int32_t parse_track_text(std::string_view text, std::int32_t default_value, const TrackRange& range) {
  // The default is clamped too, as it may lie outside the range.
  if (text.empty()) return std::clamp(default_value, range.minimum, range.maximum);
  std::size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  bool negative = false;
  // One sign at most is taken, and reading stops at the first non-digit: "-12ab" gives -12, and
  // "-" alone gives 0.
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  // Far enough past the 32-bit range to saturate, near enough never to overflow.
  constexpr std::int64_t kCeiling = std::int64_t{1} << 40;
  std::int64_t value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
    value = std::min(value * 10 + (text[at] - '0'), kCeiling);
  if (negative) value = -value;
  value = std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int32_t>::max());
  return std::clamp(static_cast<std::int32_t>(value), range.minimum, range.maximum);
}

int keep_one_check(std::span<std::int32_t> checks, std::span<const std::int32_t> defaults, int changed) {
  // A check beyond the end of `defaults` counts as an ordinary one.
  auto is_button = [&](std::size_t i) { return i < defaults.size() && defaults[i] < 0; };
  int chosen = changed;
  // The bounds are tested before the subscript. Clearing check 2 of {1, 0, 1} picks check 0;
  // clearing the last one set finds no other, so `chosen` stays at `changed` and the next loop
  // sets it again.
  if (changed < 0 || static_cast<std::size_t>(changed) >= checks.size() || checks[changed] == 0) {
    for (std::size_t i = 0; i < checks.size(); ++i)
      if (!is_button(i) && checks[i] != 0) {
        chosen = static_cast<int>(i);
        break;
      }
  }
  for (std::size_t i = 0; i < checks.size(); ++i)
    if (!is_button(i)) checks[i] = static_cast<int>(i) == chosen ? 1 : 0;
  return chosen;
}

LayoutBox default_window_position(int k, int desktop_height) {
  // The floor of 1 avoids dividing by zero on a desktop under 24 pixels high. A height of 768
  // gives 32 rows, so k = 33 lands in column 1, row 1, at (157, 24).
  const int rows = std::max(1, desktop_height / kDefaultRowStep);
  const int column = std::max(0, k) / rows;
  const int row = std::max(0, k) % rows;
  return {kDefaultColumnStep * column, kDefaultRowStep * row, 0, 0};
}

std::optional<LayoutBox> fit_stored_rect(const LayoutBox& stored, std::span<const LayoutBox> screens,
                                         LayoutSize minimum) {
  // Starting from the minimum keeps each upper bound at or above the lower one, as std::clamp
  // requires, even with no screens. Width and height may come from different screens.
  int widest = minimum.width, tallest = minimum.height;
  for (const LayoutBox& s : screens) {
    widest = std::max(widest, s.width);
    tallest = std::max(tallest, s.height);
  }
  LayoutBox fitted = stored;
  fitted.width = std::clamp(stored.width, std::max(minimum.width, 1), std::max(widest, 1));
  fitted.height = std::clamp(stored.height, std::max(minimum.height, 1), std::max(tallest, 1));
  // The test uses the adjusted size, and a partial overlap is enough; the position itself is never
  // moved.
  for (const LayoutBox& s : screens)
    if (overlaps(fitted, s)) return fitted;
  return std::nullopt;
}

}  // namespace zenfir
