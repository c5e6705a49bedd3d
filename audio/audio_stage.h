#pragma once

// One stage of an audio conversion route: the own PCM converter or a codec of our codec
// layer. A stage owns its input and output buffers and keeps what it cannot convert yet.

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "audio/wave_format.h"

namespace zenfir {

class AudioStage {
 public:
  virtual ~AudioStage() = default;
  // Converts `in` and appends the output to `out`; with `end`, also converts what is
  // held back and flushes the codec, after which the stage takes a new stream. The size
  // of every packet appended goes to `packets`.
  virtual bool convert(std::span<const std::byte> in, bool end, std::vector<std::byte>& out,
                       std::vector<std::size_t>& packets) = 0;
  // Drops held data and history.
  virtual bool reset() = 0;
  // Source bytes held back for the next call.
  virtual std::size_t pending_bytes() const = 0;
  virtual bool is_pcm_converter() const = 0;
};

// The own PCM converter for a pair it accepts, else nullptr.
std::unique_ptr<AudioStage> open_pcm_stage(const WaveFormat& source, const WaveFormat& target);

// A codec-layer stage: decoding `source` (any format libavcodec reads, PCM included) to a
// PCM `target` of any rate and channel count, or encoding a PCM `source` of the target's
// rate and channel count to a format we can write. nullptr (with `error`) when neither.
std::unique_ptr<AudioStage> open_codec_stage(const WaveFormat& source, const WaveFormat& target,
                                             std::string* error);

}  // namespace zenfir
