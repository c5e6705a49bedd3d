#pragma once

// Turning a source's stored audio into the PCM a source reader hands out is the audio
// layer's work. The reader only sees this interface; the reader table carries the maker
// that start-up fills with the audio layer's converter. Without a maker, audio that needs
// converting is reported as missing, as with a format no converter takes.

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace zenfir {

class SourceAudioConverter {
 public:
  virtual ~SourceAudioConverter() = default;
  // A route from one WAVEFORMATEX byte image to another; false when none exists.
  virtual bool open(std::span<const std::byte> source_format, std::span<const std::byte> target_format) = 0;
  // Replaces `out` with what `in` completes; the rest waits for the next call.
  virtual bool convert(std::span<const std::byte> in, std::vector<std::byte>& out) = 0;
  // End of the stream: what the converter still holds, into `out`.
  virtual bool finish(std::vector<std::byte>& out) = 0;
  // Starts the stream over with the same formats (after a seek).
  virtual bool reset() = 0;
};

using SourceAudioConverterMaker = std::function<std::unique_ptr<SourceAudioConverter>()>;

}  // namespace zenfir
