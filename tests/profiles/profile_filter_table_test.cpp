/*
 * Runs a ProfileManager against a real filter table and checks that defaults, edits, a reset and a
 * switch back all arrive in the filter records themselves. The fixture appends the records, aims
 * their value pointers at storage a test can read, and hands the table to the manager through
 * hooks that log activation changes and order rebuilds. The test is one long sequence, so later
 * expectations rest on values set earlier.
 */
#include "filter/profile_filter_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/profiles.h"
#include "filter/filter_table.h"
#include "platform/settings.h"
#include "support/temp_dir.h"

namespace zenfir::test {
namespace {

int g_updates = 0;
int32_t g_last_status = -1;

// A plain function pointer carries no state, so the call count and the last status live at file
// scope.
ZF_BOOL ZF_API count_update(FILTER*, int32_t status) {
  ++g_updates;
  g_last_status = status;
  return 1;
}
ZF_BOOL ZF_API no_proc(FILTER*, FILTER_FRAME_INFO*) { return 1; }

const int32_t kTrackDefaults[] = {1, 2, 3};
const int32_t kCheckDefaults[] = {0, -1};
// Nonzero, so a loaded default can be told from the zeroed blocks of the fixture.
unsigned char g_extra_defaults[8] = {1, 1, 1, 1, 1, 1, 1, 1};

// Master list of a plug-in filter "Foo" from sub-folder "abc", a plain "Foo", and the
// deinterlace filter with 40 modes (more than a record's own 32 check entries).
class ProfileFilterTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_updates = 0;
    FilterRecord foo{};
    foo.table.filter_name = "Foo";
    foo.table.flags = FF_EXTRA_DATA;
    foo.table.track_count = 3;
    foo.table.track_defaults = kTrackDefaults;
    foo.table.check_count = 2;
    foo.table.check_defaults = kCheckDefaults;
    foo.table.func_proc = no_proc;
    foo.table.func_update = count_update;
    foo.table.extra_size = sizeof extra_a_;
    foo.table.extra_defaults = g_extra_defaults;
    FilterOrigin from_folder;
    from_folder.folder = table_.folder_index("abc");
    a_ = table_.append(foo, from_folder);
    b_ = table_.append(foo, {});
    // Done on the appended records and not on foo: the pointers lead into each record's own
    // arrays, and foo is gone after SetUp().
    for (FilterRecord* r : {a_, b_}) {
      r->table.track_values = r->track_store;
      r->table.check_values = r->check_store;
    }
    a_->table.extra_data = extra_a_;
    b_->table.extra_data = extra_b_;
    FilterRecord deinterlace{};
    deinterlace.table.filter_name = "インターレースの解除";
    deinterlace.table.flags = FF_MENU_RADIO;
    modes_ = table_.append(deinterlace, {});
    modes_->table.track_values = modes_->track_store;
    table_.set_deinterlace_filter(modes_);
    for (int i = 0; i < 40; ++i) {
      FilterRecord mode{};
      // The joined string dies with this statement, so the record takes its name from keep_text()
      // instead of pointing into it.
      mode.table.filter_name = table_.keep_text("mode" + std::to_string(i));
      mode.table.flags = FF_DEINTERLACE_MODE | FF_ALWAYS_ON;
      ASSERT_TRUE(table_.add_deinterlace_mode(mode));
    }
  }

  // The callbacks capture the fixture and log record addresses, so a manager built from these
  // hooks must not outlive it.
  ProfileHooks hooks() {
    ProfileHooks h;
    ProfileFilterTableHooks table_hooks;
    table_hooks.active_changed = [this](FilterRecord& r, bool on) { switched_.emplace_back(&r, on); };
    table_hooks.rebuild_order = [this] { ++rebuilds_; };
    h.filters = profile_filter_access(table_, table_hooks);
    h.settings = &settings_;
    return h;
  }

  TempDir home_;
  TempDir tmp_;
  IniFile settings_;
  FilterTable table_;
  FilterRecord* a_ = nullptr;
  FilterRecord* b_ = nullptr;
  FilterRecord* modes_ = nullptr;
  unsigned char extra_a_[8] = {};
  unsigned char extra_b_[8] = {};
  std::vector<std::pair<FilterRecord*, bool>> switched_;
  int rebuilds_ = 0;
};

TEST_F(ProfileFilterTableTest, LoadsDefaultsThenRoundTripsTheRecords) {
  ProfileManager profiles(home_.path(), hooks(), tmp_.path());
  profiles.start_up();
  // Defaults: tracks, push button value, extra block from extra_defaults, positions 1, 2.
  EXPECT_EQ(std::vector<int32_t>(a_->track_store, a_->track_store + 3), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(a_->check_store[1], -1);
  EXPECT_EQ(extra_a_[0], 1);
  EXPECT_EQ(a_->chain_position, 1);
  EXPECT_EQ(b_->chain_position, 2);
  EXPECT_EQ(modes_->chain_position, kConfigNotInChain);
  // One call each for a_ and b_; the deinterlace record has no func_update.
  EXPECT_EQ(g_updates, 2);
  EXPECT_EQ(g_last_status, 0);
  // A single rebuild for the whole load, not one for each filter.
  EXPECT_EQ(rebuilds_, 1);

  FilterTable::set_active_flag(*a_, true);
  a_->track_store[2] = 33;
  extra_a_[7] = 9;
  b_->track_store[0] = 44;  // same name, no folder: a filter of its own
  // The last mode chosen: a radio filter keeps one check on, and item 0 was on.
  FilterTable::check_values(*modes_)[0] = 0;
  // Index 39 lies past a record's own 32 entries, so the round trip also covers the longer list of
  // modes.
  FilterTable::check_values(*modes_)[39] = 1;
  ASSERT_EQ(FilterTable::check_values(*modes_).size(), 40u);
  // create() stores the edits under the first profile and makes Other current, so the reset below
  // leaves those stored values alone.
  ASSERT_TRUE(profiles.create("Other"));
  ASSERT_TRUE(profiles.reset_current());
  EXPECT_FALSE(FilterTable::is_active(*a_));
  // set_active_flag() above went around the hook; the one entry is the reset switching a_ off.
  ASSERT_EQ(switched_.size(), 1u);
  EXPECT_EQ(switched_[0], (std::pair<FilterRecord*, bool>{a_, false}));
  EXPECT_EQ(a_->track_store[2], 3);
  EXPECT_EQ(FilterTable::check_values(*modes_)[39], 0);

  ASSERT_TRUE(profiles.switch_to("デフォルト"));
  EXPECT_TRUE(FilterTable::is_active(*a_));
  EXPECT_EQ(a_->track_store[2], 33);
  EXPECT_EQ(extra_a_[7], 9);
  EXPECT_EQ(b_->track_store[0], 44);
  // Never edited, so it is still the default 1 next to the restored 33.
  EXPECT_EQ(a_->track_store[0], 1);
  EXPECT_EQ(FilterTable::check_values(*modes_)[39], 1);
  EXPECT_EQ(FilterTable::selected_item(*modes_), 39);
  EXPECT_EQ(a_->check_store[1], -1);
}

}  // namespace
}  // namespace zenfir::test
