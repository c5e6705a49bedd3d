#pragma once

// The profile entries of the "プロファイル" popup as a plain description: the user
// interface inserts them before the popup's last two items (the separator and
// "プロファイルの編集") whenever the list changes.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "resources/resource_ids.h"

namespace zenfir {

// The commands of the profile list: one per entry.
inline constexpr int kCommandProfileFirst = 8006;   // 8006 + list index
inline constexpr int kCommandProfileLast = 8101;
inline constexpr int kMaxProfileFolderPopups = 32;

struct ProfileMenuEntry {
  std::string text;
  int command_id = 0;  // 0 for a folder popup
  bool checked = false;  // radio check of the current profile
  std::vector<ProfileMenuEntry> children;  // a folder popup's items
  bool is_popup() const { return command_id == 0; }
  friend bool operator==(const ProfileMenuEntry&, const ProfileMenuEntry&) = default;
};

// The entries for a list of 96 names (empty = free entry), in list order. A folder
// profile is shown under its own name inside a popup named after its folder, the popup
// placed where its first profile comes; beyond 32 popups the full name is listed directly.
std::vector<ProfileMenuEntry> build_profile_menu(std::span<const std::string> names, std::string_view current);

// The list index a command chooses, or -1 for other commands.
int profile_index_of_command(int command_id);

}  // namespace zenfir
