/*
 * Keeps the filter records in an array on the heap and finds them by position, address, name or
 * key. append copies a record into the next slot, puts its origin under the same index and lists
 * the slot's address; index_of turns such an address back into the index, and record_of and origin
 * build on that. The static accessors turn a record's pointers and counts into bounded spans or
 * fallback values. The deinterlace filter must be set before its modes are added, or they get no
 * check entry. clear drops the storage, so pointers handed out earlier die with it.
 */
#include "filter/filter_table.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "platform/program_instance.h"
#include "platform/library.h"

namespace zenfir {

// Records and origins run in parallel: the same index belongs to the same filter. The arrays never
// grow, so a record's address holds until clear, and both list_ and the fp pointers depend on
// that.
struct FilterTable::Storage {
  std::array<FilterRecord, kMaxFilters> records{};
  std::array<FilterOrigin, kMaxFilters> origins{};
  std::deque<std::string> texts;  // deque: kept c_str() pointers stay valid as it grows
  // The deinterlace filter's checks are the modes; more than 32 of them must not spill
  // over the record's own 32-entry arrays.
  std::array<std::int32_t, kMaxDeinterlaceModes> mode_values{};
  std::array<std::int32_t, kMaxDeinterlaceModes> mode_defaults{};
  std::array<const char*, kMaxDeinterlaceModes> mode_names{};
};

FilterTable::FilterTable() : storage_(std::make_unique<Storage>()) {}
FilterTable::~FilterTable() = default;

FilterRecord* FilterTable::at(int index) {
  return index >= 0 && index < count_ ? list_[static_cast<std::size_t>(index)] : nullptr;
}
const FilterRecord* FilterTable::at(int index) const {
  return index >= 0 && index < count_ ? list_[static_cast<std::size_t>(index)] : nullptr;
}

// Works by address alone and reads nothing through fp, so a foreign pointer just yields -1. It
// needs table at the very start of the record: with records of size S, base + 2*S gives 2, base +
// 2*S + 4 gives -1, and a slot at or past count_ gives -1 too.
int FilterTable::index_of(const FILTER* fp) const {
  if (!fp) return -1;
  const auto* base = reinterpret_cast<const std::byte*>(storage_->records.data());
  const auto* p = reinterpret_cast<const std::byte*>(fp);
  if (p < base) return -1;
  const auto offset = static_cast<std::size_t>(p - base);
  if (offset % sizeof(FilterRecord) != 0) return -1;
  const auto index = offset / sizeof(FilterRecord);
  return index < static_cast<std::size_t>(count_) ? static_cast<int>(index) : -1;
}

FilterRecord* FilterTable::record_of(FILTER* fp) { return at(index_of(fp)); }
const FilterRecord* FilterTable::record_of(const FILTER* fp) const { return at(index_of(fp)); }

std::string_view FilterTable::name(const FilterRecord& record) {
  const char* text = record.table.filter_name;
  // Built-in ids are replaced at registration; a pointer value below 256 never is a text.
  if (!text || reinterpret_cast<std::uintptr_t>(text) < 256) return {};
  return text;
}

FilterRecord* FilterTable::find_by_name(std::string_view wanted) {
  for (FilterRecord* record : filters())
    if (name(*record) == wanted) return record;
  return nullptr;
}

FilterRecord* FilterTable::find_by_key(std::string_view wanted) {
  for (FilterRecord* record : filters())
    if (key(*record) == wanted) return record;
  return nullptr;
}

std::string_view FilterTable::key_name(const FilterRecord& record) const {
  const std::string& own = origin(record).builtin_name;
  return own.empty() ? name(record) : std::string_view(own);
}

std::string FilterTable::key(const FilterRecord& record) const {
  const int folder = origin(record).folder;
  if (folder >= 0 && folder < static_cast<int>(folders_.size()))
    return "<" + folders_[static_cast<std::size_t>(folder)].name + ">" + std::string(key_name(record));
  return std::string(key_name(record));
}

const FilterOrigin& FilterTable::origin(const FilterRecord& record) const {
  static const FilterOrigin none;
  const int index = index_of(&record.table);
  return index < 0 ? none : storage_->origins[static_cast<std::size_t>(index)];
}

// For a record outside the list the caller gets a shared scratch origin, emptied on each such
// call, so what was written to it does not show up the next time.
FilterOrigin& FilterTable::origin(FilterRecord& record) {
  static FilterOrigin none;
  const int index = index_of(&record.table);
  if (index < 0) {
    none = FilterOrigin{};
    return none;
  }
  return storage_->origins[static_cast<std::size_t>(index)];
}

namespace {

// A negative count becomes 0, since cast to size_t it would turn into a huge span; with limit 96,
// a count of 100 becomes 96.
int clamp_count(std::int32_t count, int limit) { return std::clamp<std::int32_t>(count, 0, limit); }

}  // namespace

std::span<std::int32_t> FilterTable::track_values(FilterRecord& record) {
  if (!record.table.track_values) return {};
  return {record.table.track_values, static_cast<std::size_t>(clamp_count(record.table.track_count, FILTER_MAX_TRACKS))};
}
std::span<const std::int32_t> FilterTable::track_values(const FilterRecord& record) {
  if (!record.table.track_values) return {};
  return {record.table.track_values, static_cast<std::size_t>(clamp_count(record.table.track_count, FILTER_MAX_TRACKS))};
}

namespace {
// The deinterlace filter points check_values at its larger store; everybody else at the record's.
int check_limit(const FilterRecord& record) {
  return record.table.check_values == record.check_store ? FILTER_MAX_CHECKS : kMaxDeinterlaceModes;
}
}  // namespace

std::span<std::int32_t> FilterTable::check_values(FilterRecord& record) {
  if (!record.table.check_values) return {};
  return {record.table.check_values, static_cast<std::size_t>(clamp_count(record.table.check_count, check_limit(record)))};
}
std::span<const std::int32_t> FilterTable::check_values(const FilterRecord& record) {
  if (!record.table.check_values) return {};
  return {record.table.check_values, static_cast<std::size_t>(clamp_count(record.table.check_count, check_limit(record)))};
}

// Does not check track against the count; the caller must pass an index inside track_values, as
// reset_to_defaults does.
std::int32_t FilterTable::track_default(const FilterRecord& record, int track) {
  return record.table.track_defaults ? record.table.track_defaults[track] : 0;
}
std::int32_t FilterTable::track_min(const FilterRecord& record, int track) {
  return record.table.track_mins ? record.table.track_mins[track] : 0;
}
std::int32_t FilterTable::track_max(const FilterRecord& record, int track) {
  return record.table.track_maxs ? record.table.track_maxs[track] : kDefaultTrackMax;
}
std::int32_t FilterTable::check_default(const FilterRecord& record, int check) {
  return record.table.check_defaults ? record.table.check_defaults[check] : 0;
}

std::string_view FilterTable::track_name(const FilterRecord& record, int track) {
  if (!record.table.track_names || track < 0 || track >= record.table.track_count) return {};
  const char* text = record.table.track_names[track];
  return text && reinterpret_cast<std::uintptr_t>(text) >= 256 ? std::string_view(text) : std::string_view();
}
std::string_view FilterTable::check_name(const FilterRecord& record, int check) {
  if (!record.table.check_names || check < 0 || check >= record.table.check_count) return {};
  const char* text = record.table.check_names[check];
  return text && reinterpret_cast<std::uintptr_t>(text) >= 256 ? std::string_view(text) : std::string_view();
}

std::int32_t FilterTable::clamp_track(const FilterRecord& record, int track, std::int32_t value) {
  const std::int32_t lo = track_min(record, track);
  const std::int32_t hi = track_max(record, track);
  // std::clamp is undefined when the minimum exceeds the maximum, so such a range collapses to lo.
  // A track with minimum 300 and no track_maxs has hi = 256 and gets 300 for every value.
  return lo <= hi ? std::clamp(value, lo, hi) : lo;
}

void FilterTable::reset_to_defaults(FilterRecord& record) {
  auto tracks = track_values(record);
  for (std::size_t i = 0; i < tracks.size(); ++i) tracks[i] = track_default(record, static_cast<int>(i));
  auto checks = check_values(record);
  for (std::size_t i = 0; i < checks.size(); ++i) checks[i] = check_default(record, static_cast<int>(i));
  if (record.table.flags & FF_MENU_RADIO) {
    // The selected item is the first check declared on (item 0 when none is).
    int selected = 0;
    // Defaults of 0, -1, 1, 1 select item 2: the negative one marks a push button and does not
    // count as on.
    for (std::size_t i = 0; i < checks.size(); ++i)
      if (check_default(record, static_cast<int>(i)) > 0) {
        selected = static_cast<int>(i);
        break;
      }
    // Written after the track loop, so the selected item stands even where track_values points at
    // track_store.
    record.track_store[0] = selected;
  }
  if (record.table.flags & FF_EXTRA_DATA) {
    auto data = extra_data(record);
    auto defaults = extra_defaults(record);
    // Both spans take their length from extra_size, so when neither is empty they are equally long
    // and the copy stays inside both.
    if (!data.empty() && !defaults.empty()) std::memcpy(data.data(), defaults.data(), data.size());
  }
}

std::span<std::byte> FilterTable::extra_data(FilterRecord& record) {
  if (!record.table.extra_data || record.table.extra_size <= 0) return {};
  return {static_cast<std::byte*>(record.table.extra_data), static_cast<std::size_t>(record.table.extra_size)};
}
std::span<const std::byte> FilterTable::extra_defaults(const FilterRecord& record) {
  if (!record.table.extra_defaults || record.table.extra_size <= 0) return {};
  return {static_cast<const std::byte*>(record.table.extra_defaults), static_cast<std::size_t>(record.table.extra_size)};
}

void FilterTable::set_active_flag(FilterRecord& record, bool on) {
  if (on)
    record.table.flags |= FF_ACTIVE;
  else
    record.table.flags &= ~static_cast<std::uint32_t>(FF_ACTIVE);
}

bool FilterTable::is_chainable(const FilterRecord& record) {
  return record.table.func_proc && !(record.table.flags & (FF_DEINTERLACE_MODE | FF_DISPLAY));
}

FilterRecord* FilterTable::deinterlace_mode(int index) const {
  return index >= 0 && index < static_cast<int>(modes_.size()) ? modes_[static_cast<std::size_t>(index)] : nullptr;
}

int FilterTable::deinterlace_mode_index(const FilterRecord& record) const {
  const auto it = std::find(modes_.begin(), modes_.end(), &record);
  return it == modes_.end() ? -1 : static_cast<int>(it - modes_.begin());
}

FilterRecord* FilterTable::append(const FilterRecord& record, FilterOrigin origin) {
  if (count_ >= kMaxFilters) return nullptr;
  const auto index = static_cast<std::size_t>(count_);
  FilterRecord& slot = storage_->records[index];
  slot = record;
  storage_->origins[index] = std::move(origin);
  list_[index] = &slot;
  ++count_;
  // list_ has kMaxFilters + 1 entries, so the closing null fits even when the 128th filter has
  // been added and count_ is 128.
  list_[static_cast<std::size_t>(count_)] = nullptr;
  return &slot;
}

int FilterTable::folder_index(std::string_view name) {
  for (std::size_t i = 0; i < folders_.size(); ++i)
    if (folders_[i].name == name) return static_cast<int>(i);
  // Tested only after the search, so a known folder is still found when all places are taken.
  // Folders are only appended until clear, so an index stored in FilterOrigin::folder stays right.
  if (folders_.size() >= static_cast<std::size_t>(kMaxPluginFolders)) return -1;
  folders_.push_back(PluginFolder{std::string(name), {}});
  return static_cast<int>(folders_.size() - 1);
}

// Returns the address of the stored string's own characters; in a vector, growth would move short
// strings, whose characters can lie inside the string object.
const char* FilterTable::keep_text(std::string text) { return storage_->texts.emplace_back(std::move(text)).c_str(); }

// Starts the checks at zero and points them at the larger arrays; check_limit then sees a pointer
// other than check_store and allows 96. Passing null only forgets the filter.
void FilterTable::set_deinterlace_filter(FilterRecord* record) {
  deinterlace_filter_ = record;
  if (!record) return;
  record->table.check_count = 0;
  record->table.check_values = storage_->mode_values.data();
  record->table.check_defaults = storage_->mode_defaults.data();
  record->table.check_names = storage_->mode_names.data();
}

// The mode is listed first and then gets the next check: with check_count at 3, its name goes to
// entry 3 and the count becomes 4. The name pointer is stored, not the text, so the text must live
// as long as the check can be shown.
bool FilterTable::add_deinterlace_mode(FilterRecord& mode) {
  modes_.push_back(&mode);
  origin(mode).registered_as_mode = true;
  if (!deinterlace_filter_) return true;
  const int n = deinterlace_filter_->table.check_count;
  if (n >= kMaxDeinterlaceModes) return false;
  storage_->mode_names[static_cast<std::size_t>(n)] = mode.table.filter_name;
  storage_->mode_defaults[static_cast<std::size_t>(n)] = 0;
  deinterlace_filter_->table.check_count = n + 1;
  return true;
}

// Frees the records and kept texts, so the lists that point into them are emptied in the same
// call; callers must drop their own record, fp and text pointers.
void FilterTable::clear() {
  storage_ = std::make_unique<Storage>();
  list_.fill(nullptr);
  count_ = 0;
  folders_.clear();
  modes_.clear();
  deinterlace_filter_ = nullptr;
  field_order_filter_ = nullptr;
}

FilterTable& filter_table() {
  return ProgramInstance<FilterTable>::get();
}

}  // namespace zenfir
