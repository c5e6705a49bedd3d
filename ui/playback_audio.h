#pragma once

// The sound of a playback: the edit frames' audio fed to an output device through four
// queued buffers of 65,536 bytes, with silence after the last frame so that the device's
// clock keeps running to the end of the picture.
//
// The staging buffer takes one frame's audio at a time; it grows to the size of the
// largest frame met, so a frame of more than 262,144 bytes (a low frame rate with a high
// sample rate) is played whole instead of overrunning it. The device's thread shares
// nothing but the buffers' in-use words (atomics, written with release and read with
// acquire by both sides).

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "platform/audio_out.h"

namespace zenfir {

struct PlaybackAudioSource {
  // The bytes the frame's audio has; the staging buffer is made at least that large.
  std::function<int64_t(int frame)> frame_bytes;
  // Reads the frame's audio into the buffer; the bytes read (never more than it holds).
  std::function<int64_t(int frame, std::span<std::byte> buffer)> read_frame;
};

class PlaybackAudio {
 public:
  static constexpr std::size_t kBufferBytes = 65536;
  static constexpr std::size_t kBuffers = 4;
  static constexpr std::size_t kStagingBytes = 262144;

  // Feeds the four buffers and starts the device; frames from..to are played. `tick_ms`
  // (a monotonic clock) smooths the device's position between its steps.
  PlaybackAudio(std::unique_ptr<AudioOut> device, PlaybackAudioSource source, int from, int to, int volume,
                std::function<int64_t()> tick_ms = {});
  ~PlaybackAudio();
  PlaybackAudio(const PlaybackAudio&) = delete;
  PlaybackAudio& operator=(const PlaybackAudio&) = delete;

  // Refills and queues every buffer the device has finished with, in order; the number
  // queued.
  int feed();
  // Whether the next buffer to fill is free (the device finished it).
  bool buffer_free() const;
  // The position played, in milliseconds. A device takes its sound in blocks (2048 sample
  // frames are 43 ms at 48 kHz, more than a frame at 30 fps), so its position moves in
  // steps; between two steps the clock runs on with the tick, never further than the last
  // step was long and never backwards, so that the picture moves on every frame instead of
  // skipping one at every step.
  int64_t clock_ms() const;
  void set_volume(int volume) { volume_ = volume; }
  AudioOut& device() { return *device_; }
  std::size_t staging_capacity() const { return staging_.size(); }
  int next_frame() const { return next_frame_; }

 private:
  void fill(std::span<std::byte> out);
  void refill_staging();

  std::unique_ptr<AudioOut> device_;
  PlaybackAudioSource source_;
  int next_frame_ = 0;
  int last_frame_ = 0;
  int volume_ = 256;
  std::vector<std::byte> block_;  // the four buffers' bytes, one after the other
  std::array<AudioBuffer, kBuffers> buffers_;
  std::size_t buffer_bytes_ = kBufferBytes;
  std::size_t next_buffer_ = 0;
  std::vector<std::byte> staging_;
  std::size_t staged_ = 0;   // bytes in the staging buffer
  std::size_t read_at_ = 0;  // of those, already copied out
  std::function<int64_t()> tick_ms_;
  mutable int64_t last_position_ = 0;  // the device's position at its last step
  mutable int64_t step_ms_ = 0;        // how long that step was
  mutable int64_t stepped_at_ = 0;     // the tick then
  mutable int64_t last_clock_ = 0;
};

}  // namespace zenfir
