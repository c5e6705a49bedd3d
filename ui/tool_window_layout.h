#pragma once

// The arithmetic of the tool window ("ツールウィンドウ"), free of the toolkit: its fixed icon
// and drop-down tables, the texts of a drop-down, which filters get a row and in which
// order, the "line" and "show" settings and where everything goes.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zenfir::tool {

// The icon buttons, left to right.
enum class ToolIcon { zoom1, zoom2, zoom3, zoom4, norm, rev, odd, even, mix, autom, mark, del2 };

struct IconEntry {
  ToolIcon icon;
  std::string_view resource;  // the icon's resource name
  int command;                // the main-window command it posts
  bool gap_before;            // a 4-pixel gap separates it from the one before
};
std::span<const IconEntry> icon_table();

inline constexpr int kIconSize = 20;
inline constexpr int kIconGap = 4;
inline constexpr int kMargin = 2;
inline constexpr int kColumnWidth = 252;
inline constexpr int kListWidth = 248;
inline constexpr int kRowHeight = 18;
inline constexpr int kCheckWidth = 208;
inline constexpr int kButtonWidth = 40;
inline constexpr int kButtonHeight = 17;
inline constexpr int kFirstListId = 200;

struct IconPlace {
  int x, y;
};
// Where each icon of icon_table() sits.
std::vector<IconPlace> icon_places();

// One drop-down list: the filter it shows (by its name in the program's language), the label
// mode L and the command offset D.
struct ListEntry {
  std::string_view filter_name;
  int label_mode;
  int offset;
};
std::span<const ListEntry> list_table();

// The items of a drop-down from the filter's checks: one per check from D on whose default
// is not negative (the checks before D, such as the colour lists' heading, are no choice of
// the list: its item k is check k + D); "%s %s" (check 0, check i) when L is negative,
// "[ %s ] %s" (filter, check i) when i < L, the check name alone otherwise.
std::vector<std::string> list_items(std::string_view filter_name, std::span<const std::string> check_names,
                                    std::span<const std::int32_t> check_defaults, int label_mode, int offset);

// What a list shows for a filter's selected item, and which check a list selection stands for.
inline int list_index_of(int selected_item, int offset) { return selected_item - offset; }
inline int check_of_list_index(int list_index, int offset) { return list_index + offset; }

// Filters that get a row: none of the menu types, "no window" and "always on".
bool has_row(std::uint32_t flags);

struct RowCandidate {
  int filter;  // master-list index
  std::uint32_t flags;
};
// The display order of the rows from the chain order: the video filters with a row in chain
// order, then the audio filters with a row in chain order.
std::vector<int> row_order(std::span<const RowCandidate> chain_order);

// Settings of the tool window's section: "line" columns 1..4, "show" bits.
inline constexpr int kShowIcons = 1;
inline constexpr int kShowLists = 2;
inline constexpr int kShowRows = 4;
struct ToolSettings {
  int line = 1;
  int show = kShowIcons | kShowLists | kShowRows;
};
// Stored values brought into range: columns 1..4, "show" within the three bits and never 0.
ToolSettings sanitized(ToolSettings settings);
// Toggles one bit of "show"; a toggle that would leave nothing shown keeps the bit set.
int toggle_show(int show, int bit);

// Context-menu commands.
inline constexpr int kCmdColumns1 = 100;  // .. 103
inline constexpr int kCmdShowIcons = 110;
inline constexpr int kCmdShowLists = 111;
inline constexpr int kCmdShowRows = 112;
// Applies a context-menu command; false for ids that are not one.
bool apply_context_command(ToolSettings& settings, int id);

struct Place {
  int x, y;
};
struct ToolLayout {
  bool icons = false, lists = false, rows = false;
  std::vector<Place> list_places;  // one per list
  std::vector<Place> row_places;   // one per row of the display order (check box; button at x + 208)
  int client_width = 0, client_height = 0;
};
// The layout for the settings, `list_count` lists of `list_height` pixels and `row_count` rows.
ToolLayout layout_tool_window(ToolSettings settings, int list_count, int list_height, int row_count);

// The window title: "%s - %s" with the tool window's name and the profile name.
std::string tool_window_title(std::string_view name, std::string_view profile);

}  // namespace zenfir::tool
