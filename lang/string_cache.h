#pragma once

// Texts by id for callers that keep a C string: ids 0..255 are looked up once and then
// answered from their slot for the rest of the run; a higher id takes the next of 8
// buffers in turn, so its text stays valid until 8 further lookups of such ids.

#include <array>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace zenfir {

class StringCache {
 public:
  static constexpr int kSlots = 256;
  static constexpr std::size_t kRing = 8;
  static constexpr std::size_t kMaxLength = 259;  // bytes, cut on a character boundary

  using Lookup = std::function<std::string(int id)>;
  explicit StringCache(Lookup lookup) : lookup_(std::move(lookup)) {}

  // Never null; "" for a negative id.
  const char* text(int id);

 private:
  Lookup lookup_;
  std::mutex mutex_;
  std::array<std::optional<std::string>, kSlots> slots_;
  std::array<std::string, kRing> ring_;
  std::size_t next_ = 0;
};

}  // namespace zenfir
