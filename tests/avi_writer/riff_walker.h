#pragma once

// Reads back a RIFF file the writer made and checks what every chunk reader relies on:
// sizes within their parents, pad bytes after odd chunks (zero), lists closed.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zenfir::test {

struct RiffChunk {
  std::string id;         // fourcc
  std::string type;       // list type for RIFF and LIST, else empty
  uint64_t offset = 0;    // absolute offset of the header
  uint32_t size = 0;      // size field
  std::vector<RiffChunk> children;

  uint64_t data_offset() const { return offset + 8; }
  uint64_t end() const { return offset + 8 + size + (size & 1); }
  // First child (depth first) with this id, or list type when the id is LIST/RIFF.
  const RiffChunk* find(std::string_view name) const;
  std::vector<const RiffChunk*> find_all(std::string_view name) const;
};

struct RiffFile {
  std::vector<uint8_t> bytes;
  std::vector<RiffChunk> top;  // the RIFF segments in file order
  std::string error;           // empty when the structure is sound

  std::span<const uint8_t> data(const RiffChunk& chunk) const {
    return std::span(bytes).subspan(chunk.data_offset(), chunk.size);
  }
  uint32_t u32(uint64_t offset) const;
  uint16_t u16(uint64_t offset) const;
  uint64_t u64(uint64_t offset) const;
  std::string code(uint64_t offset) const;
};

RiffFile walk_riff(const std::string& path);

}  // namespace zenfir::test
