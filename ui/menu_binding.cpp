/*
 * Turns lists of entries into items of a live menu by finding a known command and inserting around
 * it. The profile popup can be rebuilt any number of times, since each rebuild first clears what
 * the last one put there. The reader and output items go in once: their placeholder marks the
 * spot, and its removal makes a later call return false.
 */
#include "ui/menu_binding.h"

#include "output/output_plugins.h"

#include "platform/gui/menu.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"

namespace zenfir {
namespace {

// The separator and the editing popup stay at the end of the profile popup.
constexpr int kFixedProfileEntries = 2;

// Only top-level rows advance the position, as a folder's children go into its own popup. Checked
// ids are collected here and applied by the caller once all rows exist.
void insert_profile_entries(gui::Menu& menu, std::span<const ProfileMenuEntry> entries, std::vector<int>& checked) {
  int position = 0;
  for (const ProfileMenuEntry& entry : entries) {
    if (entry.is_popup()) {
      gui::Menu& folder = menu.insert_popup_at(position++, entry.text);
      for (const ProfileMenuEntry& child : entry.children) {
        folder.append_item(child.command_id, child.text);
        if (child.checked) checked.push_back(child.command_id);
      }
    } else {
      menu.insert_item_at(position++, entry.command_id, entry.text);
      if (entry.checked) checked.push_back(entry.command_id);
    }
  }
}

}  // namespace

gui::Menu* profile_popup(gui::Menu& bar) {
  for (int i = 0; i < bar.count(); ++i) {
    gui::Menu* popup = bar.popup_at(i);
    if (popup && popup->contains(kCmdProfileNew)) return popup;
  }
  return nullptr;
}

void apply_profile_menu(gui::Menu& popup, std::span<const ProfileMenuEntry> entries) {
  while (popup.count() > kFixedProfileEntries) popup.remove_at(0);
  // The disabled row is an ordinary leading entry, so the next rebuild's loop removes it too.
  if (entries.empty()) {
    // Stands in the popup while it lists nothing.
    popup.insert_item_at(0, kCmdProfiles, string_text(kStrNone));
    popup.enable_item(kCmdProfiles, false);
    return;
  }
  std::vector<int> checked;
  insert_profile_entries(popup, entries, checked);
  for (int id : checked) popup.check_radio(kCommandProfileFirst, kCommandProfileLast, id);
}

bool apply_reader_settings_menu(gui::Menu& bar, std::span<const ReaderMenuItem> items) {
  if (!bar.contains(kReaderSettingsPlaceholder)) return false;
  // Inserting each item directly before the placeholder keeps the list's order. An empty list
  // still removes the placeholder.
  for (const ReaderMenuItem& item : items) bar.insert_item_before(kReaderSettingsPlaceholder, item.command_id, item.text);
  return bar.remove_item(kReaderSettingsPlaceholder);
}

bool apply_output_plugin_menu(gui::Menu& bar, std::span<const std::string> names) {
  if (names.empty() || !bar.contains(kCmdOutputPlugins)) return false;
  // Names beyond kMaxOutputPlugins get no item, which bounds the command ids used.
  for (std::size_t i = 0; i < names.size() && i < static_cast<std::size_t>(kMaxOutputPlugins); ++i)
    bar.insert_item_before(kCmdOutputPlugins, kOutputPluginCommandBase + static_cast<int>(i), names[i]);
  return bar.remove_item(kCmdOutputPlugins);
}

}  // namespace zenfir
