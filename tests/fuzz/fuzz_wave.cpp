// WAV files come from anywhere: the parser must refuse damage with a reason, and reads of
// what it accepts must stay inside the data and the caller's buffer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "input/wave_file.h"
#include "sdk/zenfir_bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  const auto file = zenfir::WaveFile::open_memory(std::as_bytes(std::span(data, size)), &error);
  if (!file) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (file->block_align() == 0 || file->samples_per_second() == 0) std::abort();
  if (file->format().size() < sizeof(WAVEFORMATEX)) std::abort();
  if (file->data_offset() + file->data_size() > static_cast<std::int64_t>(size)) std::abort();
  std::vector<std::byte> buffer(4096);
  for (std::int64_t start : {std::int64_t{-1}, std::int64_t{0}, file->sample_count() / 2, file->sample_count() - 1,
                             file->sample_count()}) {
    for (std::int64_t count : {1, 7, 5000}) {
      const std::int64_t got = file->read_audio(start, count, buffer);
      if (got < 0 || got > count || got * file->block_align() > static_cast<std::int64_t>(buffer.size()))
        std::abort();
    }
  }
  return 0;
}
