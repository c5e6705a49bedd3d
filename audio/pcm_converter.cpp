/*
 * Converts integer PCM to 8 or 16-bit PCM of another rate and channel count, as a stream that may
 * arrive in blocks of any length. setup must accept the pair first. Each block is then decoded to
 * 16-bit stereo frames, doubled in rate for each whole octave up, resampled by the ratio that
 * remains, halved for each whole octave down and encoded. Incomplete input frames and the frames a
 * stage needs from a neighbouring block are kept between calls, so blocks join without a break,
 * until reset drops them.
 */
#include "audio/pcm_converter.h"

#include <algorithm>
#include <cstring>

namespace zenfir {
namespace {

// Rates beyond these, or further apart than this, are left to the codec layer: every
// octave step doubles the data, and a hostile format must not make a small read huge.
constexpr uint32_t kMaxRate = 1'000'000;
// A ratio of 256 is eight octaves, so upsample doubles a block at most eight times.
constexpr uint64_t kMaxRateRatio = 256;
// The resampler's weights stay within 16 bits below this.
constexpr int32_t kReducedRateLimit = 32738;

// The sum is formed in 32 bits, and halves round upward: 1 and 2 give 2, while -1 and -2 give -1.
int16_t average(int16_t a, int16_t b) {
  return static_cast<int16_t>((static_cast<int32_t>(a) + b + 1) >> 1);
}

// Left goes in the low half. The casts through uint16_t stop a negative left from spreading its
// sign over right: -1 and 1 pack to 0x0001FFFF.
int32_t pack(int16_t left, int16_t right) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(left)) |
                              (static_cast<uint32_t>(static_cast<uint16_t>(right)) << 16));
}

int16_t weighted(int32_t w0, int16_t a, int32_t w1, int16_t b, int32_t span) {
  // w0 + w1 == span, both >= 0: the result lies between a and b, so it never needs the
  // saturation a 16-bit implementation applies.
  const int64_t sum = static_cast<int64_t>(w0) * a + static_cast<int64_t>(w1) * b;
  const int64_t value = sum / span;  // truncates toward zero
  return static_cast<int16_t>(std::clamp<int64_t>(value, -32768, 32767));
}

}  // namespace

bool pcm_converter_accepts(const WaveFormat& f, bool as_target) {
  if (f.tag == kWaveFormatPcm) {
    // plain PCM
  } else if (f.tag == kWaveFormatExtensible) {
    if (f.extra.size() < kWaveFormatExtensibleSize || f.bits > 32 || !f.is_integer_pcm()) return false;
  } else {
    return false;
  }
  if (f.channels != 1 && f.channels != 2) return false;
  if (f.rate == 0 || f.rate > kMaxRate) return false;
  // encode writes only 8 and 16 bits. Wider sources are accepted because decode reduces them to
  // their upper 16 bits.
  const bool bits_ok = as_target ? (f.bits == 8 || f.bits == 16)
                                 : (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32);
  if (!bits_ok) return false;
  // Samples must be packed without padding, because decode steps from one to the next by the
  // sample size alone.
  return f.block_align == f.channels * (f.bits / 8);
}

bool pcm_converter_accepts_pair(const WaveFormat& source, const WaveFormat& target) {
  if (!pcm_converter_accepts(source, false) || !pcm_converter_accepts(target, true)) return false;
  const uint64_t a = source.rate, b = target.rate;
  // Multiplying instead of dividing keeps the limit exact: 1000 to 256000 passes, 1000 to 256001
  // does not.
  return a <= b * kMaxRateRatio && b <= a * kMaxRateRatio;
}

// Splits the ratio into whole octaves and a remainder. For 8000 to 44100 the source doubles twice
// to 32000, then both are halved, giving 16000, 22050 and +2 steps. For 48000 to 11025 the target
// doubles twice to 44100, giving 24000, 22050 and -2.
PcmRateSteps pcm_rate_steps(uint32_t source_rate, uint32_t target_rate) {
  int64_t s = source_rate, t = target_rate;
  int32_t steps = 0;
  // A zero rate would never leave the doubling loops, since doubling it changes nothing.
  if (s > 0 && t > 0) {
    while (2 * s <= t) {
      s *= 2;
      ++steps;
    }
    while (s >= 2 * t) {
      t *= 2;
      --steps;
    }
    // Both rates are halved together to keep their ratio, though an odd value loses its half.
    while (s >= kReducedRateLimit || t >= kReducedRateLimit) {
      s /= 2;
      t /= 2;
    }
  }
  return {static_cast<int32_t>(s), static_cast<int32_t>(t), steps};
}

bool PcmConverter::setup(const WaveFormat& source, const WaveFormat& target) {
  state_ = {};
  if (!pcm_converter_accepts_pair(source, target)) return false;
  state_.source_rate = static_cast<int32_t>(source.rate);
  state_.target_rate = static_cast<int32_t>(target.rate);
  state_.source_channels = source.channels;
  state_.target_channels = target.channels;
  state_.source_bits = source.bits;
  state_.target_bits = target.bits;
  const PcmRateSteps steps = pcm_rate_steps(source.rate, target.rate);
  state_.reduced_source_rate = steps.reduced_source;
  state_.reduced_target_rate = steps.reduced_target;
  state_.octave_steps = steps.octave_steps;
  source_frame_bytes_ = source.channels * (source.bits / 8);
  // Must come after octave_steps is set, because reset sizes the downsampling storage from it.
  reset();
  return true;
}

