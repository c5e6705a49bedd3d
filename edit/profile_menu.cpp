/*
 * Turns the flat profile list into menu entries, grouping names with a folder part under one popup
 * per folder, and turns a chosen command back into a list index. Both directions rest on the
 * command id being kCommandProfileFirst plus that index.
 */
#include "edit/profile_menu.h"

#include "edit/profile_name.h"

namespace zenfir {

std::vector<ProfileMenuEntry> build_profile_menu(std::span<const std::string> names, std::string_view current) {
  std::vector<ProfileMenuEntry> entries;
  // Popups by folder name, as positions in `entries`.
  std::vector<std::pair<std::string, std::size_t>> popups;
  // Ids 8006 to 8101 cover indexes 0 to 95; names beyond that get no entry.
  for (std::size_t i = 0; i < names.size() && static_cast<int>(i) <= kCommandProfileLast - kCommandProfileFirst; ++i) {
    const std::string& name = names[i];
    // Skipped entries still use up their index, so the ids of later names do not shift.
    if (name.empty()) continue;
    ProfileMenuEntry item;
    item.command_id = kCommandProfileFirst + static_cast<int>(i);
    item.checked = same_profile_name(name, current);
    const auto parts = parse_profile_name(name);
    if (!parts || parts->folder.empty()) {
      item.text = name;
      entries.push_back(std::move(item));
      continue;
    }
    // Popups are remembered by position because push_back may move the entries and leave pointers
    // dangling.
    std::size_t popup = entries.size();
    bool found = false;
    for (const auto& [folder, at] : popups) {
      if (folder == parts->folder) {
        popup = at;
        found = true;
        break;
      }
    }
    if (!found) {
      if (static_cast<int>(popups.size()) >= kMaxProfileFolderPopups) {
        item.text = name;
        entries.push_back(std::move(item));
        continue;
      }
      ProfileMenuEntry folder_entry;
      folder_entry.text = std::string(parts->folder);
      entries.push_back(std::move(folder_entry));
      popups.emplace_back(std::string(parts->folder), popup);
    }
    item.text = std::string(parts->name);
    entries[popup].children.push_back(std::move(item));
  }
  return entries;
}

int profile_index_of_command(int command_id) {
  if (command_id < kCommandProfileFirst || command_id > kCommandProfileLast) return -1;
  return command_id - kCommandProfileFirst;
}

}  // namespace zenfir
