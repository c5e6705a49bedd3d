#pragma once

// The filters' entries in the main menu: the ON/OFF items of the filter menu, the items that
// show the setting windows, the import and export items, the items of menu-type filters and
// the popups of plug-in sub-folders. Built once after registration, in master-list order,
// before the placeholders of the menu resource.

#include <string>
#include <vector>

#include "filter/filter_table.h"

namespace zenfir {

namespace gui {
class Menu;
}

// Command ids, relative to a filter's menu_index m.
inline constexpr int kFilterToggleCommand = 10001;  // + m: FF_ACTIVE
inline constexpr int kFilterWindowCommand = 11001;  // + m: show or hide the window
inline constexpr int kFilterImportCommand = 14001;  // + m: FM_IMPORT
inline constexpr int kFilterExportCommand = 15001;  // + m: FM_EXPORT
inline constexpr int kFilterCommandSpan = kMaxFilters;
inline constexpr int kFirstMenuItemCommand = 12100;  // items of menu-type filters, in order
// Placeholders of the menu resource the entries go before.
inline constexpr int kVideoFilterPlaceholder = 10000;
inline constexpr int kAudioFilterPlaceholder = 10999;
inline constexpr int kVideoSettingsPlaceholder = 11000;
inline constexpr int kAudioSettingsPlaceholder = 11999;
inline constexpr int kMenuFilterPlaceholder = 11998;
inline constexpr int kDisplayFilterPlaceholder = 10998;
inline constexpr int kImportPlaceholder = 14000;
inline constexpr int kExportPlaceholder = 15000;

// Whether a filter has a setting window: none of FF_NO_WINDOW, FF_MENU_TOGGLES, FF_MENU_RADIO.
bool filter_has_window(const FilterRecord& record);
bool filter_is_menu_type(const FilterRecord& record);
// The text of the settings-menu item: the name with FF_PLAIN_TITLE, else "…の表示" for a
// display filter and "…の設定" for the others.
std::string filter_settings_text(const FilterRecord& record);

// Where the entries of the filters went (kept to finish the menus and for sub-folder popups).
struct FilterMenuBuild {
  gui::Menu* filter_popup = nullptr;    // the popup holding the video ON/OFF placeholder
  gui::Menu* settings_popup = nullptr;  // the popup holding the video settings placeholder
  std::vector<gui::Menu*> filter_folders;    // sub-folder popups, by folder index
  std::vector<gui::Menu*> settings_folders;
  int filter_folder_count = 0;
  int settings_folder_count = 0;
};

// Puts every filter's entries into `bar` (menu-type filters get their items and no ON/OFF entry) and numbers the items of menu-type filters (first
// and last id in track_store[1] and [2]; the deinterlace filter keeps 96 ids for its modes).
FilterMenuBuild build_filter_menus(gui::Menu& bar, FilterTable& table);
// After every func_init: separators after the sub-folder popups, placeholders removed.
void finish_filter_menus(gui::Menu& bar, FilterMenuBuild& build);
// An invalid filter loses its four items.
void remove_filter_menu_entries(gui::Menu& bar, const FilterRecord& record);
// Check marks from the record: ON/OFF, window shown, the items of a menu-type filter.
void sync_filter_menu(gui::Menu& bar, const FilterRecord& record);

}  // namespace zenfir
