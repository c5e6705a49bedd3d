/*
 * Keeps one process-wide factory behind a mutex and builds encoders from a copy of it.
 */
#include "output/video_encoder.h"

#include <mutex>
#include <utility>

namespace zenfir {
namespace {

struct FactorySlot {
  std::mutex mutex;
  VideoEncoderFactory factory;
};

FactorySlot& factory_slot() {
  static FactorySlot slot;
  return slot;
}

}  // namespace

void set_video_encoder_factory(VideoEncoderFactory factory) {
  FactorySlot& slot = factory_slot();
  std::lock_guard lock(slot.mutex);
  slot.factory = std::move(factory);
}

std::unique_ptr<VideoEncoder> make_video_encoder(const VideoCompressorImage& settings) {
  VideoEncoderFactory factory;
  {
    FactorySlot& slot = factory_slot();
    std::lock_guard lock(slot.mutex);
    // Only the copy is made under the lock, so the factory may take long or register another one
    // without blocking the slot.
    factory = slot.factory;
  }
  return factory ? factory(settings) : nullptr;
}

}  // namespace zenfir
