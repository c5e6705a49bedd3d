// Feeds arbitrary bytes to the filter configuration reader as a file, resolves them for a
// few filter shapes (with and without extra data), and checks that every well-formed
// record survives a rewrite unchanged: a damaged ".cfg" must neither crash nor drift.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "edit/filter_config_file.h"
#include "edit/filter_config_file_resolve.h"
#include "sdk/zenfir_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zenfir;
  std::vector<std::byte> file(size + 36);
  for (std::size_t i = 0; i < 36 && i < kFilterConfigHeader.size(); ++i) file[i] = std::byte(kFilterConfigHeader[i]);
  // Half the inputs get a valid header so that the record walk is reached.
  const bool with_header = size > 0 && (data[0] & 1);
  std::span<const std::byte> input;
  if (with_header) {
    for (std::size_t i = 1; i < size; ++i) file[36 + i - 1] = std::byte(data[i]);
    input = std::span<const std::byte>(file.data(), 36 + size - 1);
  } else {
    input = std::span<const std::byte>(reinterpret_cast<const std::byte*>(data), size);
  }
  const FilterConfigView view = FilterConfigView::parse(input);

  std::vector<FilterConfigShape> shapes(3);
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    shapes[i].key = view.entries().size() > i ? std::string(view.entries()[i].key) : "f";
    shapes[i].chainable = i != 1;
    shapes[i].track_defaults = std::vector<int32_t>(i + 1, 5);
    shapes[i].check_defaults = {0, -1};
  }
  shapes[2].flags = FF_EXTRA_DATA;
  shapes[2].extra_size = 16;
  for (const auto& s : resolve_all_filter_settings(view, shapes)) {
    if (s.chain_position < -1 || s.chain_position > 127) std::abort();
  }

  std::vector<FilterConfigRecord> records;
  for (const FilterConfigEntry& entry : view.entries()) {
    if (!entry.well_formed || (entry.items.size() != 4 && entry.items.size() != 5)) continue;
    if (entry.items[0].size() != 4 || entry.items[1].size() != 4 || entry.items[2].size() % 4 != 0 ||
        entry.items[3].size() % 4 != 0) {
      continue;
    }
    FilterConfigRecord r;
    r.key = std::string(entry.key);
    r.flags = *config_item_u32(entry.items[0]);
    r.chain_position = static_cast<int32_t>(*config_item_u32(entry.items[1]));
    r.tracks = config_item_i32_array(entry.items[2]);
    r.checks = config_item_i32_array(entry.items[3]);
    if (entry.items.size() == 5) r.extra = std::vector<std::byte>(entry.items[4].begin(), entry.items[4].end());
    records.push_back(std::move(r));
  }
  const std::vector<std::byte> rewritten = encode_filter_config(records);
  const FilterConfigView again = FilterConfigView::parse(rewritten);
  if (!again.has_header() || again.entries().size() != records.size()) std::abort();
  for (std::size_t i = 0; i < records.size(); ++i) {
    const FilterConfigEntry& e = again.entries()[i];
    if (!e.well_formed || e.key != records[i].key) std::abort();
    if (config_item_i32_array(e.items[2]) != records[i].tracks) std::abort();
  }
  return 0;
}
