// The arithmetic of the setting windows without the toolkit: sizes, control positions,
// slider ranges, number-field texts, radio checks, default and stored window positions.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "ui/filter_window_layout.h"

namespace zenfir {
namespace {

// Checks the layout functions against tables of expected numbers, without opening a window. A
// small builder makes zeroed FILTER structs that hold only counts, flags and a requested size, so
// their pointers stay null unless a test sets them. From these the tests work out a client size
// and the boxes of the rows; plain numbers and strings feed the checks on slider limits, typed
// text, radio choices and window places. The tests share no state, so they can run in any order.
FILTER declaration(int tracks, int checks, std::uint32_t flags = 0, std::int32_t w = 0, std::int32_t h = 0) {
  FILTER f{};
  f.track_count = tracks;
  f.check_count = checks;
  f.flags = flags;
  f.window_w = w;
  f.window_h = h;
  return f;
}

struct SizeCase {
  const char* what;
  FILTER filter;
  // What the frame adds to the client area. An outer size includes it, a client size does not.
  LayoutSize frame_extra;
  LayoutSize client;
};

// The default height is 12 + 24 per track + 20 per check + 6, so 3 tracks and 2 checks give 12 +
// 72 + 40 + 6 = 130. With FF_ALWAYS_ON the first row starts at 8 instead of 12, hence 126.
TEST(FilterWindowLayout, ClientSizes) {
  const std::vector<SizeCase> cases = {
      {"3 tracks, 2 checks", declaration(3, 2), {8, 30}, {314, 130}},
      {"always on is 4 lower", declaration(3, 2, FF_ALWAYS_ON), {8, 30}, {314, 126}},
      {"nothing declared", declaration(0, 0), {8, 30}, {314, 18}},
      {"window_w/h ignored without FF_WINDOW_SIZE", declaration(1, 0, 0, 500, 600), {8, 30}, {314, 42}},
      {"default size plus 26, as client size",
       declaration(3, 2, FF_WINDOW_SIZE, 0x30000000, 0x3000001a), {8, 30}, {314, 156}},
      {"client size given", declaration(0, 0, FF_WINDOW_SIZE, 320 | FILTER_WINDOW_SIZE_CLIENT,
                                        200 | FILTER_WINDOW_SIZE_CLIENT), {8, 30}, {320, 200}},
      {"outer size given: the frame comes off", declaration(0, 0, FF_WINDOW_SIZE, 320, 200), {8, 30}, {312, 170}},
      {"outer size added to the default outer size", declaration(1, 0, FF_WINDOW_SIZE, 0x20000000 | 10, 0x20000000),
       {8, 30}, {324, 42}},
      {"an outer size smaller than the frame stays 1", declaration(0, 0, FF_WINDOW_SIZE, 4, 4), {8, 30}, {1, 1}},
      {"more than 32 tracks are laid out as 32", declaration(40, 0), {0, 0}, {314, 24 * 32 + 18}},
  };
  for (const SizeCase& c : cases) EXPECT_EQ(requested_client_size(c.filter, c.frame_extra), c.client) << c.what;
}

TEST(FilterWindowLayout, RowsOfThreeTracksAndTwoChecks) {
  // A default of -1 turns the second check into a push button, which is placed differently: x 10
  // and height 18 instead of 8 and 16.
  const std::int32_t defaults[] = {0, -1};
  FILTER f = declaration(3, 2);
  f.check_defaults = defaults;
  const FilterWindowLayout l = filter_window_layout(f, 314, 12);
  // Fatal, because the next line dereferences the optional.
  ASSERT_TRUE(l.enable_box);
  EXPECT_EQ(*l.enable_box, (LayoutBox{299, 2, 12, 11}));
  ASSERT_EQ(l.tracks.size(), 3u);
  EXPECT_EQ(l.tracks[0].label, (LayoutBox{6, 14, 50, 16}));
  // Row 1 starts at 12 + 24 = 36 and its slider 2 above that. The buttons sit 2 below the start of
  // their row: 12 + 48 + 2 = 62 for track 2.
  EXPECT_EQ(l.tracks[1].slider, (LayoutBox{56, 34, 190, 24}));
  EXPECT_EQ(l.tracks[2].decrement, (LayoutBox{246, 62, 16, 16}));
  EXPECT_EQ(l.tracks[2].increment, (LayoutBox{262, 62, 16, 16}));
  // The field sits by the font's height: top + (20 − 12) / 2 + 24 i.
  EXPECT_EQ(l.tracks[1].field, (LayoutBox{282, 12 + 4 + 24, 30, 16}));
  ASSERT_EQ(l.checks.size(), 2u);
  EXPECT_FALSE(l.checks[0].push_button);
  EXPECT_EQ(l.checks[0].box, (LayoutBox{8, 86, 192, 16}));
  EXPECT_TRUE(l.checks[1].push_button);
  EXPECT_EQ(l.checks[1].box, (LayoutBox{10, 106, 294, 18}));
}

// The rows start at 8 here. A font height of 16 puts the field at 8 + (20 − 16) / 2 = 10, and the
// checks follow three rows of 24.
TEST(FilterWindowLayout, AlwaysOnHasNoBoxAndStartsHigher) {
  const FilterWindowLayout l = filter_window_layout(declaration(3, 2, FF_ALWAYS_ON), 314, 16);
  EXPECT_FALSE(l.enable_box);
  EXPECT_EQ(l.tracks[0].label.y, 10);
  EXPECT_EQ(l.tracks[0].field.y, 8 + 2);
  EXPECT_EQ(l.checks[0].box.y, 8 + 72 + 2);
}

TEST(FilterWindowLayout, TheOnOffBoxFollowsTheClientWidth) {
  // The left edge of the box stays 15 from the right end of the client area: 500 − 15 = 485, as
  // 314 − 15 = 299 above.
  EXPECT_EQ(filter_window_layout(declaration(1, 0), 500, 12).enable_box->x, 485);
}

TEST(FilterWindowLayout, SliderRanges) {
  struct Case {
    std::int32_t min, max;
    // Minimum, maximum and tick; the tick is half the span, but at least 1.
    TrackRange range;
  };
  const Case cases[] = {
      {0, 256, {0, 256, 128}},
      {-100, 100, {-100, 100, 100}},
      {0, 1, {0, 1, 1}},             // a tick of 0 would mean no ticks at all
      {5, 5, {5, 5, 1}},
      {10, -10, {10, 10, 1}},        // max below min collapses onto min, as values are clamped
      {INT_MIN, INT_MAX, {INT_MIN, INT_MAX, INT_MAX}},  // (max − min) / 2 without overflow
  };
  for (const Case& c : cases) EXPECT_EQ(track_range(c.min, c.max), c.range) << c.min << ".." << c.max;
}

TEST(FilterWindowLayout, NumberFieldTexts) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
  const TrackRange range = track_range(-50, 300);
  const Case cases[] = {
      {"12", 12},
      {"12a", 12},                     // the leading number
      {"", 7},                         // the default
      {"abc", 0},                      // no number: 0
      {"  -20", -20},
      {"+30", 30},
      {"-", 0},
      {"999", 300},                    // clamped
      {"-999", -50},
      {"99999999999999999999999", 300},  // saturates instead of overflowing
      {"-99999999999999999999999", -50},
      {"4294967308", 300},             // 2^32 + 12 must not wrap round to 12
  };
  for (const Case& c : cases) EXPECT_EQ(parse_track_text(c.text, 7, range), c.value) << '"' << c.text << '"';
  // With limits at both ends of the 32-bit range, clamping cannot hide a wrapped number, so these
  // two lines show the saturation itself.
  const TrackRange wide = track_range(INT_MIN, INT_MAX);
  EXPECT_EQ(parse_track_text("99999999999999999999", 0, wide), INT_MAX);
  EXPECT_EQ(parse_track_text("-99999999999999999999", 0, wide), INT_MIN);
  EXPECT_EQ(parse_track_text("", 1000, range), 300);  // a default outside the range is clamped too
}

// The checks as they are after check `changed` was set or cleared.
TEST(FilterWindowLayout, OneCheckStaysSet) {
  struct Case {
    std::vector<std::int32_t> checks;
    int changed;
    std::vector<std::int32_t> after;
    int chosen;
  };
  // The -1 of a push button must come through unchanged; it counts neither as set nor as cleared.
  const std::vector<std::int32_t> defaults = {0, 0, -1, 0};  // check 2 is a push button
  const std::vector<Case> cases = {
      {{0, 0, -1, 0}, 1, {0, 1, -1, 0}, 1},  // the only set check cleared: it is set again
      {{1, 1, -1, 0}, 1, {0, 1, -1, 0}, 1},  // a newly set check takes over
      {{1, 0, -1, 1}, 1, {1, 0, -1, 0}, 0},  // one cleared: the first set one stays
      {{0, 0, -1, 1}, 0, {0, 0, -1, 1}, 3},
  };
  for (const Case& c : cases) {
    // The function edits the vector in place, so each case works on a copy.
    std::vector<std::int32_t> checks = c.checks;
    EXPECT_EQ(keep_one_check(checks, defaults, c.changed), c.chosen) << c.changed;
    EXPECT_EQ(checks, c.after) << c.changed;
  }
}

TEST(FilterWindowLayout, DefaultPositions) {
  struct Case {
    int k, desktop_height;
    int x, y;
  };
  // R is the number of rows of 24 that fit the desktop, at least 1. Then x = 157 · (k / R) and y =
  // 24 · (k % R): for k = 91 and R = 45 that is 2 columns and 1 row, so (314, 24).
  const Case cases[] = {
      {4, 1080, 0, 96},     // R = 45
      {1, 1080, 0, 24},
      {45, 1080, 157, 0},   // the second column
      {91, 1080, 314, 24},
      {3, 23, 471, 0},      // a desktop lower than a row still has one row
      {2, 0, 314, 0},
      {2, -50, 314, 0},
  };
  for (const Case& c : cases) {
    const LayoutBox at = default_window_position(c.k, c.desktop_height);
    EXPECT_EQ(at.x, c.x) << c.k << " on " << c.desktop_height;
    EXPECT_EQ(at.y, c.y) << c.k << " on " << c.desktop_height;
  }
}

TEST(FilterWindowLayout, StoredRectanglesFitTheScreens) {
  // The screens lie side by side, so x = 2000 is past the first one but still a valid place on the
  // second.
  const std::vector<LayoutBox> screens = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  const LayoutSize minimum{64, 24};
  struct Case {
    const char* what;
    LayoutBox stored;
    // Empty when the stored rectangle touches no screen and another place has to be found.
    std::optional<LayoutBox> fitted;
  };
  const std::vector<Case> cases = {
      {"as stored", {100, 100, 320, 150}, LayoutBox{100, 100, 320, 150}},
      {"on the second screen", {2000, 500, 320, 150}, LayoutBox{2000, 500, 320, 150}},
      {"too small", {100, 100, 2, -7}, LayoutBox{100, 100, 64, 24}},
      {"larger than any screen", {0, 0, 100000, 90000}, LayoutBox{0, 0, 1920, 1080}},
      {"on no screen", {5000, 5000, 320, 150}, std::nullopt},
      {"far beyond the range", {INT_MAX, INT_MAX, INT_MAX, INT_MAX}, std::nullopt},
      {"left of every screen", {INT_MIN, 10, 320, 150}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(fit_stored_rect(c.stored, screens, minimum), c.fitted) << c.what;
  EXPECT_FALSE(fit_stored_rect({0, 0, 100, 100}, {}, minimum)) << "no screens";
}

}  // namespace
}  // namespace zenfir
