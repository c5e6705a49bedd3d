// A plug-in's menu list turned into a menu resource: the tree it makes and the lists refused.

#include <gtest/gtest.h>

#include <vector>

#include "ui/plugin_menu_entries.h"

namespace zenfir {
namespace {

// The first END closes "More" and the second "View", so "Top" lands beside "View" at the outermost
// level. 65535 is the largest id accepted; the refused lists below try 65536.
TEST(PluginMenuEntries, NestedPopupsWithTheirStates) {
  const MENU_ENTRY entries[] = {
      {MENU_ENTRY_POPUP, 0, "View", 0},
      {MENU_ENTRY_ITEM, 100, "RGB", MENU_STATE_RADIO | MENU_STATE_CHECKED},
      {MENU_ENTRY_POPUP, 0, "More", 0},
      {MENU_ENTRY_ITEM, 7, "Grey", MENU_STATE_GRAYED},
      {MENU_ENTRY_END, 0, nullptr, 0},
      {MENU_ENTRY_SEPARATOR, 0, nullptr, 0},
      {MENU_ENTRY_END, 0, nullptr, 0},
      {MENU_ENTRY_ITEM, 65535, "Top", 0},
  };
  const auto menu = menu_from_entries(entries);
  ASSERT_TRUE(menu);
  // ASSERT rather than EXPECT, because the lines after it index into the vector.
  ASSERT_EQ(menu->items.size(), 2u);
  const MenuItem& view = menu->items[0];
  EXPECT_TRUE(view.is_popup());
  EXPECT_EQ(view.text, "View");
  ASSERT_EQ(view.items.size(), 3u);
  EXPECT_EQ(view.items[0].id, 100);
  EXPECT_TRUE(view.items[0].radio);
  EXPECT_TRUE(view.items[0].checked);
  EXPECT_FALSE(view.items[0].grayed);
  ASSERT_TRUE(view.items[1].is_popup());
  ASSERT_EQ(view.items[1].items.size(), 1u);
  EXPECT_TRUE(view.items[1].items[0].grayed);
  EXPECT_TRUE(view.items[2].is_separator());
  EXPECT_EQ(menu->items[1].id, 65535);
  // The item lies two popups deep, so the search has to go down through nested levels.
  EXPECT_EQ(menu->find_command(7)->text, "Grey");
}

TEST(PluginMenuEntries, ListsThatAreRefused) {
  const MENU_ENTRY item{MENU_ENTRY_ITEM, 1, "a", 0};
  const MENU_ENTRY popup{MENU_ENTRY_POPUP, 0, "p", 0};
  const MENU_ENTRY end{MENU_ENTRY_END, 0, nullptr, 0};
  struct Case {
    const char* what;
    std::vector<MENU_ENTRY> entries;
  };
  // Nine popups with nine matching ends: the list is balanced, so depth is the one reason left to
  // refuse it.
  std::vector<MENU_ENTRY> too_deep(9, popup);
  too_deep.insert(too_deep.end(), 9, end);
  // Each list breaks a single rule, and the name is printed if it is accepted after all.
  const Case cases[] = {
      {"empty", {}},
      {"id 0", {{MENU_ENTRY_ITEM, 0, "a", 0}}},
      {"id 65536", {{MENU_ENTRY_ITEM, 65536, "a", 0}}},
      {"item without text", {{MENU_ENTRY_ITEM, 1, nullptr, 0}}},
      {"popup without text", {{MENU_ENTRY_POPUP, 0, nullptr, 0}, end}},
      {"end without popup", {item, end}},
      {"popup left open", {popup, item}},
      {"unknown kind", {{4, 1, "a", 0}}},
      {"nine levels", too_deep},
      {"too many", std::vector<MENU_ENTRY>(MENU_ENTRY_MAX + 1, item)},
  };
  for (const Case& c : cases) EXPECT_FALSE(menu_from_entries(c.entries)) << c.what;
  // The accepted side of both limits: eight levels, and exactly MENU_ENTRY_MAX entries. The
  // innermost popup is empty and the long list repeats id 1, so neither an empty popup nor a
  // duplicate id is a reason to refuse.
  std::vector<MENU_ENTRY> eight(8, popup);
  eight.insert(eight.end(), 8, end);
  EXPECT_TRUE(menu_from_entries(eight));
  EXPECT_TRUE(menu_from_entries(std::vector<MENU_ENTRY>(MENU_ENTRY_MAX, item)));
}

}  // namespace
}  // namespace zenfir
