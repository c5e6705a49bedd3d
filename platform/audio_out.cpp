#include "platform/audio_out.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

namespace zenfir {
namespace {

// The buffers queued on a device, in order, and what of them has been played. Both
// devices keep one; every use holds its lock.
class BufferQueue {
 public:
  bool push(AudioBuffer& buffer, int block_align) {
    if (buffer.bytes.empty() || block_align <= 0 || buffer.bytes.size() % static_cast<std::size_t>(block_align) != 0)
      return false;
    std::lock_guard lock(mutex_);
    if (buffer.in_use.load(std::memory_order_acquire) != 0) return false;
    buffer.in_use.store(1, std::memory_order_release);
    queue_.push_back(&buffer);
    return true;
  }

  // Takes up to `size` bytes from the front, into `out` when given; buffers played to
  // their end are marked free. Returns the bytes taken.
  std::size_t take(std::byte* out, std::size_t size) {
    std::lock_guard lock(mutex_);
    std::size_t taken = 0;
    while (taken < size && !queue_.empty()) {
      AudioBuffer& front = *queue_.front();
      const std::size_t left = front.bytes.size() - offset_;
      const std::size_t now = std::min(left, size - taken);
      if (out) std::memcpy(out + taken, front.bytes.data() + offset_, now);
      taken += now;
      offset_ += now;
      if (offset_ == front.bytes.size()) {
        queue_.pop_front();
        offset_ = 0;
        front.in_use.store(0, std::memory_order_release);
      }
    }
    played_ += static_cast<int64_t>(taken);
    return taken;
  }

  void clear() {
    std::lock_guard lock(mutex_);
    for (AudioBuffer* buffer : queue_) buffer->in_use.store(0, std::memory_order_release);
    queue_.clear();
    offset_ = 0;
    played_ = 0;
  }

  int64_t played() const {
    std::lock_guard lock(mutex_);
    return played_;
  }
  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::deque<AudioBuffer*> queue_;
  std::size_t offset_ = 0;  // bytes of the front buffer played
  int64_t played_ = 0;
};

class SdlAudioOut final : public AudioOut {
 public:
  explicit SdlAudioOut(const PcmFormat& format) : AudioOut(format) {}
  ~SdlAudioOut() override {
    if (device_ != 0) {
      SDL_CloseAudioDevice(device_);  // waits for the callback to return
      device_ = 0;
    }
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    queue_.clear();
  }

  bool open(std::string* error) {
    subsystem_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (!subsystem_) return fail(error);
    SDL_AudioSpec wanted{};
    wanted.freq = format().rate;
    wanted.channels = static_cast<Uint8>(format().channels);
    wanted.format = format().bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    wanted.samples = 2048;
    wanted.callback = &SdlAudioOut::callback;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    // No changes allowed: the device plays our format or refuses it.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (device_ == 0) return fail(error);
    silence_ = obtained.silence;
    return true;
  }

  bool write(AudioBuffer& buffer) override { return queue_.push(buffer, format().block_align()); }
  void pause() override { SDL_PauseAudioDevice(device_, 1); }
  void resume() override { SDL_PauseAudioDevice(device_, 0); }
  void reset() override {
    // With the device locked the callback is not running, so no buffer is half copied.
    SDL_LockAudioDevice(device_);
    queue_.clear();
    SDL_UnlockAudioDevice(device_);
  }
  int64_t played_bytes() const override { return queue_.played(); }

 private:
  static void SDLCALL callback(void* self, Uint8* stream, int length) {
    auto* out = static_cast<SdlAudioOut*>(self);
    const auto size = static_cast<std::size_t>(std::max(length, 0));
    const std::size_t taken = out->queue_.take(reinterpret_cast<std::byte*>(stream), size);
    // Past the queue the device plays silence, which is no position.
    if (taken < size) std::memset(stream + taken, out->silence_, size - taken);
  }

  static bool fail(std::string* error) {
    if (error) *error = SDL_GetError();
    return false;
  }

  SDL_AudioDeviceID device_ = 0;
  bool subsystem_ = false;
  Uint8 silence_ = 0;
  BufferQueue queue_;
};

}  // namespace

std::unique_ptr<AudioOut> open_default_audio_out(const PcmFormat& format, std::string* error) {
  if (!format.valid()) {
    if (error) *error = "the sound format is not one a device plays";
    return nullptr;
  }
  auto out = std::make_unique<SdlAudioOut>(format);
  if (!out->open(error)) return nullptr;
  out->pause();
  return out;
}

struct SilentAudioOut::State {
  BufferQueue queue;
  std::atomic<bool> paused{true};
};

SilentAudioOut::SilentAudioOut(const PcmFormat& format) : AudioOut(format), state_(std::make_unique<State>()) {}
SilentAudioOut::~SilentAudioOut() { state_->queue.clear(); }

bool SilentAudioOut::write(AudioBuffer& buffer) { return state_->queue.push(buffer, format().block_align()); }
void SilentAudioOut::pause() { state_->paused = true; }
void SilentAudioOut::resume() { state_->paused = false; }
void SilentAudioOut::reset() { state_->queue.clear(); }
int64_t SilentAudioOut::played_bytes() const { return state_->queue.played(); }
bool SilentAudioOut::paused() const { return state_->paused; }
std::size_t SilentAudioOut::queued_buffers() const { return state_->queue.size(); }

int64_t SilentAudioOut::advance(int64_t bytes) {
  if (state_->paused || bytes <= 0) return 0;
  return static_cast<int64_t>(state_->queue.take(nullptr, static_cast<std::size_t>(bytes)));
}

}  // namespace zenfir
