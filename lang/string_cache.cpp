#include "lang/string_cache.h"

#include "resources/dialog.h"

namespace zenfir {

const char* StringCache::text(int id) {
  if (id < 0) return "";
  std::lock_guard lock(mutex_);
  if (id < kSlots) {
    std::optional<std::string>& slot = slots_[static_cast<std::size_t>(id)];
    if (!slot) slot = fit_dialog_text(lookup_(id), kMaxLength + 1);
    return slot->c_str();
  }
  std::string& buffer = ring_[next_];
  next_ = (next_ + 1) % kRing;
  buffer = fit_dialog_text(lookup_(id), kMaxLength + 1);
  return buffer.c_str();
}

}  // namespace zenfir
