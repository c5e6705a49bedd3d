#pragma once

// Frame references: which source file and which of its frames an edit frame shows or
// plays. A reference is file index × 2^24 + source frame, in 32-bit wrap-around
// arithmetic, and is decoded with a bias of 256 so that a reference moved a little
// before the start of a file (frame −1 … −256) still names that file.

#include <cstdint>
#include <optional>

#include "edit/session_image.h"

namespace zenfir {

inline constexpr uint32_t kFrameRefBias = 256;
inline constexpr int kFrameRefFileShift = 24;
// The source frames a reference can name without spilling into a neighbouring file.
inline constexpr int kFirstReferableFrame = -256;
inline constexpr int kLastReferableFrame = 0xFFFFFF - 256;

struct SourceFrame {
  int file_index;    // 0 .. 63
  int source_frame;  // may be negative: before the start of the file
  bool operator==(const SourceFrame&) const = default;
};

constexpr uint32_t encode_frame_ref(int file_index, int source_frame) {
  return (static_cast<uint32_t>(file_index) << kFrameRefFileShift) +
         static_cast<uint32_t>(source_frame);
}

// Every reader of a reference goes through here: a file index outside 0..63 (from a
// damaged project, a plug-in or reference arithmetic gone wrong) never reaches the
// file table; callers treat it as a missing file (black frame, silence).
constexpr std::optional<SourceFrame> decode_frame_ref(uint32_t ref) {
  const uint32_t biased = ref + kFrameRefBias;
  const int file_index = static_cast<int>(biased >> kFrameRefFileShift);
  if (file_index >= kMaxSourceFiles) return std::nullopt;
  const int source_frame = static_cast<int>(biased & 0xFFFFFFu) - static_cast<int>(kFrameRefBias);
  return SourceFrame{file_index, source_frame};
}

}  // namespace zenfir