void PcmConverter::reset() {
  state_.phase = 0;
  state_.resampler_carry = 0;
  state_.downsample_carry = 0;
  state_.resampler_frame = 0;
  state_.upsample_previous = 0;
  partial_.clear();
  upsample_previous_ = {};
  resampler_carry_.clear();
  // Each halving has its own waiting frame, since it may be left with an odd one independently of
  // the others.
  const int halvings = state_.octave_steps < 0 ? -state_.octave_steps : 0;
  downsample_held_.assign(halvings, Frame{});
  downsample_has_.assign(halvings, 0);
}

void PcmConverter::convert(std::span<const std::byte> in, std::vector<std::byte>& out) {
  if (source_frame_bytes_ == 0) return;
  // Complete the frame left over from the previous call first.
  std::size_t used = 0;
  frames_.clear();
  if (!partial_.empty()) {
    const std::size_t need = source_frame_bytes_ - partial_.size();
    const std::size_t take = std::min(need, in.size());
    partial_.insert(partial_.end(), in.begin(), in.begin() + take);
    used = take;
    // The block was too short to complete even one frame, so its bytes wait and nothing is output.
    if (partial_.size() < static_cast<std::size_t>(source_frame_bytes_)) return;
    decode(partial_, frames_);
    partial_.clear();
  }
  // With 24-bit stereo a frame is 6 bytes: of 20 bytes, 18 are decoded and 2 wait in partial_ for
  // the next call.
  const std::size_t whole = (in.size() - used) / source_frame_bytes_ * source_frame_bytes_;
  decode(in.subspan(used, whole), frames_);
  partial_.assign(in.begin() + used + whole, in.end());

  upsample(frames_);
  // The reduced rates describe the stream after the doublings and before the halvings, so
  // resampling has to stand between the two. Equal rates leave only octaves to do and skip it.
  if (state_.reduced_source_rate != state_.reduced_target_rate) resample(frames_);
  downsample(frames_);
  encode(frames_, out);
  mirror_state();
}

// Takes whole frames only and appends to the vector, so the completed leftover frame and the rest
// of the block end up in one sequence.
void PcmConverter::decode(std::span<const std::byte> whole, std::vector<Frame>& frames) const {
  const auto* p = reinterpret_cast<const uint8_t*>(whole.data());
  const int bytes = state_.source_bits / 8;
  const std::size_t samples = whole.size() / bytes;
  const std::size_t first = frames.size();
  const bool mono = state_.source_channels == 1;
  frames.resize(first + (mono ? samples : samples / 2));
  Frame* f = frames.data() + first;
  for (std::size_t i = 0; i < samples; ++i, p += bytes) {
    int16_t v;
    switch (bytes) {
      // 8-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255 becomes
      // 32512.
      case 1: v = static_cast<int16_t>((static_cast<int32_t>(p[0]) - 128) * 256); break;
      case 2: v = static_cast<int16_t>(p[0] | (p[1] << 8)); break;
      case 3: v = static_cast<int16_t>(p[1] | (p[2] << 8)); break;  // upper two bytes
      default: v = static_cast<int16_t>(p[2] | (p[3] << 8)); break;  // upper 16 bits
    }
    if (mono) {
      // Mono is copied to both sides, so the later stages deal with one layout only.
      f[i] = {v, v};
    } else if (i % 2 == 0) {
      f[i / 2].left = v;
    } else {
      f[i / 2].right = v;
    }
  }
}

// Each doubling puts the average of a frame and its predecessor before the frame: after a saved 0,
// the inputs 10 and 20 become 5, 10, 15, 20. An empty block returns early, as it has no last frame
// to save.
void PcmConverter::upsample(std::vector<Frame>& frames) {
  if (state_.octave_steps <= 0 || frames.empty()) return;
  // Each doubling ends its output with the block's last input frame, so every step
  // continues from the same saved frame.
  const Frame previous = upsample_previous_;
  upsample_previous_ = frames.back();
  for (int step = 0; step < state_.octave_steps; ++step) {
    scratch_.resize(frames.size() * 2);
    Frame before = previous;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const Frame s = frames[i];
      scratch_[2 * i] = {average(before.left, s.left), average(before.right, s.right)};
      scratch_[2 * i + 1] = s;
      before = s;
    }
    frames.swap(scratch_);
  }
}

