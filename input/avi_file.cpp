// Reads from an opened AVI file. They only read the tables built at open and use
// positioned reads, so several threads may read one file at once.

#include <algorithm>

#include "input/avi_file.h"
#include "input/avi_riff.h"

namespace zenfir {

std::size_t AviFile::read_video(std::int64_t frame, std::span<std::byte> buffer) const {
  if (!has_video() || frame < 0 || frame >= frame_count()) return 0;
  const auto i = static_cast<std::size_t>(frame);
  // The top bit of the size word flags a non-keyframe, so it is masked off first; left in, a
  // 1000-byte delta frame would seem over 2 GB and fail the capacity check.
  const std::size_t size = video_.sizes[i] & kAviSizeMask;
  if (size == 0 || size > buffer.size()) return 0;
  return source_.read_exact_at(video_.offsets[i], buffer.first(size)) ? size : 0;
}

std::int64_t AviFile::read_audio(std::int64_t start, std::int64_t count, std::span<std::byte> buffer) const {
  if (!has_audio() || start < 0 || start >= audio_length_) return 0;
  const auto block = static_cast<std::int64_t>(audio_block_);
  // Division drops a partial sample frame at the buffer's end: with block 4, 10 sample frames left
  // and a 30-byte buffer, a request for 50 becomes min(50, 10, 7) = 7.
  count = std::min({count, audio_length_ - start, static_cast<std::int64_t>(buffer.size()) / block});
  if (count < 1) return 0;

  // audio_length_ × block never exceeds the indexed bytes, so the entries cover the span.
  std::int64_t pos = start * block;
  std::int64_t wanted = count * block;
  std::size_t written = 0;
  for (std::size_t i = audio_.entry_at(pos); wanted > 0; ++i) {
    if (i >= audio_.count()) return 0;
    // Only the first entry can start mid-chunk. With chunks of 100 and 60 bytes, 30 bytes from
    // position 90 take 10 at skip 90, then 20 at skip 0.
    const std::int64_t skip = pos - audio_.starts[i];
    const std::int64_t take = std::min<std::int64_t>(audio_.sizes[i] - skip, wanted);
    // Empty chunks add nothing and are stepped over.
    if (take <= 0) continue;
    if (!source_.read_exact_at(audio_.offsets[i] + skip, buffer.subspan(written, static_cast<std::size_t>(take)))) {
      return 0;
    }
    written += static_cast<std::size_t>(take);
    pos += take;
    wanted -= take;
  }
  return count;
}

bool AviFile::is_keyframe(std::int64_t frame) const {
  if (!has_video() || frame < 0 || frame >= frame_count()) return true;
  return (video_.sizes[static_cast<std::size_t>(frame)] & kAviNotKeyframe) == 0;
}

std::int64_t AviFile::audio_position(std::int64_t position) const {
  if (!has_audio() || (flags_ & kAviVbrAudio) == 0) return position;
  if (position <= 0) return 0;
  const auto samples_per_sec = le32(audio_format_.data() + 4);
  // The rate times a 64-bit position can exceed 64 bits, hence the wider type.
  const unsigned __int128 denominator = static_cast<unsigned __int128>(audio_scale_) * samples_per_sec;
  if (denominator == 0) return 0;
  // Seconds times chunks per second, rounded down: rate 125, scale 3 and position 96000 at 48000
  // Hz give chunk 83.
  const unsigned __int128 chunks = static_cast<unsigned __int128>(audio_rate_) * static_cast<std::uint64_t>(position) / denominator;
  if (chunks >= audio_.count()) return audio_.total_bytes();
  return std::min(audio_.starts[static_cast<std::size_t>(chunks)], audio_length_);
}

}  // namespace zenfir
