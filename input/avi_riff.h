#pragma once

// RIFF chunk walking for the AVI parser: little-endian fields, chunk headers cut at the
// end of their parent and of the file, and small reads served from a read-ahead window so
// that walking thousands of chunk headers costs few system calls.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "input/avi_source.h"

namespace zenfir {

constexpr std::uint32_t fourcc(const char (&s)[5]) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[0])) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[1])) << 8) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[2])) << 16) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(s[3])) << 24);
}

inline std::uint16_t le16(const std::byte* p) {
  return static_cast<std::uint16_t>(std::to_integer<unsigned>(p[0]) | (std::to_integer<unsigned>(p[1]) << 8));
}
inline std::uint32_t le32(const std::byte* p) {
  return static_cast<std::uint32_t>(le16(p)) | (static_cast<std::uint32_t>(le16(p + 2)) << 16);
}
inline std::uint64_t le64(const std::byte* p) {
  return static_cast<std::uint64_t>(le32(p)) | (static_cast<std::uint64_t>(le32(p + 4)) << 32);
}
inline void put_le16(std::byte* p, std::uint16_t v) {
  p[0] = static_cast<std::byte>(v & 0xFF);
  p[1] = static_cast<std::byte>(v >> 8);
}
inline void put_le32(std::byte* p, std::uint32_t v) {
  put_le16(p, static_cast<std::uint16_t>(v & 0xFFFF));
  put_le16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

// One chunk as found inside its parent. For a LIST (or RIFF) the data starts after the
// list type and size excludes it.
struct RiffChunk {
  std::uint32_t id = 0;
  std::uint32_t list_type = 0;  // 0 for a leaf chunk
  std::int64_t header_pos = 0;
  std::int64_t data_pos = 0;
  std::int64_t size = 0;   // data bytes that lie inside the parent and the file
  bool truncated = false;  // the declared size reached past the parent or the file

  std::int64_t end() const { return data_pos + size; }
  bool is_list(std::uint32_t type) const { return list_type == type && list_type != 0; }
};

class RiffReader {
 public:
  explicit RiffReader(const AviByteSource& source) : source_(source), window_(kWindowSize) {}

  const AviByteSource& source() const { return source_; }
  std::int64_t file_size() const { return source_.size(); }

  // Exactly out.size() bytes at pos.
  bool read(std::int64_t pos, std::span<std::byte> out) {
    if (out.size() > kWindowSize / 4) return source_.read_exact_at(pos, out);
    const auto n = static_cast<std::int64_t>(out.size());
    if (pos < window_pos_ || pos + n > window_pos_ + window_len_) {
      if (pos < 0 || pos > file_size()) return false;
      const auto len = std::min<std::int64_t>(kWindowSize, file_size() - pos);
      if (len < n || !source_.read_exact_at(pos, std::span(window_).first(static_cast<std::size_t>(len)))) {
        window_len_ = 0;
        return false;
      }
      window_pos_ = pos;
      window_len_ = len;
    }
    std::memcpy(out.data(), window_.data() + (pos - window_pos_), out.size());
    return true;
  }

  // Calls fn(chunk) for each chunk from begin up to end (both clipped to the file) in
  // order until fn returns false. Each step advances past a header, so every walk ends.
  template <class Fn>
  void for_each(std::int64_t begin, std::int64_t end, Fn&& fn) {
    end = std::min(end, file_size());
    std::int64_t pos = begin;
    std::byte head[12];
    while (pos >= 0 && pos + 8 <= end) {
      if (!read(pos, std::span(head, 8))) return;
      RiffChunk c;
      c.id = le32(head);
      const std::int64_t declared = le32(head + 4);
      c.header_pos = pos;
      std::int64_t data_end = pos + 8 + declared;
      if (data_end > end) {
        data_end = end;
        c.truncated = true;
      }
      c.data_pos = pos + 8;
      if ((c.id == kListId || c.id == kRiffId) && data_end - c.data_pos >= 4 &&
          read(c.data_pos, std::span(head + 8, 4))) {
        c.list_type = le32(head + 8);
        c.data_pos += 4;
      }
      c.size = data_end - c.data_pos;
      if (!fn(static_cast<const RiffChunk&>(c))) return;
      pos += 8 + declared + (declared & 1);
    }
  }

 private:
  static constexpr std::size_t kWindowSize = 4096;
  static constexpr std::uint32_t kListId = fourcc("LIST");
  static constexpr std::uint32_t kRiffId = fourcc("RIFF");

  const AviByteSource& source_;
  std::vector<std::byte> window_;
  std::int64_t window_pos_ = 0;
  std::int64_t window_len_ = 0;
};

}  // namespace zenfir
