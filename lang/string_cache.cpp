/*
 * Keeps a C string for each id asked for; text() looks an id up once, until forget() makes it do
 * so again.
 */
#include "lang/string_cache.h"

#include "resources/dialog.h"

namespace zenfir {

const char* StringCache::text(int id) {
  if (id < 0) return "";
  std::lock_guard lock(mutex_);
  if (const auto found = by_id_.find(id); found != by_id_.end()) return found->second->c_str();
  const std::string& stored = texts_.emplace_back(fit_dialog_text(lookup_(id), kMaxLength + 1));
  by_id_.emplace(id, &stored);
  return stored.c_str();
}

void StringCache::forget() {
  std::lock_guard lock(mutex_);
  // Only the index is emptied; texts_ stays, so pointers already handed out remain valid.
  by_id_.clear();
}

}  // namespace zenfir
