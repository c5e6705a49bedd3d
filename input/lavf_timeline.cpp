#include "input/lavf_timeline.h"

#include <algorithm>
#include <limits>

extern "C" {
#include <libavutil/rational.h>
}

namespace zenfir {

namespace {

using Wide = __int128;

// Timestamps further apart than this are not a real stream; keeping the span below
// 2^62 ticks keeps every product below 2^127.
constexpr int64_t kMaxSpan = int64_t{1} << 62;

// Frame rates outside this range are container noise (90 kHz tick rates, 0/1 ...).
bool plausible_rate(Ratio r) {
  if (!r.valid()) return false;
  const double fps = static_cast<double>(r.num) / static_cast<double>(r.den);
  return fps >= 0.001 && fps <= 1000.0;
}

// The slot arithmetic of one rate: slot k covers (t0 + (k - 1/2) T, t0 + (k + 1/2) T].
struct SlotMath {
  Wide x_per_tick;  // 2 · tb.num · rate.num
  Wide y;           // tb.den · rate.den

  int64_t slot_of(int64_t rel) const {
    if (rel <= 0) return 0;
    const Wide x = Wide{rel} * x_per_tick;
    if (x <= y) return 0;
    const Wide k = (x - y + 2 * y - 1) / (2 * y);  // ceil((x - y) / 2y)
    return k > Wide{std::numeric_limits<int64_t>::max()} ? std::numeric_limits<int64_t>::max()
                                                         : static_cast<int64_t>(k);
  }
  // round(rel / T)
  int64_t rounded_slots(int64_t rel) const {
    if (rel <= 0) return 0;
    const Wide k = (Wide{rel} * x_per_tick + y) / (2 * y);
    return k > Wide{std::numeric_limits<int64_t>::max()} ? std::numeric_limits<int64_t>::max()
                                                         : static_cast<int64_t>(k);
  }
};

SlotMath slot_math(Ratio time_base, Ratio rate) {
  return {Wide{2} * time_base.num * rate.num, Wide{time_base.den} * rate.den};
}

int32_t clamp_slots(int64_t slots) {
  return static_cast<int32_t>(std::clamp<int64_t>(slots, 1, kMaxTimelineFrames));
}

}  // namespace

Ratio reduce_to_int32(Ratio value) {
  if (!value.valid()) return {};
  int num = 0, den = 0;
  av_reduce(&num, &den, value.num, value.den, std::numeric_limits<int32_t>::max());
  if (num <= 0 || den <= 0) return {};
  return {num, den};
}

std::optional<FrameTimeline> FrameTimeline::build(std::vector<PictureStamp> stamps, Ratio time_base,
                                                  std::span<const Ratio> rate_candidates) {
  if (stamps.empty() || !time_base.valid()) return std::nullopt;
  // Pictures stored after the first keyframe but shown before it are the leading pictures
  // of an open group cut from a longer stream (as TV recordings begin): they refer to
  // pictures that are not in the file, decoders give none for them, so they are no frames.
  // (Pictures stored before the first keyframe stay: fed from the start, they may decode.)
  const auto first_key = std::find_if(stamps.begin(), stamps.end(), [](const PictureStamp& s) { return s.key; });
  if (first_key != stamps.end()) {
    const int64_t key_pts = first_key->pts;
    stamps.erase(std::remove_if(first_key + 1, stamps.end(), [&](const PictureStamp& s) { return s.pts < key_pts; }),
                 stamps.end());
  }
  std::sort(stamps.begin(), stamps.end(),
            [](const PictureStamp& a, const PictureStamp& b) { return a.pts < b.pts; });

  FrameTimeline t;
  t.time_base_ = time_base;
  const int64_t first = stamps.front().pts;
  int64_t last_duration = 0;
  for (const PictureStamp& s : stamps) {
    // A span beyond kMaxSpan (or an overflowing difference) is a damaged timestamp.
    if (Wide{s.pts} - first >= kMaxSpan) break;
    if (!t.pts_.empty() && t.pts_.back() == s.pts) {
      if (s.key) t.key_.back() = true;
      last_duration = std::max(last_duration, s.duration);
      continue;
    }
    if (t.pts_.size() >= static_cast<std::size_t>(kMaxTimelineFrames)) break;
    t.pts_.push_back(s.pts);
    t.key_.push_back(s.key);
    last_duration = std::max<int64_t>(0, s.duration);
  }
  for (std::size_t i = 0; i < t.key_.size(); ++i)
    if (t.key_[i]) t.keys_.push_back(i);

  const std::size_t n = t.pts_.size();
  const int64_t last_rel = t.pts_.back() - first;
  const int64_t end_rel = std::min(kMaxSpan - 1, last_rel + std::min(last_duration, kMaxSpan / 2));

  std::vector<Ratio> candidates;
  for (const Ratio& r : rate_candidates) {
    const Ratio reduced = reduce_to_int32(r);
    if (plausible_rate(reduced)) candidates.push_back(reduced);
  }
  if (n >= 2) {
    // The median spacing of the pictures: right for a constant-rate stream whose
    // container states no usable rate.
    std::vector<int64_t> deltas(n - 1);
    for (std::size_t i = 1; i < n; ++i) deltas[i - 1] = t.pts_[i] - t.pts_[i - 1];
    std::nth_element(deltas.begin(), deltas.begin() + deltas.size() / 2, deltas.end());
    const int64_t median = deltas[deltas.size() / 2];
    if (median > 0) {
      const Ratio r = reduce_to_int32({time_base.den, static_cast<int64_t>(std::min<Wide>(
                                                          Wide{median} * time_base.num, kMaxSpan))});
      if (plausible_rate(r)) candidates.push_back(r);
    }
    // The average over the whole stream, for a variable-rate stream without a stated rate.
    if (end_rel > 0) {
      const Ratio r = reduce_to_int32({static_cast<int64_t>(n) * time_base.den,
                                       static_cast<int64_t>(std::min<Wide>(Wide{end_rel} * time_base.num, kMaxSpan))});
      if (plausible_rate(r)) candidates.push_back(r);
    }
  }
  candidates.push_back({25, 1});

  auto maps_one_to_one = [&](Ratio rate) {
    const SlotMath m = slot_math(time_base, rate);
    for (std::size_t i = 0; i < n; ++i)
      if (m.slot_of(t.pts_[i] - first) != static_cast<int64_t>(i)) return false;
    return true;
  };
  auto vfr_slots = [&](Ratio rate) {
    const SlotMath m = slot_math(time_base, rate);
    return std::max(m.slot_of(last_rel) + 1, m.rounded_slots(end_rel));
  };

  for (const Ratio& rate : candidates) {
    if (maps_one_to_one(rate)) {
      t.rate_ = rate;
      t.one_to_one_ = true;
      t.slot_count_ = clamp_slots(static_cast<int64_t>(n));
      return t;
    }
  }
  // Variable rate: the first candidate that neither blows the stream up into mostly
  // repeated pictures nor folds it into a few frames. When every one does, the stamps are no
  // timing at all (a damaged header's time base of 2^31 seconds a tick, or of 2^-31): such
  // a stream is no video we can show.
  const int64_t limit = 8 * static_cast<int64_t>(n) + 64;
  for (const Ratio& rate : candidates) {
    const int64_t slots = vfr_slots(rate);
    if (slots <= limit && slots * 8 >= static_cast<int64_t>(n)) {
      t.rate_ = rate;
      t.slot_count_ = clamp_slots(vfr_slots(t.rate_));
      return t;
    }
  }
  return std::nullopt;
}

int64_t FrameTimeline::slot_of_pts(int64_t pts) const {
  if (pts <= first_pts()) return 0;
  const int64_t rel = Wide{pts} - first_pts() >= kMaxSpan ? kMaxSpan - 1 : pts - first_pts();
  return slot_math(time_base_, rate_).slot_of(rel);
}

std::size_t FrameTimeline::picture_of_slot(int32_t slot) const {
  if (one_to_one_) return static_cast<std::size_t>(std::clamp<int64_t>(slot, 0, static_cast<int64_t>(pts_.size()) - 1));
  const int64_t k = std::max<int64_t>(0, slot);
  const auto it = std::partition_point(pts_.begin(), pts_.end(), [&](int64_t pts) { return slot_of_pts(pts) <= k; });
  const auto count = static_cast<std::size_t>(it - pts_.begin());
  return count == 0 ? 0 : count - 1;
}

std::optional<std::size_t> FrameTimeline::picture_of_pts(int64_t pts) const {
  const auto it = std::lower_bound(pts_.begin(), pts_.end(), pts);
  if (it == pts_.end() || *it != pts) return std::nullopt;
  return static_cast<std::size_t>(it - pts_.begin());
}

std::size_t FrameTimeline::keyframe_at_or_before(std::size_t picture) const {
  const auto it = std::upper_bound(keys_.begin(), keys_.end(), picture);
  return it == keys_.begin() ? 0 : *(it - 1);
}

}  // namespace zenfir
