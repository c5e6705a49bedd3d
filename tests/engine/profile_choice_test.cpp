// Every menu-type radio built-in keeps its chosen item through a save and a read of the
// profile, windowless: the chain and the output read the selected item, not the checks.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "edit/profiles.h"
#include "engine/engine.h"
#include "filter/filter_table.h"
#include "filter/profile_filter_table.h"
#include "resources/message_box.h"

namespace zenfir::test {
namespace {

void choose(FilterRecord& record, int item) {
  auto checks = FilterTable::check_values(record);
  for (std::size_t i = 0; i < checks.size(); ++i) checks[i] = static_cast<int>(i) == item ? 1 : 0;
  record.track_store[0] = item;
  // As a menu click tells the filter (the deinterlace filter keeps the chosen mode's name).
  if (record.table.func_update) record.table.func_update(&record.table, UPDATE_CHECK + item);
}

TEST(ProfileChoices, EveryMenuChoiceSurvivesASaveAndARead) {
  set_message_box_unattended(true);
  EngineOptions options;
  options.user_interface = false;
  auto engine = Engine::create(options);
  ASSERT_TRUE(engine);
  ASSERT_TRUE(engine->start());
  ProfileManager* profiles = engine->profiles();
  ASSERT_NE(profiles, nullptr);

  std::map<std::string, int> chosen;
  for (FilterRecord* record : filter_table().filters()) {
    if (!(record->table.flags & FF_MENU_RADIO) || !(record->table.flags & FF_BUILTIN)) continue;
    const int items = static_cast<int>(FilterTable::check_values(*record).size());
    if (items < 2) continue;
    const int item = items - 1;  // never the default
    choose(*record, item);
    chosen[std::string(FilterTable::name(*record))] = item;
  }
  for (const char* name : {"インターレースの解除", "フィールドオーダー", "フレームレートの変更", "サイズの変更"})
    EXPECT_TRUE(chosen.contains(name)) << name;

  ASSERT_TRUE(profiles->save_current());
  for (FilterRecord* record : filter_table().filters())
    if (record->table.flags & FF_MENU_RADIO) FilterTable::reset_to_defaults(*record);
  ASSERT_TRUE(profiles->switch_to(profiles->current()));

  for (FilterRecord* record : filter_table().filters()) {
    const auto found = chosen.find(std::string(FilterTable::name(*record)));
    if (found == chosen.end()) continue;
    EXPECT_EQ(FilterTable::selected_item(*record), found->second) << found->first;
    const auto checks = FilterTable::check_values(*record);
    for (std::size_t i = 0; i < checks.size(); ++i)
      EXPECT_EQ(checks[i], static_cast<int>(i) == found->second ? 1 : 0) << found->first << " check " << i;
  }
  engine->stop();
  set_message_box_unattended(false);
}

// A profile whose checks name no item, or several, still leaves exactly one chosen.
TEST(ProfileChoices, StoredChecksWithoutOneChoiceSelectTheFirstSetOrItemZero) {
  FilterRecord record{};
  record.table.flags = FF_MENU_RADIO;
  record.table.check_count = 4;
  record.table.check_values = record.check_store;
  struct Case {
    std::vector<int32_t> stored;
    int selected;
  };
  for (const Case& c : {Case{{0, 0, 0, 0}, 0}, Case{{0, 1, 1, 0}, 1}, Case{{0, 0, 0, 7}, 3}}) {
    FilterConfigSettings settings;
    settings.checks = c.stored;
    record.track_store[0] = 2;
    apply_profile_filter_settings(record, settings);
    EXPECT_EQ(FilterTable::selected_item(record), c.selected);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(record.check_store[i], i == c.selected ? 1 : 0);
  }
}

}  // namespace
}  // namespace zenfir::test
