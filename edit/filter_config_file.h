#pragma once

// The filter configuration file (".cfg"): every filter's settings of one profile.
//
//   36 bytes   "Zenfir FilterConfigFile version 0.1" and its NUL
//   then one record per filter, little-endian:
//     u32        record size in bytes, this word included
//     k + 1      the filter key and its NUL
//     u32        item count n (4, or 5 with FF_EXTRA_DATA)
//     u32 × n    size of each item
//     items      0 flags word, 1 chain position, 2 track values, 3 check values, 4 extra data
//
// Files are read as hostile: a record smaller than 12 bytes or running past the end
// ends the walk; a record whose key is not terminated inside it, or whose item table or
// items do not fit inside it, is malformed and matches no filter.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zenfir {

inline constexpr std::string_view kFilterConfigHeader = "Zenfir FilterConfigFile version 0.1";
inline constexpr std::size_t kFilterConfigHeaderSize = 36;  // the text and its NUL
inline constexpr std::size_t kMinFilterConfigRecordSize = 12;
// A larger file is not read (treated as missing): no filter needs nearly as much.
inline constexpr std::size_t kMaxFilterConfigFileSize = 64u << 20;

inline constexpr int kFilterConfigItemFlags = 0;
inline constexpr int kFilterConfigItemChainPosition = 1;
inline constexpr int kFilterConfigItemTracks = 2;
inline constexpr int kFilterConfigItemChecks = 3;
inline constexpr int kFilterConfigItemExtra = 4;

// One filter's settings as stored.
struct FilterConfigRecord {
  std::string key;
  uint32_t flags = 0;
  int32_t chain_position = 0;
  std::vector<int32_t> tracks;
  std::vector<int32_t> checks;
  std::optional<std::vector<std::byte>> extra;  // present for FF_EXTRA_DATA filters
  friend bool operator==(const FilterConfigRecord&, const FilterConfigRecord&) = default;
};

// The whole file: header, then the records in the given order.
std::vector<std::byte> encode_filter_config(std::span<const FilterConfigRecord> records);

// One record found in a file; its spans point into the file's bytes.
struct FilterConfigEntry {
  std::string_view key;
  std::vector<std::span<const std::byte>> items;  // empty when the record is malformed
  bool well_formed = false;
};

// A parsed file. Keeps views into the bytes it was made from: they must outlive it.
class FilterConfigView {
 public:
  // A file without the header is taken as empty (every filter gets its defaults).
  static FilterConfigView parse(std::span<const std::byte> file);

  bool has_header() const { return has_header_; }
  const std::vector<FilterConfigEntry>& entries() const { return entries_; }
  // The first record with exactly this key, well-formed or not; nullptr if none.
  const FilterConfigEntry* find(std::string_view key) const;

 private:
  bool has_header_ = false;
  std::vector<FilterConfigEntry> entries_;
};

// Little-endian values of items.
std::optional<uint32_t> config_item_u32(std::span<const std::byte> item);
std::vector<int32_t> config_item_i32_array(std::span<const std::byte> item);

}  // namespace zenfir
