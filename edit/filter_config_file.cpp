/*
 * Writes filter settings as a run of length-prefixed records and reads them back. After the file
 * header, each record holds its own size, a NUL-terminated key, an item count, the item sizes and
 * then the item bytes. Parsed items are spans into the caller's buffer, which must outlive the
 * view. Damage inside one record does not hide the next, because parse steps on by the size word.
 */
#include "edit/filter_config_file.h"

#include <cstring>

namespace zenfir {

namespace {

void put_u32(std::vector<std::byte>& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::byte>((value >> shift) & 0xFF));
}

void patch_u32(std::vector<std::byte>& out, std::size_t at, uint32_t value) {
  for (int k = 0; k < 4; ++k) out[at + k] = static_cast<std::byte>((value >> (8 * k)) & 0xFF);
}

// Needs four bytes from the given offset; callers check this first.
uint32_t get_u32(std::span<const std::byte> bytes, std::size_t at) {
  uint32_t value = 0;
  for (int k = 3; k >= 0; --k) value = (value << 8) | static_cast<uint8_t>(bytes[at + k]);
  return value;
}

void put_i32_array(std::vector<std::byte>& out, std::span<const int32_t> values) {
  // Negative values keep their bit pattern: -1 is written as four FF bytes and comes back as -1.
  for (int32_t v : values) put_u32(out, static_cast<uint32_t>(v));
}

// Reads the inside of one record (its size word already checked against the file).
FilterConfigEntry parse_record(std::span<const std::byte> record) {
  FilterConfigEntry entry;
  const std::size_t size = record.size();
  std::size_t at = 4;
  const char* text = reinterpret_cast<const char*>(record.data());
  const void* nul = std::memchr(text + at, 0, size - at);
  if (!nul) return entry;  // key not terminated inside the record: matches nothing
  const std::size_t key_end = static_cast<const char*>(nul) - text;
  entry.key = std::string_view(text + at, key_end - at);
  at = key_end + 1;
  // The NUL lies inside the record, so the offset is at most its size and the subtraction cannot
  // wrap. From here on a bad record keeps its key but gets no items.
  if (size - at < 4) return entry;
  const uint64_t count = get_u32(record, at);
  at += 4;
  // Limits the count before memory is reserved for it: with 10 bytes left, at most 2 sizes can
  // follow.
  if (count > (size - at) / 4) return entry;
  std::vector<uint32_t> sizes(count);
  for (auto& s : sizes) {
    s = get_u32(record, at);
    at += 4;
  }
  std::vector<std::span<const std::byte>> items;
  items.reserve(count);
  for (uint32_t s : sizes) {
    if (s > size - at) return entry;
    items.push_back(record.subspan(at, s));
    at += s;
  }
  entry.items = std::move(items);
  entry.well_formed = true;
  return entry;
}

}  // namespace

std::vector<std::byte> encode_filter_config(std::span<const FilterConfigRecord> records) {
  std::vector<std::byte> out;
  out.reserve(kFilterConfigHeaderSize + records.size() * 128);
  for (char c : kFilterConfigHeader) out.push_back(static_cast<std::byte>(c));
  out.push_back(std::byte{0});
  for (const FilterConfigRecord& record : records) {
    const std::size_t start = out.size();
    put_u32(out, 0);  // size, patched below
    for (char c : record.key) out.push_back(static_cast<std::byte>(c));
    out.push_back(std::byte{0});
    // An extra item that is present but empty still counts as a fifth item, of size 0.
    const uint32_t count = record.extra ? 5 : 4;
    put_u32(out, count);
    // These are the sizes of the flags and the chain position. Sizes and contents must be written
    // in the same order, as items are told apart by position alone.
    put_u32(out, 4);
    put_u32(out, 4);
    put_u32(out, static_cast<uint32_t>(record.tracks.size() * 4));
    put_u32(out, static_cast<uint32_t>(record.checks.size() * 4));
    if (record.extra) put_u32(out, static_cast<uint32_t>(record.extra->size()));
    put_u32(out, record.flags);
    put_u32(out, static_cast<uint32_t>(record.chain_position));
    put_i32_array(out, record.tracks);
    put_i32_array(out, record.checks);
    if (record.extra) out.insert(out.end(), record.extra->begin(), record.extra->end());
    // The size includes its own word: a one-letter key with no tracks, checks or extra gives 4 + 2
    // + 4 + 16 + 8 = 34.
    patch_u32(out, start, static_cast<uint32_t>(out.size() - start));
  }
  return out;
}

FilterConfigView FilterConfigView::parse(std::span<const std::byte> file) {
  FilterConfigView view;
  if (file.size() < kFilterConfigHeaderSize) return view;
  if (std::memcmp(file.data(), kFilterConfigHeader.data(), kFilterConfigHeader.size()) != 0 ||
      file[kFilterConfigHeader.size()] != std::byte{0}) {
    return view;
  }
  view.has_header_ = true;
  std::size_t at = kFilterConfigHeaderSize;
  while (file.size() - at >= 4) {
    const uint32_t size = get_u32(file, at);
    // Without a lower limit a size of 0 would never advance the loop. Stopping here keeps the
    // records already read.
    if (size < kMinFilterConfigRecordSize || size > file.size() - at) break;
    view.entries_.push_back(parse_record(file.subspan(at, size)));
    at += size;
  }
  return view;
}

const FilterConfigEntry* FilterConfigView::find(std::string_view key) const {
  // The first of several equal keys wins. The entry may be damaged, so check well_formed before
  // using its items.
  for (const FilterConfigEntry& entry : entries_) {
    if (entry.key == key) return &entry;
  }
  return nullptr;
}

std::optional<uint32_t> config_item_u32(std::span<const std::byte> item) {
  if (item.size() != 4) return std::nullopt;
  return get_u32(item, 0);
}

std::vector<int32_t> config_item_i32_array(std::span<const std::byte> item) {
  // Bytes beyond the last whole value are dropped: 10 bytes give 2 values.
  std::vector<int32_t> values(item.size() / 4);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int32_t>(get_u32(item, i * 4));
  return values;
}

}  // namespace zenfir
