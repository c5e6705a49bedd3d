#include <gtest/gtest.h>

#include "edit/history.h"
#include "resources/resource_ids.h"

namespace zenfir {
namespace {

using Entries = std::vector<std::string>;

TEST(RecentFiles, MostRecentFirstWithoutDuplicates) {
  RecentFiles history(4);
  for (const char* path : {"/a.avi", "/b.avi", "/c.avi"}) history.add(path);
  EXPECT_EQ(history.entries(), (Entries{"/c.avi", "/b.avi", "/a.avi", ""}));
  // A known path moves to the front; the others keep their order.
  history.add("/a.avi");
  EXPECT_EQ(history.entries(), (Entries{"/a.avi", "/c.avi", "/b.avi", ""}));
  history.add("/d.avi");
  history.add("/e.avi");
  // Full: the oldest falls off the end.
  EXPECT_EQ(history.entries(), (Entries{"/e.avi", "/d.avi", "/a.avi", "/c.avi"}));
  // Comparison is exact, as the file system compares names.
  history.add("/E.avi");
  EXPECT_EQ(history.entries(), (Entries{"/E.avi", "/e.avi", "/d.avi", "/a.avi"}));
  // The last entry is not searched: it is overwritten either way.
  history.add("/a.avi");
  EXPECT_EQ(history.entries(), (Entries{"/a.avi", "/E.avi", "/e.avi", "/d.avi"}));
}

TEST(RecentFiles, LengthEdges) {
  RecentFiles one(1);
  one.add("/a.avi");
  one.add("/b.avi");
  EXPECT_EQ(one.entries(), (Entries{"/b.avi"}));

  RecentFiles none(0);
  none.add("/a.avi");
  EXPECT_TRUE(none.entries().empty());

  EXPECT_EQ(RecentFiles(25).length(), kMaxHistoryEntries);
  EXPECT_EQ(RecentFiles(-3).length(), 0);

  RecentFiles stored(3);
  stored.assign({"/x", "", "/y", "/z", "/w"});
  EXPECT_EQ(stored.entries(), (Entries{"/x", "", "/y"}));
  stored.add("");
  EXPECT_EQ(stored.entries(), (Entries{"/x", "", "/y"}));
  stored.clear();
  EXPECT_EQ(stored.entries(), (Entries{"", "", ""}));
}

TEST(RecentFiles, MenuItems) {
  RecentFiles history(10);
  EXPECT_EQ(history_menu_items(history), (std::vector<HistoryMenuItem>{{5596, "なし", false}}));

  for (int i = 10; i >= 1; --i) history.add("/f" + std::to_string(i));
  const auto items = history_menu_items(history);
  ASSERT_EQ(items.size(), 10u);
  EXPECT_EQ(items[0], (HistoryMenuItem{5596, "&1 /f1", true}));
  EXPECT_EQ(items[8], (HistoryMenuItem{5604, "&9 /f9", true}));
  EXPECT_EQ(items[9], (HistoryMenuItem{5605, "&0 /f10", true}));
  EXPECT_EQ(history.entry_for_command(5597), "/f2");
  EXPECT_EQ(history.entry_for_command(5606), std::nullopt);
  EXPECT_EQ(history.entry_for_command(kCmdClearHistory), std::nullopt);

  // Free places get no item but keep the numbering of their neighbours.
  RecentFiles gaps(3);
  gaps.assign({"/a", "", "/c"});
  EXPECT_EQ(history_menu_items(gaps), (std::vector<HistoryMenuItem>{{5596, "&1 /a", true}, {5598, "&3 /c", true}}));
  EXPECT_EQ(gaps.entry_for_command(5597), std::nullopt);
}

}  // namespace
}  // namespace zenfir
