/*
 * Builds the records of built-in filters, whose raw pointers lead into storage owned by a
 * BuiltinDeclarations object. A record starts in filter(); tracks() and checks() then copy labels
 * and numbers into deques and point the record at the copies. Adding at the end of a deque moves
 * no element, so earlier records stay valid, but the object must outlive them all.
 */
#include "filter/builtin_declarations.h"

#include <cstdint>

namespace zenfir {

namespace {

// The registry reads pointer values 1..255 of a built-in's texts as string ids.
const char* id_text(int id) { return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(id)); }

}  // namespace

// name_id must be 1..255, since it is stored as a pointer value. The fallback name is only viewed,
// so its text must outlive the record.
BuiltinFilter BuiltinDeclarations::filter(std::uint32_t flags, int name_id, std::string_view fallback_name) {
  BuiltinFilter builtin;
  builtin.table.flags = flags | FF_BUILTIN;
  builtin.table.filter_name = id_text(name_id);
  builtin.name_id = name_id;
  builtin.fallback_name = fallback_name;
  return builtin;
}

const BuiltinDeclarations::Labels& BuiltinDeclarations::labels(const std::vector<BuiltinLabel>& names) {
  Labels& out = labels_.emplace_back();
  for (const BuiltinLabel& label : names) {
    // The copy provides the terminating NUL a string_view may lack. An id of 150 is stored as
    // pointer value 150 with this text as fallback; an id of 0 stores the text's own pointer and
    // an empty fallback.
    const std::string& text = texts_.emplace_back(label.text);
    out.values.push_back(label.id != 0 ? id_text(label.id) : text.c_str());
    out.fallbacks.push_back(label.id != 0 ? std::string_view(text) : std::string_view());
  }
  return out;
}

const std::int32_t* BuiltinDeclarations::numbers(std::vector<std::int32_t> values) {
  return numbers_.emplace_back(std::move(values)).data();
}

// The count comes from names alone, so defaults, mins and maxs each need one value per name, in
// the same order.
void BuiltinDeclarations::tracks(BuiltinFilter& filter, const std::vector<BuiltinLabel>& names,
                                 std::vector<std::int32_t> defaults, std::vector<std::int32_t> mins,
                                 std::vector<std::int32_t> maxs) {
  const Labels& kept = labels(names);
  FILTER& f = filter.table;
  f.track_count = static_cast<std::int32_t>(names.size());
  f.track_names = kept.values.data();
  f.track_defaults = numbers(std::move(defaults));
  f.track_mins = numbers(std::move(mins));
  f.track_maxs = numbers(std::move(maxs));
  filter.track_fallbacks = kept.fallbacks;
}

void BuiltinDeclarations::checks(BuiltinFilter& filter, const std::vector<BuiltinLabel>& names,
                                 std::vector<std::int32_t> defaults) {
  const Labels& kept = labels(names);
  FILTER& f = filter.table;
  f.check_count = static_cast<std::int32_t>(names.size());
  f.check_names = kept.values.data();
  f.check_defaults = numbers(std::move(defaults));
  filter.check_fallbacks = kept.fallbacks;
}

}  // namespace zenfir
