/*
 * Presents the per-frame audio of a range as one continuous run of samples. The constructor adds
 * up the frames' sizes into offsets_, and read uses that table to find the frame holding a
 * position, has produce fill pcm_ with it, and copies the part needed. One frame is kept, so small
 * consecutive reads within it don't produce it again.
 */
#include "vfapi/served_audio.h"

#include <algorithm>
#include <cstring>

#include "audio/frame_audio.h"

namespace zenfir {
namespace {

FrameAudioRequest frame_request(int frame, int first, int last) {
  FrameAudioRequest request;
  request.frame = frame;
  request.has_range = true;
  request.range_start = first;
  request.range_end = last;
  request.step = 1;
  request.mode = FrameAudioMode::filtered;
  return request;
}

}  // namespace

ServedAudio::ServedAudio(EditSession& edit, int first, int last, uint32_t block_align)
    : edit_(edit), first_(first), last_(last), block_align_(std::max<uint32_t>(block_align, 1)) {
  // One start per frame plus the total: frames of 1601 and 1602 samples give 0, 1601, 3203.
  offsets_.reserve(static_cast<std::size_t>(last - first + 2));
  int64_t total = 0;
  offsets_.push_back(0);
  for (int f = first; f <= last; ++f) {
    total += std::max<int64_t>(frame_audio_bytes(edit, frame_request(f, first, last)), 0) / block_align_;
    offsets_.push_back(total);
  }
}

bool ServedAudio::produce(int index) {
  if (index == produced_) return true;
  const int frame = first_ + index;
  // The source readers deliver in order; anything but the next frame starts them afresh,
  // as an output does at its first frame.
  if (index != produced_ + 1 || produced_ < 0) {
    // After a failure produced_ is −1, which would make frame 0 look like the next one; the extra
    // test forces a reset.
    FrameAudioRequest reset;
    reset.frame = frame;
    reset.mode = FrameAudioMode::reset;
    frame_audio_read(edit_, reset, {});
  }
  const int64_t expected = (offsets_[index + 1] - offsets_[index]) * block_align_;
  pcm_.assign(static_cast<std::size_t>(expected), std::byte{0});
  const int64_t got = expected > 0 ? frame_audio_read(edit_, frame_request(frame, first_, last_), pcm_) : 0;
  // A failed read forgets the buffer, so the next call starts afresh.
  produced_ = got >= 0 ? index : -1;
  // Fewer bytes than announced stay silence, so that every later position keeps its place.
  return got >= 0;
}

int64_t ServedAudio::read(int64_t start, int64_t count, std::span<std::byte> out) {
  const int64_t total = sample_count();
  if (start < 0 || count < 0 || start > total) return -1;
  count = std::min(count, total - start);
  if (count > static_cast<int64_t>(out.size() / block_align_)) return -1;
  int64_t done = 0;
  while (done < count) {
    const int64_t position = start + done;
    // The last offset not above the position marks its frame, which passes over frames without
    // samples: with 0, 1601, 1601, 3203, position 1601 falls in frame 2.
    const auto it = std::upper_bound(offsets_.begin(), offsets_.end(), position);
    const int index = static_cast<int>(it - offsets_.begin()) - 1;
    if (!produce(index)) return -1;
    const int64_t within = position - offsets_[index];
    const int64_t take = std::min(offsets_[index + 1] - position, count - done);
    std::memcpy(out.data() + done * block_align_, pcm_.data() + within * block_align_,
                static_cast<std::size_t>(take * block_align_));
    done += take;
  }
  return done;
}

}  // namespace zenfir
