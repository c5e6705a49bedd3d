/*
 * Keeps a fixed number of recent paths, newest first, and turns them into numbered menu items. The
 * vector's size is the list's length and free places are empty strings, so a place's index, its
 * menu command and its number stay tied together.
 */
#include "edit/history.h"

#include <algorithm>

#include "resources/resource_ids.h"
#include "resources/strings.h"

namespace zenfir {

RecentFiles::RecentFiles(int length) : entries_(static_cast<std::size_t>(std::clamp(length, 0, kMaxHistoryEntries))) {}

void RecentFiles::assign(std::vector<std::string> entries) {
  // Resized before the move, so the list keeps its length however many entries were stored.
  entries.resize(entries_.size());
  entries_ = std::move(entries);
}

void RecentFiles::add(std::string_view path) {
  if (entries_.empty() || path.empty()) return;
  const std::size_t last = entries_.size() - 1;
  // The last place is overwritten anyway, so only the places before it are searched.
  std::size_t found = last;
  for (std::size_t i = 0; i < last; ++i) {
    if (entries_[i] == path) {
      found = i;
      break;
    }
  }
  // With a, b, c, d, adding c finds place 2 and gives c, a, b, d; adding x starts at place 3 and
  // drops d.
  for (std::size_t i = found; i > 0; --i) entries_[i] = std::move(entries_[i - 1]);
  entries_[0] = std::string(path);
}

void RecentFiles::clear() {
  for (auto& entry : entries_) entry.clear();
}

std::optional<std::string> RecentFiles::entry_for_command(int command_id) const {
  const int index = command_id - kHistoryCommandBase;
  if (index < 0 || index >= length()) return std::nullopt;
  const std::string& entry = entries_[static_cast<std::size_t>(index)];
  if (entry.empty()) return std::nullopt;
  return entry;
}

std::vector<HistoryMenuItem> history_menu_items(const RecentFiles& history) {
  std::vector<HistoryMenuItem> items;
  const auto& entries = history.entries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].empty()) continue;
    // The tenth place gets 0; a skipped free place leaves a gap in the numbers.
    const int number = i < 9 ? static_cast<int>(i) + 1 : 0;
    items.push_back({kHistoryCommandBase + static_cast<int>(i), "&" + std::to_string(number) + " " + entries[i], true});
  }
  if (items.empty()) items.push_back({kHistoryCommandBase, string_text(kStrNone), false});
  return items;
}

}  // namespace zenfir
