#pragma once

// Converts a stream of audio from one WAVEFORMATEX to another, block by block.
//
// Routes, tried in this order:
//   1. one direct stage: the own PCM converter when both formats are plain PCM it
//      handles (8/16/24/32 bits in, 8/16 bits out, one or two channels, power-of-two
//      rate steps plus an area-weighted resampler), else our codec layer (decoding any
//      format libavcodec reads to PCM, or encoding PCM of the target's rate and channels);
//   2. a source in PCM: first stage to 16-bit PCM with the target's channels and rate,
//      final stage from there to the target;
//   3. a target in PCM: first stage to 16-bit PCM with the source's channels and rate,
//      final stage from there to the target.
//
// Every stage owns its buffers; input that does not fill a whole block (a partial sample
// frame, a partial codec block, samples short of an encoder frame) is kept and converted
// with the next call, and finish() drains what is left at the end of the stream.
//
// One thread at a time may use an object; objects share nothing, so different threads
// may convert with different objects at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "audio/wave_format.h"

namespace zenfir {

class AudioStage;

// Converter flags of the record (see edit/audio_converter_image.h).
inline constexpr uint32_t kConverterFinalStageOpen = 0x1;
inline constexpr uint32_t kConverterFirstStageOpen = 0x2;

class AudioConverter {
 public:
  AudioConverter();
  ~AudioConverter();
  AudioConverter(AudioConverter&&) noexcept;
  AudioConverter& operator=(AudioConverter&&) noexcept;
  AudioConverter(const AudioConverter&) = delete;
  AudioConverter& operator=(const AudioConverter&) = delete;

  // Sets up a route from `src_wave_format` to `dst_wave_format` (WAVEFORMATEX byte images,
  // each as long as the bytes given; a 16-byte PCM format needs no cbSize). Closes what
  // was open first. False when a format is damaged or no route exists; `error` then says
  // why.
  bool open(std::span<const std::byte> src_wave_format, std::span<const std::byte> dst_wave_format,
            std::string* error = nullptr);
  bool open(const WaveFormat& src, const WaveFormat& dst, std::string* error = nullptr);

  // Converts `in` (any number of bytes, whole blocks or not) and replaces `out` with the
  // converted bytes that are complete now; the rest of the input waits for the next call.
  // False on a conversion failure (out is then empty); the converter stays usable.
  bool convert(std::span<const std::byte> in, std::vector<std::byte>& out);

  // End of the stream: converts what the stages still hold, including a short last block,
  // and flushes codec delay (the first stage of a two-stage route first, its output then
  // going through the final stage). Replaces `out`. After finish() the converter accepts
  // new data as a new stream of the same formats.
  bool finish(std::vector<std::byte>& out);

  // Starts the stream over with the same formats (after a seek): drops held data and the
  // resampler's and codecs' history. False when the route could not be opened again.
  bool reset();

  void close();

  bool is_open() const { return flags_ != 0; }
  // kConverterFinalStageOpen, plus kConverterFirstStageOpen for a two-stage route.
  uint32_t flags() const { return flags_; }
  bool two_stage() const { return (flags_ & kConverterFirstStageOpen) != 0; }
  // True when the final stage (the only one of a direct route) is the own PCM converter.
  bool final_stage_is_pcm_converter() const;
  bool first_stage_is_pcm_converter() const;

  const WaveFormat& source_format() const { return src_; }
  const WaveFormat& target_format() const { return dst_; }
  // The 16-bit PCM format between the stages of a two-stage route.
  const WaveFormat& intermediate_format() const { return mid_; }

  // Bytes the final stage holds back for the next call (partial blocks, not yet a frame).
  std::size_t pending_bytes() const;

  // Sizes of the codec packets that make up the last output, in order (one entry per
  // compressed frame or block; for PCM output one entry for the whole output). Lets a
  // writer store one chunk per packet for variable-rate formats.
  const std::vector<std::size_t>& last_packet_sizes() const { return packet_sizes_; }

 private:
  bool open_route(std::string* error);
  bool run(std::span<const std::byte> in, bool end, std::vector<std::byte>& out);

  WaveFormat src_;
  WaveFormat dst_;
  WaveFormat mid_;
  std::unique_ptr<AudioStage> first_;
  std::unique_ptr<AudioStage> final_;
  std::vector<std::byte> between_;  // first stage output, the final stage's input
  std::vector<std::size_t> packet_sizes_;
  uint32_t flags_ = 0;
};

// Display name of a format: the codec layer's name for its tag ("PCM", "MPEG Layer-3" ...),
// "PCM(extensible)" for an extensible integer PCM format the own converter takes, else
// the program's string 26 ("not known").
std::string audio_format_name(std::span<const std::byte> wave_format);
std::string audio_format_name(const WaveFormat& format);

}  // namespace zenfir
