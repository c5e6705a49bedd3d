// The tool window's arithmetic without the toolkit: icon places, drop-down texts, which
// filters get rows and in which order, the "line" and "show" settings and the layout.

#include "ui/tool_window_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/zenfir_filter.h"

namespace zenfir::tool {
namespace {

// Icons advance by 20 pixels, with 4 more before the fifth and the eleventh: 62 to 86 and 186 to
// 210.
TEST(ToolWindowLayout, IconsRunLeftToRightWithTheirGaps) {
  const auto places = icon_places();
  const auto icons = icon_table();
  // Both sizes are asserted first because the loops below index fixed arrays of twelve numbers.
  ASSERT_EQ(places.size(), 12u);
  ASSERT_EQ(icons.size(), 12u);
  const int xs[] = {2, 22, 42, 62, 86, 106, 126, 146, 166, 186, 210, 230};
  for (std::size_t i = 0; i < places.size(); ++i) {
    EXPECT_EQ(places[i].x, xs[i]) << icons[i].resource;
    EXPECT_EQ(places[i].y, 2);
  }
  const int commands[] = {9202, 9203, 9204, 9205, 5196, 5197, 5198, 5199, 5200, 5201, 5130, 5132};
  for (std::size_t i = 0; i < icons.size(); ++i) EXPECT_EQ(icons[i].command, commands[i]) << icons[i].resource;
}

TEST(ToolWindowLayout, ListItemsFollowTheLabelMode) {
  const std::vector<std::string> names{"[ 入力 ]", "BT.601", "BT.709", "自動"};
  struct Case {
    const char* what;
    std::vector<std::int32_t> defaults;
    int label_mode, offset;
    std::vector<std::string> items;
  };
  // The label mode decides how many leading items get the filter's name in brackets; a negative
  // mode puts the name of check 0 before each item instead. A negative default marks a push
  // button, so {0, -1, 0, -2} keeps only items 0 and 2.
  const Case cases[] = {
      {"negative L: check 0 before each", {0, 0, 0, 1}, -1, 1, {"[ 入力 ] BT.601", "[ 入力 ] BT.709", "[ 入力 ] 自動"}},
      {"L 1: the first in brackets with the filter", {0, 0, 0, 0}, 1, 0, {"[ 色 ] [ 入力 ]", "BT.601", "BT.709", "自動"}},
      {"L 2: two in brackets", {0, 0, 0, 0}, 2, 0, {"[ 色 ] [ 入力 ]", "[ 色 ] BT.601", "BT.709", "自動"}},
      {"L 0: the names alone", {0, 1, 0, 0}, 0, 0, {"[ 入力 ]", "BT.601", "BT.709", "自動"}},
      {"push buttons are left out", {0, -1, 0, -2}, 0, 0, {"[ 入力 ]", "BT.709"}},
  };
  for (const Case& c : cases) EXPECT_EQ(list_items("色", names, c.defaults, c.label_mode, c.offset), c.items) << c.what;
  EXPECT_TRUE(list_items("色", {}, {}, 1, 0).empty());
  const std::vector<std::string> heading_only{"[ 出力 ]"};
  // With offset 1 the only name is used up as the heading, so the list is empty and does not show
  // a lone prefix.
  EXPECT_TRUE(list_items("色", heading_only, std::vector<std::int32_t>{0}, -1, 1).empty());
}

// The list index is the check number less the offset: check 3 with offset 1 stands at index 2, and
// index 2 leads back to check 3.
TEST(ToolWindowLayout, ListIndexAndCheckDifferByTheOffset) {
  EXPECT_EQ(list_index_of(3, 1), 2);
  EXPECT_EQ(check_of_list_index(2, 1), 3);
  EXPECT_EQ(list_index_of(0, 0), 0);
  EXPECT_EQ(list_table().size(), 6u);
  EXPECT_EQ(list_table()[4].offset, 1);
  EXPECT_EQ(list_table()[3].label_mode, 0);
}

// FF_ACTIVE is added to each excluding flag to show that a filter which is switched on still gets
// no row.
TEST(ToolWindowLayout, OnlyOrdinaryFiltersGetRows) {
  EXPECT_TRUE(has_row(0));
  EXPECT_TRUE(has_row(FF_ACTIVE | FF_AUDIO | FF_CHAIN_LAST));
  for (std::uint32_t flag : {FF_ALWAYS_ON, FF_MENU_TOGGLES, FF_MENU_RADIO, FF_NO_WINDOW})
    EXPECT_FALSE(has_row(flag | FF_ACTIVE)) << flag;
}

// The numbers 9 and 2 drop out because of their flags. The video filters 3, 5, 4 keep their chain
// order, and the audio filters 7, 1 follow in theirs.
TEST(ToolWindowLayout, AudioRowsFollowTheVideoRowsInChainOrder) {
  const RowCandidate chain[] = {
      {7, FF_AUDIO}, {3, 0}, {9, FF_MENU_RADIO}, {1, FF_AUDIO}, {5, 0}, {2, FF_ALWAYS_ON}, {4, 0},
  };
  EXPECT_EQ(row_order(chain), (std::vector<int>{3, 5, 4, 7, 1}));
  EXPECT_TRUE(row_order({}).empty());
}

TEST(ToolWindowLayout, ShowTogglesKeepTheLastPart) {
  EXPECT_EQ(toggle_show(7, kShowIcons), 6);
  EXPECT_EQ(toggle_show(6, kShowIcons), 7);
  // Switching off the only part shown would leave an empty window, so the value comes back
  // unchanged.
  EXPECT_EQ(toggle_show(kShowRows, kShowRows), kShowRows);
  EXPECT_EQ(toggle_show(kShowLists, kShowLists), kShowLists);
  ToolSettings s{1, kShowRows};
  // The result tells whether the command was recognised, not whether anything changed: here it is
  // true although show stays the same. The unknown 104 and 99 below return false and leave line
  // alone.
  EXPECT_TRUE(apply_context_command(s, kCmdShowRows));
  EXPECT_EQ(s.show, kShowRows);
  EXPECT_TRUE(apply_context_command(s, kCmdShowIcons));
  EXPECT_EQ(s.show, kShowRows | kShowIcons);
  EXPECT_TRUE(apply_context_command(s, 103));
  EXPECT_EQ(s.line, 4);
  EXPECT_FALSE(apply_context_command(s, 104));
  EXPECT_FALSE(apply_context_command(s, 99));
  EXPECT_EQ(s.line, 4);
}

TEST(ToolWindowLayout, StoredSettingsAreBroughtIntoRange) {
  struct Case {
    ToolSettings in, out;
  };
  // The line count is clamped to 1 to 4. Of show only the low three bits count, and zero after
  // masking becomes 7: 8 masks to 0 and gives 7, while 12 masks to 4 and stays 4.
  const Case cases[] = {{{1, 7}, {1, 7}}, {{0, 7}, {1, 7}}, {{9, 2}, {4, 2}}, {{2, 0}, {2, 7}}, {{3, 8}, {3, 7}},
                        {{3, 12}, {3, 4}}, {{-1, -1}, {1, 7}}};
  for (const Case& c : cases) {
    const ToolSettings s = sanitized(c.in);
    EXPECT_EQ(s.line, c.out.line) << c.in.line << "," << c.in.show;
    EXPECT_EQ(s.show, c.out.show) << c.in.line << "," << c.in.show;
  }
}

TEST(ToolWindowLayout, SevenRowsInThreeColumns) {
  // Seven rows in three columns need three rows a column, filled downwards, so the seventh starts
  // the third column at 2 + 2 * 252 = 506.
  const ToolLayout l = layout_tool_window({3, kShowRows}, 6, 22, 7);
  EXPECT_FALSE(l.icons);
  EXPECT_FALSE(l.lists);
  ASSERT_TRUE(l.rows);
  ASSERT_EQ(l.row_places.size(), 7u);
  const Place expected[] = {{2, 2}, {2, 20}, {2, 38}, {254, 2}, {254, 20}, {254, 38}, {506, 2}};
  for (std::size_t k = 0; k < 7; ++k) {
    EXPECT_EQ(l.row_places[k].x, expected[k].x) << k;
    EXPECT_EQ(l.row_places[k].y, expected[k].y) << k;
  }
  EXPECT_EQ(l.client_width, 756);
  // A 2 pixel margin above and below three rows of 18 gives 60.
  EXPECT_EQ(l.client_height, 2 + 3 * 18 + 2);
}

TEST(ToolWindowLayout, EverythingShownStacksIconsListsAndRows) {
  const ToolLayout l = layout_tool_window({2, 7}, 6, 22, 5);
  ASSERT_TRUE(l.icons && l.lists && l.rows);
  ASSERT_EQ(l.list_places.size(), 6u);
  // Three lists a column below the icons, then the rows below the lists.
  EXPECT_EQ(l.list_places[0].x, 2);
  EXPECT_EQ(l.list_places[0].y, 24);
  EXPECT_EQ(l.list_places[2].y, 24 + 44);
  EXPECT_EQ(l.list_places[3].x, 254);
  EXPECT_EQ(l.list_places[3].y, 24);
  // The icons take 24 pixels and three lists of 22 take 66; with a margin of 2 the rows start at
  // 92.
  const int rows_top = 24 + 3 * 22 + 2;
  ASSERT_EQ(l.row_places.size(), 5u);
  EXPECT_EQ(l.row_places[0].y, rows_top);
  EXPECT_EQ(l.row_places[2].y, rows_top + 36);
  // Five rows in two columns make three and two, so the fourth row heads the second column.
  EXPECT_EQ(l.row_places[3].x, 254);
  EXPECT_EQ(l.row_places[3].y, rows_top);
  EXPECT_EQ(l.client_width, 504);
  EXPECT_EQ(l.client_height, rows_top + 3 * 18 + 2);
}

TEST(ToolWindowLayout, IconsAloneAndNoRowsAtAll) {
  const ToolLayout icons = layout_tool_window({1, kShowIcons}, 6, 22, 7);
  EXPECT_TRUE(icons.icons);
  EXPECT_TRUE(icons.list_places.empty());
  EXPECT_TRUE(icons.row_places.empty());
  EXPECT_EQ(icons.client_width, 252);
  EXPECT_EQ(icons.client_height, 24);
  const ToolLayout empty_rows = layout_tool_window({1, kShowRows}, 6, 22, 0);
  EXPECT_TRUE(empty_rows.row_places.empty());
  // Without rows only the top margin remains; the lower one is not added.
  EXPECT_EQ(empty_rows.client_height, 2);
}

TEST(ToolWindowLayout, TitleNamesTheProfile) {
  EXPECT_EQ(tool_window_title("ツールウィンドウ", "デフォルト"), "ツールウィンドウ - デフォルト");
}

}  // namespace
}  // namespace zenfir::tool
