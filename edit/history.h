#pragma once

// The recent-file history ("loadhistory" entries, most recent first) and the items of its
// menu "最近使ったファイル", described without any widget toolkit.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resources/resource_ids.h"

namespace zenfir {

inline constexpr int kMaxHistoryEntries = 10;
// The menu's placeholder item stands for entry 0; entry i is command base + i.
inline constexpr int kHistoryCommandBase = kCmdRecentFiles;

class RecentFiles {
 public:
  // length: "loadhistory", clamped to 0..10.
  explicit RecentFiles(int length = 8);

  int length() const { return static_cast<int>(entries_.size()); }
  // Always length() entries; empty strings are free places.
  const std::vector<std::string>& entries() const { return entries_; }
  // Takes the stored entries (extra ones dropped, missing ones empty).
  void assign(std::vector<std::string> entries);

  // Moves the path to the front, or inserts it there dropping the last entry. Nothing is
  // stored with a length of 0 or for an empty path.
  void add(std::string_view path);
  void clear();

  // The entry behind a menu command, or nullopt for other commands and free places.
  std::optional<std::string> entry_for_command(int command_id) const;

 private:
  std::vector<std::string> entries_;
};

struct HistoryMenuItem {
  int command_id = 0;
  std::string text;
  bool enabled = true;
  bool operator==(const HistoryMenuItem&) const = default;
};

// "&1 path" … "&9 path", "&0 path" for every stored entry; a grayed "なし" at 5596 when
// nothing is stored.
std::vector<HistoryMenuItem> history_menu_items(const RecentFiles& history);

}  // namespace zenfir
