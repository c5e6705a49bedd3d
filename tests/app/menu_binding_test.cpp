/*
 * Checks how run-time lists are put into the program's menu bar: profiles, the settings items of
 * readers, and output plug-ins. Each test starts from a bar freshly built from the resource,
 * applies a list to it and reads back the ids, texts and marks. The profile menu can be rebuilt
 * any number of times, while the other two lists replace their placeholder once and leave the bar
 * alone after that.
 */
#include "ui/menu_binding.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/gui_application.h"
#include "resources/resource_ids.h"
#include "tests/gui/gui_fixture.h"
#include "platform/gui/menu.h"
#include "resources/program_resources.h"

namespace zenfir {
namespace {

// The bindings on the program's own menu bar, built from its resource.
class MenuBindingTest : public ::testing::Test {
 protected:
  // The one application of the whole test program, shared with the other suites.
  static void SetUpTestSuite() { gui::test::application(); }

  // Also called by hand in the reader test to get an untouched bar. popup_ points into bar_, so
  // both are renewed together.
  void SetUp() override {
    const MenuResource* resource = menu_resource("ZENFIR");
    ASSERT_NE(resource, nullptr);
    bar_ = gui::Menu::from_resource(*resource, gui::Menu::Kind::bar);
    popup_ = profile_popup(*bar_);
    ASSERT_NE(popup_, nullptr);
  }

  // Gives a table of 96 slots with the names at the front and the rest empty, so at most 96 names
  // may be passed. The slot of a name decides its command id.
  static std::vector<std::string> names(std::initializer_list<const char*> listed) {
    std::vector<std::string> list(96);
    std::size_t i = 0;
    for (const char* name : listed) list[i++] = name;
    return list;
  }

  // The editing popup must stay the last entry, behind a separator.
  void expect_fixed_tail() const {
    const int n = popup_->count();
    ASSERT_GE(n, 2);
    // A separator reads back as id 0.
    EXPECT_EQ(popup_->id_at(n - 2), 0);
    gui::Menu* editing = popup_->popup_at(n - 1);
    ASSERT_NE(editing, nullptr);
    for (int id : {kCmdProfileNew, kCmdProfileDelete, kCmdProfileReset}) EXPECT_TRUE(editing->contains(id));
  }

