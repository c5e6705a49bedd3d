/*
 * Cuts per-frame audio of varying length into equal device buffers that are used in rotation.
 * feed() fills the free ones through fill(), which drains the staging buffer and has
 * refill_staging() read the next frame when it is empty. The device's position comes back through
 * clock_ms(), which smooths it for the picture.
 */
#include "ui/playback_audio.h"

#include <algorithm>
#include <cstring>

#include "ui/playback_logic.h"

namespace zenfir {

PlaybackAudio::PlaybackAudio(std::unique_ptr<AudioOut> device, PlaybackAudioSource source, int from, int to,
                             int volume, std::function<int64_t()> tick_ms)
    : device_(std::move(device)),
      source_(std::move(source)),
      next_frame_(from),
      last_frame_(to),
      volume_(volume),
      block_(kBufferBytes * kBuffers),
      staging_(kStagingBytes),
      tick_ms_(std::move(tick_ms)) {
  if (tick_ms_) stepped_at_ = tick_ms_();
  // Whole sample frames only: six 16-bit channels do not divide 65,536.
  const std::size_t align = static_cast<std::size_t>(std::max(1, device_->format().block_align()));
  // With 12-byte sample frames 65,536 leaves a remainder of 4, so 65,532 bytes are used. The
  // buffers still start kBufferBytes apart.
  buffer_bytes_ = kBufferBytes - kBufferBytes % align;
  for (std::size_t i = 0; i < kBuffers; ++i)
    buffers_[i].bytes = std::span<const std::byte>(block_.data() + i * kBufferBytes, buffer_bytes_);
  // Paused while the buffers are queued, so that the sound starts with a filled queue.
  device_->pause();
  feed();
  device_->resume();
}

PlaybackAudio::~PlaybackAudio() {
  // The device lets go of the buffers before they are freed.
  device_->reset();
  // Members are destroyed in reverse order of declaration, which would free the buffers before the
  // device; hence the explicit reset.
  device_.reset();
}

bool PlaybackAudio::buffer_free() const {
  return buffers_[next_buffer_].in_use.load(std::memory_order_acquire) == 0;
}

int64_t PlaybackAudio::clock_ms() const {
  const int64_t position = device_->played_ms();
  if (!tick_ms_) return position;
  const int64_t now = tick_ms_();
  if (position != last_position_) {
    // A step longer than a few blocks is a pause or a stall, not a block.
    step_ms_ = std::min<int64_t>(position - last_position_, 100);
    last_position_ = position;
    stepped_at_ = now;
  }
  // After a step from 0 to 43 the clock reads 43, 20 ms later 63, and from 43 ms on it holds at 86
  // until the device moves.
  const int64_t between = std::clamp<int64_t>(now - stepped_at_, 0, std::max<int64_t>(step_ms_, 0));
  last_clock_ = std::max(last_clock_, position + between);
  return last_clock_;
}

int PlaybackAudio::feed() {
  int queued = 0;
  // The count ends a call after one round, even if the device returns buffers meanwhile.
  for (std::size_t n = 0; n < kBuffers && buffer_free(); ++n) {
    AudioBuffer& buffer = buffers_[next_buffer_];
    fill(std::span<std::byte>(block_.data() + next_buffer_ * kBufferBytes, buffer_bytes_));
    if (!device_->write(buffer)) break;
    ++queued;
    next_buffer_ = (next_buffer_ + 1) % kBuffers;
  }
  return queued;
}

void PlaybackAudio::fill(std::span<std::byte> out) {
  std::size_t done = 0;
  // Frames may straddle buffers: with 6,400-byte frames a 65,536-byte buffer takes ten and 1,536
  // bytes of the eleventh, whose rest waits in staging. The loop ends because a refill leaves at
  // least one byte.
  while (done < out.size()) {
    if (read_at_ == staged_) refill_staging();
    const std::size_t now = std::min(out.size() - done, staged_ - read_at_);
    std::memcpy(out.data() + done, staging_.data() + read_at_, now);
    read_at_ += now;
    done += now;
  }
}

void PlaybackAudio::refill_staging() {
  read_at_ = staged_ = 0;
  while (next_frame_ <= last_frame_) {
    const int frame = next_frame_++;
    const int64_t wanted = source_.frame_bytes ? source_.frame_bytes(frame) : 0;
    if (wanted > static_cast<int64_t>(staging_.size())) staging_.resize(static_cast<std::size_t>(wanted));
    const int64_t got = source_.read_frame ? source_.read_frame(frame, staging_) : 0;
    if (got <= 0) continue;  // a frame without sound is skipped
    staged_ = static_cast<std::size_t>(std::min<int64_t>(got, static_cast<int64_t>(staging_.size())));
    // Volume is applied as a frame is staged, so a change does not touch sound already staged or
    // queued.
    apply_volume(std::span<std::byte>(staging_.data(), staged_), volume_);
    return;
  }
  // After the last frame: silence, so that the clock keeps running.
  staged_ = std::min(staging_.size(), kStagingBytes);
  std::memset(staging_.data(), 0, staged_);
}

}  // namespace zenfir
