#pragma once

// One column of the frame table: an array indexed by edit frame with spare entries
// before index 0 and after the last frame, so that code reading a frame's neighbours
// at either edge touches owned, zeroed memory. The entries between `frame_count` and
// the maximum hold the undo record.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <span>

namespace zenfir {

inline constexpr std::ptrdiff_t kColumnGuardEntries = 8;

template <typename T>
class FrameColumn {
  static_assert(sizeof(T) == 1 || sizeof(T) == 4);

 public:
  FrameColumn() = default;

  // Allocates max_frames entries plus the guards, zero-filled; false when the memory
  // cannot be had (or the size does not fit).
  bool allocate(int max_frames) {
    if (max_frames < 1) return false;
    const std::size_t count = static_cast<std::size_t>(max_frames) + 2 * kColumnGuardEntries;
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) return false;
    T* block = static_cast<T*>(std::calloc(count, sizeof(T)));
    if (!block) return false;
    block_.reset(block);
    max_frames_ = max_frames;
    return true;
  }

  int max_frames() const { return max_frames_; }
  // Bytes of the whole block: max × 4 + 64 for 32-bit columns, max + 16 for 8-bit ones.
  std::size_t block_bytes() const {
    return (static_cast<std::size_t>(max_frames_) + 2 * kColumnGuardEntries) * sizeof(T);
  }

  // Entry 0; entries −8 .. max + 7 are addressable from here.
  T* data() { return block_.get() + kColumnGuardEntries; }
  const T* data() const { return block_.get() + kColumnGuardEntries; }

  bool in_range(std::ptrdiff_t index) const {
    return index >= -kColumnGuardEntries && index < max_frames_ + kColumnGuardEntries;
  }
  T& operator[](std::ptrdiff_t index) {
    assert(in_range(index));
    return data()[index];
  }
  const T& operator[](std::ptrdiff_t index) const {
    assert(in_range(index));
    return data()[index];
  }

  // Entries 0 .. max − 1.
  std::span<T> entries() { return {data(), static_cast<std::size_t>(max_frames_)}; }
  std::span<const T> entries() const { return {data(), static_cast<std::size_t>(max_frames_)}; }
  // The whole block, guards included: index −8 is element 0.
  std::span<T> with_guards() { return {block_.get(), block_bytes() / sizeof(T)}; }
  std::span<const T> with_guards() const { return {block_.get(), block_bytes() / sizeof(T)}; }

  void zero() {
    if (block_) std::memset(block_.get(), 0, block_bytes());
  }

 private:
  struct Free {
    void operator()(T* p) const noexcept { std::free(p); }
  };
  std::unique_ptr<T, Free> block_;
  int max_frames_ = 0;
};

// The ten columns, in the order project files and the session image list them.
struct FrameColumns {
  FrameColumn<uint32_t> video_ref;
  FrameColumn<uint32_t> audio_ref;
  FrameColumn<uint32_t> analysis_a;
  FrameColumn<uint32_t> analysis_b;
  FrameColumn<uint8_t> deinterlace;
  FrameColumn<uint8_t> cycle_index;
  FrameColumn<uint8_t> flags;
  FrameColumn<uint8_t> profile_index;
  FrameColumn<uint8_t> compression_index;
  FrameColumn<uint8_t> image_slot;

  bool allocate(int max_frames) {
    return video_ref.allocate(max_frames) && audio_ref.allocate(max_frames) &&
           analysis_a.allocate(max_frames) && analysis_b.allocate(max_frames) &&
           deinterlace.allocate(max_frames) && cycle_index.allocate(max_frames) &&
           flags.allocate(max_frames) && profile_index.allocate(max_frames) &&
           compression_index.allocate(max_frames) && image_slot.allocate(max_frames);
  }
  void zero() {
    video_ref.zero(); audio_ref.zero(); analysis_a.zero(); analysis_b.zero();
    deinterlace.zero(); cycle_index.zero(); flags.zero(); profile_index.zero();
    compression_index.zero(); image_slot.zero();
  }
};

}  // namespace zenfir
