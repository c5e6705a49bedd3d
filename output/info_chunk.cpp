/*
 * Writes the sub-chunks of an INFO list in little-endian order and finds where such a list can be
 * cut. The vector overload grows its buffer by exactly what the pointer overload fills, and
 * info_whole_prefix walks the same layout by its stored sizes.
 */
#include "output/info_chunk.h"

#include <cstring>

namespace zenfir {
namespace {

void put_u32(uint8_t* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t get_u32(const uint8_t* in) {
  return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

}  // namespace

uint8_t* info_append(uint8_t* out, uint32_t fourcc, std::string_view text) {
  // A text of 5 bytes gives size 8: the text and three zero bytes.
  uint32_t size = info_text_size(text.size());
  put_u32(out, fourcc);
  put_u32(out + 4, size);
  std::memcpy(out + 8, text.data(), text.size());
  std::memset(out + 8 + text.size(), 0, size - text.size());
  return out + 8 + size;
}

void info_append(std::vector<uint8_t>& info, uint32_t fourcc, std::string_view text) {
  if (info.empty()) info = {'I', 'N', 'F', 'O'};
  std::size_t at = info.size();
  info.resize(at + 8 + info_text_size(text.size()));
  info_append(info.data() + at, fourcc, text);
}

std::span<const uint8_t> info_whole_prefix(std::span<const uint8_t> info, std::size_t max_bytes) {
  if (info.size() < 4 || std::memcmp(info.data(), "INFO", 4) != 0) return {};
  std::size_t limit = info.size() < max_bytes ? info.size() : max_bytes;
  std::size_t end = 4;
  while (end + 8 <= limit) {
    std::uint64_t size = get_u32(info.data() + end + 4);
    // An odd size is followed by a pad byte, so size 5 advances by 14; 64-bit sums keep a huge
    // stored size from wrapping.
    std::uint64_t next = end + 8 + size + (size & 1);
    if (next > limit) break;
    end = static_cast<std::size_t>(next);
  }
  if (end == 4) return {};
  return info.first(end);
}

}  // namespace zenfir
