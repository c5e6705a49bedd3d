/*
 * Computes, without touching a window, what the tool window shows and where. The fixed tables give
 * the icons and drop-downs, and their order is the order on screen. Settings pass through
 * sanitized() before they are used for the layout, which stacks icons, lists and rows from top to
 * bottom and lets a hidden group take no height.
 */
#include "ui/tool_window_layout.h"

#include <algorithm>
#include <array>

#include "sdk/zenfir_filter.h"

namespace zenfir::tool {
namespace {

constexpr std::array<IconEntry, 12> kIcons{{
    {ToolIcon::zoom1, "ICON_Z_1", 9202, false},
    {ToolIcon::zoom2, "ICON_Z_2", 9203, false},
    {ToolIcon::zoom3, "ICON_Z_3", 9204, false},
    {ToolIcon::zoom4, "ICON_Z_4", 9205, false},
    {ToolIcon::norm, "ICON_I_NORM", 5196, true},
    {ToolIcon::rev, "ICON_I_REV", 5197, false},
    {ToolIcon::odd, "ICON_I_ODD", 5198, false},
    {ToolIcon::even, "ICON_I_EVEN", 5199, false},
    {ToolIcon::mix, "ICON_I_MIX", 5200, false},
    {ToolIcon::autom, "ICON_I_AUTO", 5201, false},
    {ToolIcon::mark, "ICON_MARK", 5130, true},
    {ToolIcon::del2, "ICON_DEL2", 5132, false},
}};

// Mode 1 puts the filter's name before check 0 only, mode 0 before none. Mode -1 puts check 0
// before each item, and offset 1 keeps that check itself out of the list.
constexpr std::array<ListEntry, 6> kLists{{
    {"サイズの変更", 1, 0},
    {"フレームレートの変更", 1, 0},
    {"インターレースの解除", 1, 0},
    {"フィールドオーダー", 0, 0},
    {"色変換の設定", -1, 1},
    {"__COLOR_OUT", -1, 1},
}};

constexpr int kAllShown = kShowIcons | kShowLists | kShowRows;

// Rounds up: 6 entries in 4 columns make 2 per column, which leaves the fourth column empty.
// `columns` must not be 0.
int per_column(int count, int columns) { return (count + columns - 1) / columns; }

}  // namespace

std::span<const IconEntry> icon_table() { return kIcons; }

// The zoom icons start at x 2, 22, 42 and 62; the gap then moves the next one to 86. The last
// starts at 230 and ends at 250, which leaves the margin within one column's 252 pixels.
std::vector<IconPlace> icon_places() {
  std::vector<IconPlace> places;
  int x = kMargin;
  for (const IconEntry& e : kIcons) {
    if (e.gap_before) x += kIconGap;
    places.push_back({x, kMargin});
    x += kIconSize;
  }
  return places;
}

std::span<const ListEntry> list_table() { return kLists; }

std::vector<std::string> list_items(std::string_view filter_name, std::span<const std::string> check_names,
                                    std::span<const std::int32_t> check_defaults, int label_mode, int offset) {
  std::vector<std::string> items;
  const std::string first = check_names.empty() ? std::string() : check_names.front();
  for (std::size_t i = static_cast<std::size_t>(std::max(offset, 0)); i < check_names.size(); ++i) {
    // A check with a negative default is left out; one beyond the end of the defaults is kept.
    if (i < check_defaults.size() && check_defaults[i] < 0) continue;
    const std::string& name = check_names[i];
    if (label_mode < 0)
      items.push_back(first + " " + name);
    else if (static_cast<int>(i) < label_mode)
      items.push_back("[ " + std::string(filter_name) + " ] " + name);
    else
      items.push_back(name);
  }
  return items;
}

bool has_row(std::uint32_t flags) {
  return (flags & (FF_MENU_TOGGLES | FF_MENU_RADIO | FF_NO_WINDOW | FF_ALWAYS_ON)) == 0;
}

// Walks the chain twice, video first, so both groups keep their chain order: video A, audio B,
// video C gives A, C, B.
std::vector<int> row_order(std::span<const RowCandidate> chain_order) {
  std::vector<int> order;
  for (const bool audio : {false, true})
    for (const RowCandidate& c : chain_order)
      if (has_row(c.flags) && ((c.flags & FF_AUDIO) != 0) == audio) order.push_back(c.filter);
  return order;
}

ToolSettings sanitized(ToolSettings settings) {
  settings.line = std::clamp(settings.line, 1, 4);
  // Unknown bits go before the test for 0, so a stored 8 becomes 0 and then shows everything.
  settings.show &= kAllShown;
  if (settings.show == 0) settings.show = kAllShown;
  return settings;
}

// From 7, toggling bit 2 gives 5; from 2 it would give 0, so 2 stays.
int toggle_show(int show, int bit) {
  const int toggled = show ^ bit;
  return toggled == 0 ? show : toggled;
}

// Changes only the settings; the caller has to lay the window out again. Id 102 means three
// columns.
bool apply_context_command(ToolSettings& settings, int id) {
  if (id >= kCmdColumns1 && id < kCmdColumns1 + 4) {
    settings.line = id - kCmdColumns1 + 1;
    return true;
  }
  switch (id) {
    case kCmdShowIcons: settings.show = toggle_show(settings.show, kShowIcons); return true;
    case kCmdShowLists: settings.show = toggle_show(settings.show, kShowLists); return true;
    case kCmdShowRows: settings.show = toggle_show(settings.show, kShowRows); return true;
    default: return false;
  }
}

ToolLayout layout_tool_window(ToolSettings settings, int list_count, int list_height, int row_count) {
  // Guarantees at least one column, which the divisions below rely on.
  settings = sanitized(settings);
  const int columns = settings.line;
  ToolLayout l;
  int y = kMargin;
  l.icons = (settings.show & kShowIcons) != 0;
  if (l.icons) y = kMargin + kIconSize + kMargin;
  l.lists = (settings.show & kShowLists) != 0;
  if (l.lists && list_count > 0) {
    // Fills column by column. With 6 lists in 2 columns, 3 go in each, so list 4 is second in the
    // right column, at x 254.
    const int per = per_column(list_count, columns);
    for (int k = 0; k < list_count; ++k)
      l.list_places.push_back({(k / per) * kColumnWidth + kMargin, y + (k % per) * list_height});
    y += list_height * per + kMargin;
  }
  l.rows = (settings.show & kShowRows) != 0;
  if (l.rows && row_count > 0) {
    const int per = per_column(row_count, columns);
    for (int k = 0; k < row_count; ++k)
      l.row_places.push_back({(k / per) * kColumnWidth + kMargin, y + (k % per) * kRowHeight});
    y += kRowHeight * per + kMargin;
  }
  l.client_width = columns * kColumnWidth;
  // y already includes the margin below the last group shown.
  l.client_height = y;
  return l;
}

std::string tool_window_title(std::string_view name, std::string_view profile) {
  return std::string(name) + " - " + std::string(profile);
}

}  // namespace zenfir::tool
