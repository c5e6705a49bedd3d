// The deinterlace filter keeps the selected mode's name, so that a saved choice finds its mode
// again when plug-in modes were added or removed.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "filter/filter_table.h"
#include "filters/deinterlace_filter.h"

namespace zenfir {
namespace {

// Drives the filter's update function on a record whose name, value and extra-data pointers lead
// into the fixture's own arrays, then reads back the selection and the stored name. A single-item
// update turns the ticked box into a selection and a name; UPDATE_ALL goes the other way, from the
// stored name to the selection. The refresh hook only counts its calls, which tells a changed
// selection from one left alone. A separate test covers the hook that enables a check box.
class ModeName : public ::testing::Test {
 protected:
  void SetUp() override {
    record_.table.flags = FF_MENU_RADIO | FF_EXTRA_DATA;
    record_.table.check_count = static_cast<int32_t>(names_.size());
    record_.table.check_names = names_.data();
    record_.table.check_values = values_.data();
    record_.table.extra_data = data_.data();
    record_.table.extra_size = static_cast<int32_t>(data_.size());
    set_deinterlace_ui_hooks({{}, [this](FILTER*) { ++refreshed_; }});
  }
  // The refresh hook captures this fixture, so it has to be removed before the fixture is
  // destroyed.
  void TearDown() override { set_deinterlace_ui_hooks({}); }

  std::string stored() const { return std::string(data_.data()); }
  // The name must be shorter than the block: the zero fill supplies the terminator that stored()
  // relies on, and also clears what a longer earlier name left behind.
  void store(const std::string& name) {
    data_.fill('\0');
    std::memcpy(data_.data(), name.data(), name.size());
  }
  int selected() const { return record_.track_store[0]; }

  // The position in this list is the number kept in track_store[0], so "plugin A" is 6 and "plugin
  // B" is 7.
  std::array<const char*, 8> names_{"なし", "奇数", "偶数", "二重化", "自動24fps", "自動", "plugin A", "plugin B"};
  std::array<int32_t, 8> values_{};
  std::array<char, kDeinterlaceNameBytes> data_{};
  FilterRecord record_{};
  int refreshed_ = 0;
};

TEST_F(ModeName, ChoosingAnItemStoresItsName) {
  values_[6] = 1;
  deinterlace_filter_update(&record_.table, UPDATE_CHECK + 6);
  EXPECT_EQ(selected(), 6);
  EXPECT_EQ(stored(), "plugin A");
  EXPECT_EQ(values_[0], 0);
  EXPECT_EQ(refreshed_, 0);
}

TEST_F(ModeName, LoadedConfigurationSelectsByName) {
  struct Case {
    const char* stored;
    int selected_before;
    int want_selected;
    const char* want_stored;
    int want_refreshes;
  };
  const Case cases[] = {
      {"plugin B", 6, 7, "plugin B", 1},     // the plug-in moved: found by name
      {"自動", 5, 5, "自動", 0},              // already the selected item
      {"gone plugin", 7, 0, "gone plugin", 1},  // missing: "なし", the name kept for later runs
      {"", 3, 3, "二重化", 0},                  // nothing stored: the selection's name is
  };
  for (const Case& c : cases) {
    // The cases share one record, so the name, the selection and the refresh count are set anew
    // for each; the check values carry over.
    store(c.stored);
    record_.track_store[0] = c.selected_before;
    refreshed_ = 0;
    deinterlace_filter_update(&record_.table, UPDATE_ALL);
    EXPECT_EQ(selected(), c.want_selected) << c.stored;
    EXPECT_EQ(stored(), c.want_stored) << c.stored;
    EXPECT_EQ(refreshed_, c.want_refreshes) << c.stored;
    // A value of 1 is required only in the cases that expect a refresh.
    EXPECT_EQ(values_[static_cast<std::size_t>(selected())], c.want_refreshes ? 1 : values_[static_cast<std::size_t>(selected())]);
  }
}

TEST_F(ModeName, LongNamesEndInsideTheBlockOnACharacterBoundary) {
  // The loop ends at exactly 300 bytes, 100 characters, which is more than the 255 bytes that may
  // be kept. The table holds a pointer into this string, so it must stay unchanged until the
  // update has run.
  std::string long_name;
  while (long_name.size() < 300) long_name += "名";  // three bytes each
  names_[7] = long_name.c_str();
  values_[7] = 1;
  deinterlace_filter_update(&record_.table, UPDATE_CHECK + 7);
  const std::string s = stored();
  EXPECT_EQ(s.size(), 255u);  // 85 whole characters
  EXPECT_EQ(s, long_name.substr(0, 255));
  EXPECT_EQ(data_.back(), '\0');
}

TEST(SingleFieldUpdate, AdaptiveBoxFollowsPositionInterpolation) {
  std::vector<std::pair<int, bool>> calls;
  set_deinterlace_ui_hooks({[&](FILTER*, int check, bool on) { calls.emplace_back(check, on); }, {}});
  int32_t checks[2] = {0, 1};
  FILTER f{};
  f.check_count = 2;
  f.check_values = checks;
  deinterlace_single_field_update(&f, UPDATE_CHECK + 0);
  checks[0] = 1;
  deinterlace_single_field_update(&f, UPDATE_CHECK + 0);
  // The first hook writes into the local list, so it is cleared before the list goes out of scope.
  // Both calls name box 1, with the state of box 0 at that moment.
  set_deinterlace_ui_hooks({});
  EXPECT_EQ(calls, (std::vector<std::pair<int, bool>>{{1, false}, {1, true}}));
}

}  // namespace
}  // namespace zenfir
