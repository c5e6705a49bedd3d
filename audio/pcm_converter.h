#pragma once

// The program's own converter between plain PCM formats: 8/16/24/32-bit samples in,
// 8/16-bit samples out, one or two channels, and any pair of rates by power-of-two steps
// (pairwise averages) around an area-weighted linear resampler. Integer arithmetic only,
// so results are the same on every machine and for any way the stream is cut into
// blocks.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "audio/wave_format.h"
#include "edit/audio_converter_image.h"

namespace zenfir {


// Whether the own converter takes this format as a source (or a target when `as_target`):
// tag 1, or extensible integer PCM with cbSize >= 22 and at most 32 bits; 1 or 2 channels;
// 8/16/24/32 bits as a source, 8/16 as a target; block align = channels * bits / 8.
bool pcm_converter_accepts(const WaveFormat& format, bool as_target);
bool pcm_converter_accepts_pair(const WaveFormat& source, const WaveFormat& target);

// The rate reduction: reduced rates and octave steps for a rate pair.
struct PcmRateSteps {
  int32_t reduced_source;
  int32_t reduced_target;
  int32_t octave_steps;
};
PcmRateSteps pcm_rate_steps(uint32_t source_rate, uint32_t target_rate);

class PcmConverter {
 public:
  // Both formats must be accepted (pcm_converter_accepts_pair); false otherwise.
  bool setup(const WaveFormat& source, const WaveFormat& target);

  // Converts any number of source bytes and appends the result to `out`. Bytes short of
  // a sample frame and the frames the resampler and halving steps need from the next
  // block are kept.
  void convert(std::span<const std::byte> in, std::vector<std::byte>& out);

  // Drops held data and history (a new stream of the same formats).
  void reset();

  const PcmConverterState& state() const { return state_; }
  std::size_t pending_bytes() const { return partial_.size(); }

  // One interleaved 16-bit stereo sample frame: everything between the input and the
  // output stages works on these.
  struct Frame {
    int16_t left;
    int16_t right;
  };

 private:
  void decode(std::span<const std::byte> whole, std::vector<Frame>& frames) const;
  void upsample(std::vector<Frame>& frames);
  void resample(std::vector<Frame>& frames);
  void downsample(std::vector<Frame>& frames);
  void encode(const std::vector<Frame>& frames, std::vector<std::byte>& out) const;
  void mirror_state();

  PcmConverterState state_{};
  int source_frame_bytes_ = 0;
  std::vector<std::byte> partial_;        // bytes short of a whole source frame
  Frame upsample_previous_{};             // last input frame of the previous block
  std::vector<Frame> resampler_carry_;    // 0 or 1 frame
  std::vector<Frame> downsample_held_;    // per halving step: the odd frame it holds
  std::vector<uint8_t> downsample_has_;   // per halving step: whether it holds one
  std::vector<Frame> frames_;             // work areas, kept to avoid reallocating
  std::vector<Frame> scratch_;
};

}  // namespace zenfir
