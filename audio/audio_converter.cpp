/*
 * Converts audio between two wave formats, either in one stage or in two with 16-bit PCM between
 * them. open() chooses the route, then convert() and finish() both go through run(), which passes
 * data from first_ to final_. A non-null final_ marks an open converter, while first_ is set only
 * on a two-stage route. Codec work runs inside guarded_call, so a fault there becomes an ordinary
 * failure.
 */
#include "audio/audio_converter.h"

#include "audio/audio_codec.h"
#include "audio/audio_stage.h"
#include "audio/pcm_converter.h"
#include "platform/guard.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"

namespace zenfir {
namespace {

// Label and name under which a fault inside the codec layer is reported.
constexpr std::string_view kGuardLabel = "音声データの変換";
constexpr std::string_view kGuardName = "ACM";

// The own converter when it takes the pair, else the codec layer.
std::unique_ptr<AudioStage> open_stage(const WaveFormat& source, const WaveFormat& target, std::string* error) {
  // The own converter is tried first and outside the guard; the codec layer is reached only when
  // it declines the pair.
  if (auto stage = open_pcm_stage(source, target)) return stage;
  std::unique_ptr<AudioStage> stage;
  std::string why;
  if (!guarded_call(kGuardLabel, kGuardName, [&] { stage = open_codec_stage(source, target, &why); })) {
    why = "fault in the audio codec";
    // A fault may strike after the stage was assigned, so it is dropped and the caller sees null,
    // as with any refusal.
    stage.reset();
  }
  if (!stage && error) *error = why;
  return stage;
}

}  // namespace

AudioConverter::AudioConverter() = default;
AudioConverter::~AudioConverter() = default;
AudioConverter::AudioConverter(AudioConverter&&) noexcept = default;
AudioConverter& AudioConverter::operator=(AudioConverter&&) noexcept = default;

bool AudioConverter::open(std::span<const std::byte> src_bytes, std::span<const std::byte> dst_bytes,
                          std::string* error) {
  // Closing before parsing means a bad format leaves the converter closed, not running on its
  // former route.
  close();
  std::string why;
  auto src = parse_wave_format(src_bytes, &why);
  if (!src) {
    if (error) *error = "source audio format: " + why;
    return false;
  }
  auto dst = parse_wave_format(dst_bytes, &why);
  if (!dst) {
    if (error) *error = "target audio format: " + why;
    return false;
  }
  return open(*src, *dst, error);
}

bool AudioConverter::open(const WaveFormat& src, const WaveFormat& dst, std::string* error) {
  close();
  if (src.channels == 0 || src.rate == 0 || src.block_align == 0 || dst.channels == 0 || dst.rate == 0 ||
      dst.block_align == 0) {
    if (error) *error = "audio format with no channels, no rate or no block size";
    return false;
  }
  src_ = src;
  dst_ = dst;
  if (!open_route(error)) {
    close();
    return false;
  }
  return true;
}

bool AudioConverter::open_route(std::string* error) {
  std::string why;
  // 1. One direct stage.
  final_ = open_stage(src_, dst_, &why);
  if (final_) {
    flags_ = kConverterFinalStageOpen;
    return true;
  }
  // 2./3. Through 16-bit PCM with the PCM side's partner's channels and rate.
  if (src_.is_integer_pcm() || dst_.is_integer_pcm()) {
    // The middle format takes channels and rate from the side that is not PCM. From 22050 Hz mono
    // PCM to 48000 Hz stereo MP3 it is 48000 Hz stereo, so the first stage resamples and the final
    // one only encodes. If both sides are PCM, the target's values are used.
    mid_ = src_.is_integer_pcm() ? pcm16_format(dst_.channels, dst_.rate) : pcm16_format(src_.channels, src_.rate);
    std::string why2;
    first_ = open_stage(src_, mid_, &why2);
    if (first_) final_ = open_stage(mid_, dst_, &why2);
    if (first_ && final_) {
      flags_ = kConverterFinalStageOpen | kConverterFirstStageOpen;
      return true;
    }
    // A first stage without a final one is no route, so both go.
    first_.reset();
    final_.reset();
  }
  mid_ = {};
  // The reason reported is that of the direct attempt; why2 from the detour is dropped.
  if (error) *error = why.empty() ? "no conversion between these audio formats" : why;
  return false;
}

bool AudioConverter::run(std::span<const std::byte> in, bool end, std::vector<std::byte>& out) {
  out.clear();
  packet_sizes_.clear();
  if (!final_) return false;
  bool ok = true;
  const bool guarded = guarded_call(kGuardLabel, kGuardName, [&] {
    std::span<const std::byte> data = in;
    if (first_) {
      // between_ is a member, so its storage can be reused from call to call. The packet sizes of
      // this stage are ignored because callers receive only the final stage's packets.
      between_.clear();
      std::vector<std::size_t> ignored;
      // At the end the first stage is drained too: a codec there still holds its last
      // frames, which the final stage must see before it drains itself.
      ok = first_->convert(in, end, between_, ignored);
      data = between_;
    }
    // The final stage is called even when the first produced nothing, so that it still learns of
    // the end.
    if (ok) ok = final_->convert(data, end, out, packet_sizes_);
  });
  // Partial output is discarded, and the packet sizes with it, so the two always match.
  if (!guarded || !ok) {
    out.clear();
    packet_sizes_.clear();
    return false;
  }
  return true;
}

bool AudioConverter::convert(std::span<const std::byte> in, std::vector<std::byte>& out) {
  // Empty input never reaches the stages; it succeeds with no output if the converter is open.
  // Draining is left to finish().
  if (in.empty()) {
    out.clear();
    packet_sizes_.clear();
    return final_ != nullptr;
  }
  return run(in, false, out);
}

bool AudioConverter::finish(std::vector<std::byte>& out) { return run({}, true, out); }

bool AudioConverter::reset() {
  if (!final_) return false;
  between_.clear();
  packet_sizes_.clear();
  bool ok = true;
  if (!guarded_call(kGuardLabel, kGuardName, [&] {
        // The call stands left of && so that the final stage is reset even when the first one
        // failed.
        if (first_) ok = first_->reset() && ok;
        ok = final_->reset() && ok;
      }))
    ok = false;
  if (!ok) {
    // Rebuild the route from scratch.
    const WaveFormat s = src_, d = dst_;
    // Copies are passed because open() takes references and overwrites src_ and dst_. If the
    // rebuild fails, the converter ends up closed.
    return open(s, d);
  }
  return true;
}

// src_ and dst_ are left as they were; only the route and its buffers go.
void AudioConverter::close() {
  first_.reset();
  final_.reset();
  between_.clear();
  packet_sizes_.clear();
  flags_ = 0;
  mid_ = {};
}

bool AudioConverter::final_stage_is_pcm_converter() const { return final_ && final_->is_pcm_converter(); }
bool AudioConverter::first_stage_is_pcm_converter() const { return first_ && first_->is_pcm_converter(); }

// Counts the final stage only, not what the first stage still holds.
std::size_t AudioConverter::pending_bytes() const { return final_ ? final_->pending_bytes() : 0; }

std::string audio_format_name(const WaveFormat& format) {
  if (format.tag != kWaveFormatExtensible) {
    std::string name = audio_tag_name(format.tag);
    if (!name.empty()) return name;
  } else if (format.is_integer_pcm() && pcm_converter_accepts(format, false)) {
    return "PCM(extensible)";
  }
  return string_text(kStrUnknown);
}

std::string audio_format_name(std::span<const std::byte> wave_format) {
  auto format = parse_wave_format(wave_format);
  if (!format) {
    // A damaged record still names its tag when the tag can be read.
    if (wave_format.size() >= 2) {
      const auto* p = reinterpret_cast<const uint8_t*>(wave_format.data());
      // The tag is stored low byte first: bytes 55 00 (hex) give 0x0055. An extensible tag is
      // passed over, since alone it does not tell the real format.
      const uint16_t tag = static_cast<uint16_t>(p[0] | (p[1] << 8));
      if (tag != kWaveFormatExtensible) {
        std::string name = audio_tag_name(tag);
        if (!name.empty()) return name;
      }
    }
    return string_text(kStrUnknown);
  }
  return audio_format_name(*format);
}

}  // namespace zenfir