  std::unique_ptr<gui::Menu> bar_;
  gui::Menu* popup_ = nullptr;
};

TEST_F(MenuBindingTest, ProfileEntriesReplaceThePlaceholderAndTheCurrentOneIsMarked) {
  const auto list = names({"Day", "Night", "Film"});
  // "night" finds the entry "Night", so the current name is matched without regard to case.
  const auto entries = build_profile_menu(list, "night");
  // Applied repeatedly, as every list change does: the entries never pile up.
  for (int round = 0; round < 3; ++round) {
    apply_profile_menu(*popup_, entries);
    // Three profiles, the separator and the editing popup. Entries left from an earlier round
    // would raise this count.
    ASSERT_EQ(popup_->count(), 5);
    EXPECT_EQ(popup_->text_at(0), "Day");
    EXPECT_EQ(popup_->id_at(0), kCommandProfileFirst);
    EXPECT_EQ(popup_->id_at(2), kCommandProfileFirst + 2);
    EXPECT_TRUE(popup_->is_checked(kCommandProfileFirst + 1));
    EXPECT_TRUE(popup_->is_radio(kCommandProfileFirst + 1));
    EXPECT_FALSE(popup_->is_checked(kCommandProfileFirst));
    EXPECT_FALSE(bar_->contains(kCmdProfiles));
    expect_fixed_tail();
  }
}

TEST_F(MenuBindingTest, FolderProfilesGoIntoTheirFolderPopup) {
  const auto list = names({"Day", "<anime>Soft", "<anime>Sharp"});
  // The part in angle brackets names the popup and is not shown in the entry. Ids still follow the
  // slot in the whole list: Day is 0, Soft 1 and Sharp 2, so Sharp is first + 2 although it is the
  // second entry of its folder.
  apply_profile_menu(*popup_, build_profile_menu(list, "<anime>Sharp"));
  ASSERT_EQ(popup_->count(), 4);  // "Day", the folder popup, separator, editing popup
  gui::Menu* folder = popup_->popup_at(1);
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(popup_->text_at(1), "anime");
  EXPECT_EQ(folder->count(), 2);
  EXPECT_TRUE(folder->is_checked(kCommandProfileFirst + 2));
  EXPECT_FALSE(popup_->is_checked(kCommandProfileFirst));
  expect_fixed_tail();

  // A later list without the folder loses its popup too.
  apply_profile_menu(*popup_, build_profile_menu(names({"Day"}), "Day"));
  EXPECT_EQ(popup_->count(), 3);
  EXPECT_FALSE(bar_->contains(kCommandProfileFirst + 2));
}

TEST_F(MenuBindingTest, AnEmptyProfileListShowsTheGreyedPlaceholder) {
  // Filled first, so that the placeholder has really gone and must be put back by the empty list.
  apply_profile_menu(*popup_, build_profile_menu(names({"Day"}), "Day"));
  apply_profile_menu(*popup_, {});
  ASSERT_EQ(popup_->count(), 3);
  EXPECT_EQ(popup_->id_at(0), kCmdProfiles);
  EXPECT_FALSE(popup_->is_enabled(kCmdProfiles));
  EXPECT_FALSE(bar_->contains(kCommandProfileFirst));
  expect_fixed_tail();
}

TEST_F(MenuBindingTest, ReaderSettingsItemsTakeThePlaceOfThePlaceholderOnce) {
  struct Case {
    const char* what;
    std::vector<ReaderMenuItem> items;
  };
  const std::array<Case, 2> cases{{
      {"two readers with settings",
       {{kReaderSettingsCommandBase + 1, "AVI File Readerの設定"}, {kReaderSettingsCommandBase + 4, "Ownの設定"}}},
      {"no reader with settings", {}},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A bar that was bound once has no placeholder left, so each case needs a new one.
    SetUp();
    // Looked up before the call, because the placeholder that leads to this popup is gone
    // afterwards.
    gui::Menu* popup = bar_->popup_holding(kReaderSettingsPlaceholder);
    ASSERT_NE(popup, nullptr);
    // True tells that the placeholder was found and removed, even when there are no items to put
    // in its place. The popup is then empty.
    EXPECT_TRUE(apply_reader_settings_menu(*bar_, c.items));
    EXPECT_FALSE(bar_->contains(kReaderSettingsPlaceholder));
    ASSERT_EQ(popup->count(), static_cast<int>(c.items.size()));
    for (std::size_t i = 0; i < c.items.size(); ++i) {
      EXPECT_EQ(popup->id_at(static_cast<int>(i)), c.items[i].command_id);
      EXPECT_EQ(popup->text_at(static_cast<int>(i)), c.items[i].text);
    }
    // A second call finds no placeholder and adds nothing.
    EXPECT_FALSE(apply_reader_settings_menu(*bar_, c.items));
    EXPECT_EQ(popup->count(), static_cast<int>(c.items.size()));
  }
}

TEST_F(MenuBindingTest, OutputPluginsTakeThePlaceholdersPlaceAsCommandsFrom5296) {
  gui::Menu* popup = bar_->popup_holding(kCmdOutputPlugins);
  ASSERT_NE(popup, nullptr);
  // None registered: the greyed placeholder stays.
  EXPECT_FALSE(apply_output_plugin_menu(*bar_, {}));
  EXPECT_TRUE(bar_->contains(kCmdOutputPlugins));
  // One more than fits: "Writer 0" to "Writer 31" get the ids 5296 to 5327, and "Writer 32" is
  // left out.
  std::vector<std::string> plugins(33);
  for (std::size_t i = 0; i < plugins.size(); ++i) plugins[i] = "Writer " + std::to_string(i);
  EXPECT_TRUE(apply_output_plugin_menu(*bar_, plugins));
  EXPECT_FALSE(bar_->contains(kCmdOutputPlugins));
  ASSERT_EQ(popup->count(), 32) << "at most 32 plug-ins";
  EXPECT_EQ(popup->id_at(0), 5296);
  EXPECT_EQ(popup->text_at(31), "Writer 31");
  EXPECT_EQ(popup->id_at(31), 5296 + 31);
  // With the placeholder gone the call does nothing, so the entries are not added twice.
  EXPECT_FALSE(apply_output_plugin_menu(*bar_, plugins));
  EXPECT_EQ(popup->count(), 32);
}

}  // namespace
}  // namespace zenfir
