// AVI files come from anywhere: the parser must refuse damage cleanly, and whatever it
// accepts must read without touching memory outside the file or the caller's buffer.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "input/avi_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  const auto file = zenfir::AviFile::open_memory(std::as_bytes(std::span(data, size)), &error);
  if (!file) {
    if (error.empty()) std::abort();  // every refusal has a reason
    return 0;
  }
  if (!file->has_video() && !file->has_audio()) std::abort();
  // Every indexed chunk lies inside the file, so a buffer of the file's size holds any.
  if (file->max_video_chunk() > size) std::abort();

  std::vector<std::byte> buffer(std::min<std::size_t>(file->max_video_chunk(), size) + 1);
  const std::int64_t frames = std::min<std::int64_t>(file->frame_count(), 2000);
  for (std::int64_t i = -1; i <= frames; ++i) {
    const std::size_t capacity = static_cast<std::size_t>(i & 1 ? buffer.size() : buffer.size() / 2);
    if (file->read_video(i, std::span(buffer).first(capacity)) > capacity) std::abort();
    (void)file->is_keyframe(i);
  }
  if (file->has_audio()) {
    if (file->audio_block() == 0) std::abort();
    std::vector<std::byte> audio(4096);
    std::int64_t pos = 0;
    for (int step = 0; step < 200 && pos < file->audio_length(); ++step) {
      const std::int64_t got = file->read_audio(pos, 1 + step * 37 % 300, audio);
      if (got < 0 || got * file->audio_block() > static_cast<std::int64_t>(audio.size())) std::abort();
      if (got == 0) break;
      pos += got;
    }
    (void)file->read_audio(file->audio_length() - 1, 1, audio);
    (void)file->audio_position(0);
    (void)file->audio_position(123456789);
  }
  return 0;
}
