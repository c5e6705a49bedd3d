#pragma once

// Sound output for playback: the default device opened for one PCM format, buffers queued
// in order and each marked played when the device is done with it, pause and resume, a
// reset that drops what is queued, and the position played so far.
//
// A caller owns its buffers and queues them with write(); the buffer's `in_use` word is set
// then and cleared by the device's thread once every byte of it has been played (or on
// reset), so the caller may refill it. Only that word is shared with the device's thread.
//
// Two devices: the system's default output (SDL2; SDL_AUDIODRIVER=dummy in tests), and a
// silent one whose clock the caller advances, for tests and for playback without sound.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace zenfir {

struct PcmFormat {
  int rate = 44100;     // samples per second
  int channels = 2;     // 1..8
  int bits = 16;        // 8 (unsigned) or 16 (signed, little-endian)

  int block_align() const { return channels * bits / 8; }
  int64_t bytes_per_second() const { return int64_t{rate} * block_align(); }
  bool valid() const { return rate > 0 && channels >= 1 && channels <= 8 && (bits == 8 || bits == 16); }
};

// One queued buffer. `in_use` is 1 from write() until the device has played it.
struct AudioBuffer {
  std::span<const std::byte> bytes;
  std::atomic<int> in_use{0};
};

class AudioOut {
 public:
  virtual ~AudioOut() = default;

  const PcmFormat& format() const { return format_; }

  // Queues a buffer behind those queued before; false (and `in_use` left 0) when the
  // buffer is empty, already queued, or not a whole number of sample frames.
  virtual bool write(AudioBuffer& buffer) = 0;
  // Stops and resumes the device; queued buffers stay queued while paused. A device starts
  // paused, so that a caller can queue before the first sound.
  virtual void pause() = 0;
  virtual void resume() = 0;
  // Drops every queued buffer (each is marked played), and the position starts again at 0.
  virtual void reset() = 0;
  // Bytes played since opening or the last reset.
  virtual int64_t played_bytes() const = 0;
  // The position in milliseconds: played bytes over the format's bytes per second.
  int64_t played_ms() const {
    const int64_t rate = format_.bytes_per_second();
    return rate > 0 ? played_bytes() * 1000 / rate : 0;
  }

 protected:
  explicit AudioOut(const PcmFormat& format) : format_(format) {}

 private:
  PcmFormat format_;
};

// The system's default output device for the format; nullptr when there is none or it
// refuses the format (`error` then says why).
std::unique_ptr<AudioOut> open_default_audio_out(const PcmFormat& format, std::string* error = nullptr);

// A device that plays nothing: its position moves only by advance().
class SilentAudioOut final : public AudioOut {
 public:
  explicit SilentAudioOut(const PcmFormat& format);
  ~SilentAudioOut() override;

  bool write(AudioBuffer& buffer) override;
  void pause() override;
  void resume() override;
  void reset() override;
  int64_t played_bytes() const override;

  // Plays up to `bytes` of what is queued, as a device would in that time (nothing while
  // paused); returns the bytes played. Silence beyond the queue does not count.
  int64_t advance(int64_t bytes);
  // Advances by the bytes of `ms` milliseconds of the format.
  int64_t advance_ms(int64_t ms) { return advance(ms * format().bytes_per_second() / 1000); }
  bool paused() const;
  std::size_t queued_buffers() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zenfir
