#pragma once

// The chunk tables of one AVI stream, kept as parallel arrays (12 bytes per entry) so that
// an index of a million frames stays small and is searched without pointers.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zenfir {

// Bit 31 of a video entry's size word: the frame is not a keyframe. The low 31 bits are
// the size proper; 0 marks a dropped (or missing) frame.
inline constexpr std::uint32_t kAviNotKeyframe = 0x80000000u;
inline constexpr std::uint32_t kAviSizeMask = 0x7FFFFFFFu;

struct AviVideoIndex {
  std::vector<std::int64_t> offsets;  // file offset of each chunk's data
  std::vector<std::uint32_t> sizes;   // size with kAviNotKeyframe
  // The first frame whose chunk runs past the end of the file or of its list (a cut file),
  // −1 when none.
  std::int64_t first_cut = -1;

  std::size_t count() const { return sizes.size(); }
  void add(std::int64_t offset, std::uint32_t size_and_flag) {
    offsets.push_back(offset);
    sizes.push_back(size_and_flag);
  }
  void clear() {
    offsets.clear();
    sizes.clear();
    first_cut = -1;
  }
};

struct AviAudioIndex {
  std::vector<std::int64_t> offsets;  // file offset of each chunk's data
  std::vector<std::uint32_t> sizes;   // chunk data size in bytes
  std::vector<std::int64_t> starts;   // byte position of each chunk in the concatenated audio

  std::size_t count() const { return sizes.size(); }
  std::int64_t total_bytes() const { return starts.empty() ? 0 : starts.back() + sizes.back(); }
  void add(std::int64_t offset, std::uint32_t size) {
    starts.push_back(total_bytes());
    offsets.push_back(offset);
    sizes.push_back(size);
  }
  void clear() {
    offsets.clear();
    sizes.clear();
    starts.clear();
  }
  // The entry holding byte position pos of the concatenated audio (the first non-empty one
  // when several start there); count() when pos lies at or past the end.
  std::size_t entry_at(std::int64_t pos) const;
};

}  // namespace zenfir
