// Audio formats and audio data from hostile files: parsing, route set-up and conversion
// to the 16-bit PCM the source reader asks for. Input: a 16-bit length, that many bytes
// of WAVEFORMATEX, then the audio data.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "audio/audio_converter.h"
#include "audio/pcm_converter.h"
#include "audio/wave_format.h"

extern "C" {
#include <libavutil/log.h>
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
  (void)quiet;
  if (size < 2) return 0;
  const std::size_t format_size = std::min<std::size_t>(data[0] | (data[1] << 8), size - 2);
  const auto* bytes = reinterpret_cast<const std::byte*>(data + 2);
  std::span<const std::byte> format(bytes, format_size);
  std::span<const std::byte> audio(bytes + format_size, size - 2 - format_size);
  auto parsed = zenfir::parse_wave_format(format);
  if (!parsed) return 0;
  zenfir::AudioConverter converter;
  const auto target = zenfir::pcm16_format(parsed->channels <= 2 ? parsed->channels : 2, parsed->rate);
  if (!converter.open(*parsed, target)) return 0;
  std::vector<std::byte> out;
  const std::size_t piece = 1 + audio.size() / 3;
  for (std::size_t at = 0; at < audio.size(); at += piece) converter.convert(audio.subspan(at, std::min(piece, audio.size() - at)), out);
  converter.finish(out);
  return 0;
}
