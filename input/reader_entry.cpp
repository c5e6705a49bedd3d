/*
 * Picks the pattern strings out of a reader's file-dialog list and tests a path against them; one
 * matching list is enough to accept it.
 */
#include "input/reader_entry.h"

#include "platform/path.h"

namespace zenfir {

std::vector<std::string_view> InputReaderEntry::pattern_lists() const {
  std::vector<std::string_view> lists;
  for (std::size_t i = 1; i < filter.size(); i += 2) lists.emplace_back(filter[i]);
  return lists;
}

bool InputReaderEntry::accepts_name(std::string_view path) const {
  for (std::string_view patterns : pattern_lists())
    if (path_matches_patterns(path, patterns)) return true;
  return false;
}

}  // namespace zenfir
