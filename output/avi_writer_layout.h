#pragma once

// Sizes and encodings of the AVI layout the writer produces, shared with the tools that
// check its files.

#include <cstddef>
#include <cstdint>

namespace zenfir {

// Placeholders in the header list, overwritten at close when the file becomes OpenDML.
inline constexpr uint32_t kSuperIndexPlaceholderSize = 2040;  // `indx`, per stream
inline constexpr uint32_t kOdmlPlaceholderSize = 260;         // `LIST odml` with `dmlh`
inline constexpr uint32_t kDmlhSize = 248;

// The first chunk of every segment's `movi` list starts on this boundary of the file.
inline constexpr uint32_t kMoviAlignment = 2048;

// Chunk index entries: size in the low 28 bits, stream kind in the top bits.
inline constexpr uint32_t kEntrySizeMask = 0x0FFFFFFF;
inline constexpr uint32_t kEntryAudio = 0x40000000;
inline constexpr uint32_t kEntryNotKey = 0x80000000;

// Zero bytes after `text_length` bytes of text in the alignment `JUNK` whose header is at
// absolute offset `junk_offset`, so that the chunk after the following `LIST movi` header
// starts on the alignment boundary.
constexpr std::size_t alignment_padding(std::uint64_t junk_offset, std::size_t text_length) {
  std::uint64_t end = junk_offset + 8 + text_length + 12;
  return static_cast<std::size_t>((kMoviAlignment - end % kMoviAlignment) % kMoviAlignment);
}

// Bytes a chunk of `size` data bytes takes in the file: header, data and pad byte.
constexpr std::uint64_t chunk_span(std::uint64_t size) { return 8 + size + (size & 1); }

}  // namespace zenfir
