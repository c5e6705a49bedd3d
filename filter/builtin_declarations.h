#pragma once

// What the declaration of a built-in filter is made of: the record, and the label arrays,
// ranges and extra-data blocks it points to, which live as long as the declarations do.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "filter/builtin_filters.h"

namespace zenfir {

// A label shown for a track, a check or a menu item.
struct BuiltinLabel {
  int id = 0;             // string id 1..255; 0: `text` is shown as it is, in every language
  std::string_view text;  // shown when the string table has no text for `id`
};

class BuiltinDeclarations {
 public:
  // A record named by string id, FF_BUILTIN added to `flags`.
  static BuiltinFilter filter(std::uint32_t flags, int name_id, std::string_view fallback_name);

  void tracks(BuiltinFilter& filter, const std::vector<BuiltinLabel>& names, std::vector<std::int32_t> defaults,
              std::vector<std::int32_t> mins, std::vector<std::int32_t> maxs);
  void checks(BuiltinFilter& filter, const std::vector<BuiltinLabel>& names, std::vector<std::int32_t> defaults);

  // A block (extra data, its defaults) that stays where it is as long as the declarations.
  template <class T>
  T& keep(T value) {
    auto block = std::make_shared<T>(std::move(value));
    T& kept = *block;
    blocks_.push_back(std::move(block));
    return kept;
  }

 private:
  struct Labels {
    std::vector<const char*> values;           // a string id as a pointer value, or a kept text
    std::vector<std::string_view> fallbacks;   // per label; "" for a text shown as it is
  };
  const Labels& labels(const std::vector<BuiltinLabel>& names);
  const std::int32_t* numbers(std::vector<std::int32_t> values);

  // Deques: what the records point to stays in place as more is declared.
  std::deque<Labels> labels_;
  std::deque<std::vector<std::int32_t>> numbers_;
  std::deque<std::string> texts_;
  std::deque<std::shared_ptr<void>> blocks_;
};

}  // namespace zenfir
