#pragma once

// The mapping between a container's presentation timestamps and the constant-rate
// frame numbers the host works with (see input/lavf_reader.h for the rule). Pure
// arithmetic on 128-bit integers, so that it is exact for any time base.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zenfir {

// num / den, both positive when valid. Frame rates are frames per second (rate / scale
// in the host's terms); time bases are seconds per tick.
struct Ratio {
  int64_t num = 0;
  int64_t den = 0;
  bool valid() const { return num > 0 && den > 0; }
  friend bool operator==(const Ratio&, const Ratio&) = default;
};

// One video packet as recorded by the demuxing pass.
struct PictureStamp {
  int64_t pts = 0;       // presentation time in ticks of the stream's time base
  int64_t duration = 0;  // ticks, 0 when unknown
  bool key = false;      // the packet decodes on its own
};

// Frame numbers are kept below the bit that marks a decoded read.
inline constexpr int32_t kMaxTimelineFrames = 0x3FFFFFFF;

class FrameTimeline {
 public:
  // stamps in any order (duplicated timestamps count once); time_base of the stamps;
  // rate_candidates in order of preference (invalid ones are skipped). The first
  // candidate under which every picture falls into its own slot is taken; when none
  // does (a variable-rate stream), the first plausible one. nullopt without stamps or
  // with a time base that is not valid.
  static std::optional<FrameTimeline> build(std::vector<PictureStamp> stamps, Ratio time_base,
                                            std::span<const Ratio> rate_candidates);

  // The chosen rate, reduced to fit 32-bit fields (what the host is told).
  Ratio rate() const { return rate_; }
  int32_t slot_count() const { return slot_count_; }
  // Distinct pictures, in presentation order.
  std::size_t picture_count() const { return pts_.size(); }
  int64_t pts_of(std::size_t picture) const { return pts_[picture]; }
  bool is_key(std::size_t picture) const { return key_[picture]; }
  int64_t first_pts() const { return pts_.front(); }
  // True when slots and pictures correspond one to one.
  bool one_to_one() const { return one_to_one_; }

  // The picture shown in a slot (slot clamped to the timeline).
  std::size_t picture_of_slot(int32_t slot) const;
  // The slot a timestamp falls into (0 for anything at or before the first picture).
  int64_t slot_of_pts(int64_t pts) const;
  // The picture index holding exactly this timestamp.
  std::optional<std::size_t> picture_of_pts(int64_t pts) const;
  // The latest keyframe picture at or before `picture`; 0 when none is.
  std::size_t keyframe_at_or_before(std::size_t picture) const;

 private:
  std::vector<int64_t> pts_;
  std::vector<bool> key_;
  std::vector<std::size_t> keys_;  // picture indexes of keyframes, ascending
  Ratio time_base_;
  Ratio rate_;
  int32_t slot_count_ = 0;
  bool one_to_one_ = false;
};

// Reduces a ratio to the nearest one whose terms fit int32 (as libavutil does);
// invalid input gives an invalid result.
Ratio reduce_to_int32(Ratio value);

}  // namespace zenfir