// The phase is the position inside frame i, on a scale where a source frame is T long and an
// output frame S long. An output value weights the source frames it covers by the length it covers
// of each.
void PcmConverter::resample(std::vector<Frame>& frames) {
  const int32_t S = state_.reduced_source_rate;
  const int32_t T = state_.reduced_target_rate;
  int32_t p = state_.phase;
  // The frame kept from the previous block goes in front, where the saved phase refers to it.
  if (!resampler_carry_.empty()) frames.insert(frames.begin(), resampler_carry_.begin(), resampler_carry_.end());
  const std::size_t m = frames.size();
  scratch_.clear();
  std::size_t i = 0;
  if (T > S) {
    // Output frames are shorter than source frames: each one lies across at most two.
    while (i + 1 < m) {
      // With S 2 and T 3, frames a, b, c give a, (a + b) / 2 and b, three outputs while i moves on
      // by two. The second weight is 0 when the output lies wholly within frame i.
      const int32_t w0 = std::min(T - p, S);
      const int32_t w1 = S - w0;
      scratch_.push_back({weighted(w0, frames[i].left, w1, frames[i + 1].left, S),
                          weighted(w0, frames[i].right, w1, frames[i + 1].right, S)});
      p += S;
      if (p >= T) {
        p -= T;
        ++i;
      }
    }
  } else {
    for (;;) {
      // A phase past the current frame skips it; a skip that runs out of frames waits
      // in the phase for the next block.
      while (p >= T && i < m) {
        p -= T;
        ++i;
      }
      if (p >= T || i + 1 >= m) break;
      // With S 3 and T 2, frames a, b, c give (2a + b) / 3 and (b + 2c) / 3, after which the phase
      // reaches T and the next frame is skipped.
      const int32_t w0 = T - p;
      const int32_t w1 = S - w0;
      scratch_.push_back({weighted(w0, frames[i].left, w1, frames[i + 1].left, S),
                          weighted(w0, frames[i].right, w1, frames[i + 1].right, S)});
      // The position advances by S in all: T of it is the step to the next frame, and the rest
      // goes into the phase.
      p += S - T;
      ++i;
    }
  }
  // Both loops stop at the last frame or just past it, so at most one frame is carried. The last
  // one has to wait because its successor is not known yet.
  resampler_carry_.assign(frames.begin() + std::min(i, m), frames.end());
  state_.phase = p;
  frames.swap(scratch_);
}

void PcmConverter::downsample(std::vector<Frame>& frames) {
  for (std::size_t step = 0; step < downsample_held_.size(); ++step) {
    scratch_.clear();
    std::size_t i = 0;
    // The odd frame of the previous block is paired with the first of this one. An empty block
    // leaves it waiting.
    if (downsample_has_[step] && !frames.empty()) {
      const Frame a = downsample_held_[step], b = frames[0];
      scratch_.push_back({average(a.left, b.left), average(a.right, b.right)});
      downsample_has_[step] = 0;
      i = 1;
    }
    // Five frames give two averages and hold the fifth, which pairs with the first frame of the
    // next block.
    for (; i + 1 < frames.size(); i += 2) {
      const Frame a = frames[i], b = frames[i + 1];
      scratch_.push_back({average(a.left, b.left), average(a.right, b.right)});
    }
    if (i < frames.size()) {
      downsample_held_[step] = frames[i];
      downsample_has_[step] = 1;
    }
    frames.swap(scratch_);
  }
}

void PcmConverter::encode(const std::vector<Frame>& frames, std::vector<std::byte>& out) const {
  const bool mono = state_.target_channels == 1;
  const bool eight = state_.target_bits == 8;
  const std::size_t per_frame = (mono ? 1 : 2) * (eight ? 1 : 2);
  const std::size_t first = out.size();
  out.resize(first + frames.size() * per_frame);
  auto* p = reinterpret_cast<uint8_t*>(out.data() + first);
  // The 8-bit form keeps the upper byte and moves it to the unsigned range, so 0 gives 128 and
  // 32767 gives 255. 16-bit samples are written low byte first.
  auto put = [&](int16_t v) {
    if (eight) {
      *p++ = static_cast<uint8_t>(((v >> 8) + 128) & 0xFF);
    } else {
      *p++ = static_cast<uint8_t>(v & 0xFF);
      *p++ = static_cast<uint8_t>((static_cast<uint16_t>(v) >> 8) & 0xFF);
    }
  };
  for (const Frame& f : frames) {
    if (mono) {
      // Halves round down here, unlike in average: 1 and 2 give 1. A mono source has equal sides
      // and passes through unchanged.
      put(static_cast<int16_t>((static_cast<int32_t>(f.left) + f.right) >> 1));
    } else {
      put(f.left);
      put(f.right);
    }
  }
}

// Copies the kept frames into state_ as counts and packed values. The vectors remain what the
// stages work from; only the phase is used directly in state_.
void PcmConverter::mirror_state() {
  state_.resampler_carry = static_cast<int32_t>(resampler_carry_.size());
  state_.resampler_frame = resampler_carry_.empty() ? 0 : pack(resampler_carry_[0].left, resampler_carry_[0].right);
  state_.upsample_previous = pack(upsample_previous_.left, upsample_previous_.right);
  int32_t held = 0;
  for (uint8_t has : downsample_has_) held += has;
  state_.downsample_carry = held;
}

}  // namespace zenfir
