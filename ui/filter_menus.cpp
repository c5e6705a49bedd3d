/*
 * Turns registered filters into main-menu entries whose command ids are computed from the filter,
 * and later sets their check marks. build_filter_menus comes first: one walk over the table
 * inserts items before the placeholders, carrying MenuTypeState along so that menu-type filters
 * get consecutive ids and can share a popup. finish_filter_menus takes the returned build and
 * deletes the placeholders, after which nothing can be inserted relative to them. sync_filter_menu
 * works from ids alone and depends on the range that the build left in track_store.
 */
#include "ui/filter_menus.h"

#include <algorithm>

#include "platform/gui/menu.h"
#include "resources/formatted_string.h"
#include "resources/resource_ids.h"

namespace zenfir {
namespace {

// Either flag makes a filter menu-type, which takes away both its ON/OFF entry and its window
// entry.
constexpr std::uint32_t kMenuTypeFlags = FF_MENU_TOGGLES | FF_MENU_RADIO;

int toggle_id(const FilterRecord& r) { return kFilterToggleCommand + r.menu_index; }
int window_id(const FilterRecord& r) { return kFilterWindowCommand + r.menu_index; }

// The sub-folder popup of a plug-in, made on first use at the top of `menu`.
gui::Menu* folder_popup(const FilterTable& table, const FilterRecord& record, gui::Menu* menu,
                        std::vector<gui::Menu*>& popups, int& count) {
  // A null result sends the caller to the ordinary placeholder: there is no menu, or the filter
  // belongs to no listed folder. The popup list is indexed by folder number and may have null
  // gaps, while `count` is the number of popups really made and so the next free position at the
  // top.
  const int folder = table.origin(record).folder;
  if (!menu || folder < 0 || folder >= static_cast<int>(table.folders().size())) return nullptr;
  if (popups.size() <= static_cast<std::size_t>(folder)) popups.resize(static_cast<std::size_t>(folder) + 1, nullptr);
  gui::Menu*& popup = popups[static_cast<std::size_t>(folder)];
  if (!popup) popup = &menu->insert_popup_at(count++, table.folders()[static_cast<std::size_t>(folder)].name);
  return popup;
}

// Items of a menu-type filter: one per named check, the id counter advancing for every check.
struct MenuTypeState {
  // The next free command id, carried from one menu-type filter to the next.
  int next_id = kFirstMenuItemCommand;
  // The last popup made or reused under FF_MENU_POPUP. Filters without that flag leave it alone,
  // so a later FF_MENU_SHARE filter can still join it.
  gui::Menu* previous_popup = nullptr;
  gui::Menu* deinterlace_popup = nullptr;
};

void add_menu_type_items(gui::Menu& bar, FilterTable& table, FilterRecord& record, MenuTypeState& state) {
  const std::uint32_t flags = record.table.flags;
  const bool is_deinterlace = table.deinterlace_filter() == &record;
  const int count = std::max(0, record.table.check_count);
  const int first = state.next_id;
  // The ends of the id range, read back by sync_filter_menu. With no checks the last id is one
  // below the first, an empty range that no chosen id can fall into.
  record.track_store[1] = first;
  record.track_store[2] = first + count - 1;
  // The deinterlace filter reserves ids beyond its present checks, so modes can be numbered
  // without running into the next filter. With 5 checks from 12100 and 96 modes, its range ends at
  // 12104 and the next filter starts at 12196.
  state.next_id += is_deinterlace ? std::max(count, kMaxDeinterlaceModes) : count;

  gui::Menu* popup = nullptr;
  if (flags & FF_MENU_POPUP) {
    // Sharing with no earlier popup falls back to making one here. In the branch without
    // FF_MENU_POPUP it leaves `popup` null, and the items go straight before the placeholder.
    popup = (flags & FF_MENU_SHARE) ? state.previous_popup : nullptr;
    if (!popup) popup = bar.insert_popup_before(kMenuFilterPlaceholder, filter_settings_text(record));
    state.previous_popup = popup;
  } else if (flags & FF_MENU_SHARE) {
    popup = state.previous_popup;
  }
  if (is_deinterlace) state.deinterlace_popup = popup;
  for (int j = 0; j < count; ++j) {
    const std::string_view name = FilterTable::check_name(record, j);
    // An unnamed check gets no item but still uses up its id, so id minus `first` is the check's
    // index. Three checks from 12100 with the middle one unnamed give items 12100 and 12102.
    if (name.empty()) continue;
    if (popup)
      popup->append_item(first + j, name);
    else
      bar.insert_item_before(kMenuFilterPlaceholder, first + j, name);
  }
  if (flags & FF_MENU_SEPARATOR) {
    if (popup)
      popup->append_separator();
    else
      bar.insert_separator_before(kMenuFilterPlaceholder);
  }
}

}  // namespace

bool filter_has_window(const FilterRecord& record) {
  return !(record.table.flags & (FF_NO_WINDOW | kMenuTypeFlags));
}

bool filter_is_menu_type(const FilterRecord& record) { return (record.table.flags & kMenuTypeFlags) != 0; }

std::string filter_settings_text(const FilterRecord& record) {
  const std::string name(FilterTable::name(record));
  if (record.table.flags & FF_PLAIN_TITLE) return name;
  return format_string((record.table.flags & FF_DISPLAY) ? kStrFilterMenuShow : kStrFilterMenuSettings, name.c_str());
}

FilterMenuBuild build_filter_menus(gui::Menu& bar, FilterTable& table) {
  FilterMenuBuild build;
  // Both popups are found through their placeholders, so this has to run before
  // finish_filter_menus removes those.
  build.filter_popup = bar.popup_holding(kVideoFilterPlaceholder);
  build.settings_popup = bar.popup_holding(kVideoSettingsPlaceholder);
  MenuTypeState menu_types;
  for (FilterRecord* record : table.filters()) {
    if (table.is_invalid(*record)) continue;
    const std::uint32_t flags = record->table.flags;
    const std::string name(FilterTable::name(*record));
    // A filter counts as a mode through its registration or its own flag. It gets no ON/OFF item,
    // and its settings item may move into the deinterlace popup.
    const bool mode = table.origin(*record).registered_as_mode || (flags & FF_DEINTERLACE_MODE);
    // A menu-type filter is its items; an ON/OFF entry beside them would switch nothing.
    if (!mode && !(flags & FF_ALWAYS_ON) && !filter_is_menu_type(*record)) {
      // The folder is tried before the audio flag, so an audio filter from a sub-folder also lands
      // in a folder popup of the menu that holds the video placeholder.
      if (gui::Menu* folder =
              folder_popup(table, *record, build.filter_popup, build.filter_folders, build.filter_folder_count))
        folder->append_item(toggle_id(*record), name);
      else
        bar.insert_item_before((flags & FF_AUDIO) ? kAudioFilterPlaceholder : kVideoFilterPlaceholder,
                               toggle_id(*record), name);
    }
    // Import and export entries do not depend on the other branches: a mode or a menu-type filter
    // with these flags gets them too.
    if (flags & FF_IMPORT) bar.insert_item_before(kImportPlaceholder, kFilterImportCommand + record->menu_index, name);
    if (flags & FF_EXPORT) bar.insert_item_before(kExportPlaceholder, kFilterExportCommand + record->menu_index, name);
    if (filter_is_menu_type(*record)) {
      add_menu_type_items(bar, table, *record, menu_types);
    } else if (filter_has_window(*record)) {
      const std::string text = filter_settings_text(*record);
      // This popup is known only once the deinterlace filter has been walked. A mode that comes
      // earlier in the table, or a deinterlace filter without a popup, leaves the settings item to
      // the branches below.
      if (mode && menu_types.deinterlace_popup) {
        menu_types.deinterlace_popup->append_item(window_id(*record), text);
      } else if (flags & FF_DISPLAY) {
        bar.insert_item_before(kDisplayFilterPlaceholder, window_id(*record), text);
      } else if (gui::Menu* folder = folder_popup(table, *record, build.settings_popup, build.settings_folders,
                                                  build.settings_folder_count)) {
        folder->append_item(window_id(*record), text);
      } else {
        bar.insert_item_before((flags & FF_AUDIO) ? kAudioSettingsPlaceholder : kVideoSettingsPlaceholder,
                               window_id(*record), text);
      }
    }
    // The marks are set last because the items must exist first, and the menu-type range must
    // already be numbered.
    sync_filter_menu(bar, *record);
  }
  return build;
}

void finish_filter_menus(gui::Menu& bar, FilterMenuBuild& build) {
  // The placeholders are still there, so the entry after the folder popups is an item.
  auto separate = [](gui::Menu* popup, int folders) {
    // Folder popups fill positions 0 to folders - 1, so position `folders` holds the first entry
    // after them. With no folder popups there is nothing to separate.
    if (!popup || folders <= 0) return;
    const int next = popup->id_at(folders);
    if (next > 0) popup->insert_separator_before(next);
  };
  separate(build.filter_popup, build.filter_folder_count);
  separate(build.settings_popup, build.settings_folder_count);
  // This must follow the separators, which may need a placeholder as their anchor. Each id is
  // removed until none is left, which also covers one that occurs more than once.
  for (int placeholder : {kVideoFilterPlaceholder, kAudioFilterPlaceholder, kVideoSettingsPlaceholder,
                          kAudioSettingsPlaceholder, kMenuFilterPlaceholder, kDisplayFilterPlaceholder,
                          kImportPlaceholder, kExportPlaceholder})
    while (bar.remove_item(placeholder)) {
    }
}

void remove_filter_menu_entries(gui::Menu& bar, const FilterRecord& record) {
  for (int base : {kFilterToggleCommand, kFilterWindowCommand, kFilterImportCommand, kFilterExportCommand})
    bar.remove_item(base + record.menu_index);
}

void sync_filter_menu(gui::Menu& bar, const FilterRecord& record) {
  // Both ids are passed whether or not the filter was given those items, so check_item has to
  // accept an id that is not in the menu.
  bar.check_item(toggle_id(record), FilterTable::is_active(record));
  bar.check_item(window_id(record), (record.table.flags & FF_WINDOW_SHOWN) != 0);
  if (!filter_is_menu_type(record)) return;
  const int first = record.track_store[1];
  const int last = record.track_store[2];
  const auto checks = FilterTable::check_values(record);
  // Radio wins when both menu-type flags are set. For ids 12100 to 12102 and selected item 1, the
  // mark goes to 12101; a selection outside the range leaves the marks as they were.
  if (record.table.flags & FF_MENU_RADIO) {
    const int chosen = first + FilterTable::selected_item(record);
    if (chosen >= first && chosen <= last) bar.check_radio(first, last, chosen);
    return;
  }
  for (std::size_t j = 0; j < checks.size(); ++j) bar.check_item(first + static_cast<int>(j), checks[j] != 0);
}

}  // namespace zenfir
