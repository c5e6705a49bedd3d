#pragma once

// Texts by id for callers that keep a C string. Each id is looked up once; its text is
// then answered from the cache, and every text handed out stays valid for the life of the
// cache, even after forget(): callers may keep the pointer for the whole run.

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zenfir {

class StringCache {
 public:
  static constexpr std::size_t kMaxLength = 259;  // bytes, cut on a character boundary

  using Lookup = std::function<std::string(int id)>;
  explicit StringCache(Lookup lookup) : lookup_(std::move(lookup)) {}

  // Never null; "" for a negative id.
  const char* text(int id);

  // Looks every id up again from now on (the language changed). Texts handed out before
  // stay valid.
  void forget();

 private:
  Lookup lookup_;
  std::mutex mutex_;
  std::unordered_map<int, const std::string*> by_id_;
  // Owns every text handed out; a deque never moves its elements.
  std::deque<std::string> texts_;
};

}  // namespace zenfir
