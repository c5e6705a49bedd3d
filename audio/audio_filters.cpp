/*
 * Measures and scales 16-bit samples for two audio filters, one applying a fixed gain and one
 * raising the loudest sample of a range to a chosen level. Both turn their settings into a
 * multiplier and a shift in gain_factors, then run an SSE2 or a plain loop over the block.
 * Maximizing takes two passes that share g_peak: volume_maximize_save_start reads the range and
 * stores its peak, volume_maximize_proc scales by it, and volume_maximize_save_end clears it.
 */
#include "audio/audio_filters.h"

#include <algorithm>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "audio/frame_audio.h"
#include "edit/edit_session.h"
#include "filter/filter_table.h"
#include "platform/cpu.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"

namespace zenfir {

namespace {

// 32767 × 16384: the loudest value normalised to 16384..32767 times the multiplier is
// about 32767 × 16384.
constexpr int64_t kGainNumerator = 536854528;

// -1 turns volume_maximize_proc off; 0, a silent range, reaches audio_gain but changes nothing
// because gain_factors rejects it.
int32_t g_peak = -1;

MaximizeScanHooks& scan_hooks() {
  static MaximizeScanHooks hooks;
  return hooks;
}

int16_t saturate16(int64_t v) {
  return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
}

// The multiplier and the shift of a gain, or false when the block stays as it is.
struct GainFactors {
  int32_t multiplier = 0;
  int shift = 0;
};
// Peak 8000 at level 256 doubles once to 16000, so the shift is 1 and the multiplier 536854528 /
// 16000 = 33553; a sample of 8000 then becomes 8000 × 33553 >> 13 = 32766.
bool gain_factors(int32_t peak, int32_t level, GainFactors& out) {
  if (peak == 0) return false;
  int64_t p = peak;
  int64_t l = level;
  if (p > 0) {
    p = std::min<int64_t>(p, 32767);
    l = std::clamp<int64_t>(l, 0, 256);
    if (p == 32767 && l == 256) return false;
  } else {
    // A negative peak means plain gain: 32767 makes the quotient below exactly 16384, so the
    // multiplier is level × 64 and no doubling takes place.
    p = 32767;
  }
  int shift = 0;
  while (p < 16384) {
    p *= 2;
    ++shift;
  }
  const int64_t m = (kGainNumerator / p) * l / 256;
  // A level far outside the filters' ranges would overflow the 32-bit kernels; such a
  // multiplier saturates every sample anyway, so it is clamped where that stays exact.
  out.multiplier = static_cast<int32_t>(std::clamp<int64_t>(m, -(int64_t{1} << 24), int64_t{1} << 24));
  out.shift = shift;
  return true;
}

// (x × 2^shift × M) >> 14 equals (x × M) >> (14 − shift) because shift never exceeds 14,
// so every product stays within 32 bits for multipliers up to 65534.
void gain_plain(std::span<int16_t> samples, const GainFactors& g) {
  const int right = 14 - g.shift;
  for (int16_t& x : samples) {
    const int64_t product = static_cast<int64_t>(x) * g.multiplier;
    x = saturate16(product >> right);
  }
}

#if defined(__SSE2__)
// Both halves of the multiplier must fit 16 bits: 65534 splits into 32767 twice, while 65535 would
// leave 32768. In plain gain, level 1023 gives 65472 and still qualifies, but 1024 gives 65536 and
// takes the plain loop.
bool sse2_usable(const GainFactors& g) { return g.multiplier >= -65534 && g.multiplier <= 65534; }

void gain_sse2(std::span<int16_t> samples, const GainFactors& g) {
  // x × M as x × a + x × b with a and b halves of M that fit 16 bits (pmaddwd).
  const int16_t a = static_cast<int16_t>(g.multiplier / 2);
  const int16_t b = static_cast<int16_t>(g.multiplier - g.multiplier / 2);
  const __m128i ab = _mm_set_epi16(b, a, b, a, b, a, b, a);
  const __m128i right = _mm_cvtsi32_si128(14 - g.shift);
  std::size_t i = 0;
  const std::size_t n = samples.size();
  int16_t* p = samples.data();
  for (; i + 8 <= n; i += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // Pairing a sample with itself lets the multiply-add form x × a + x × b in one 32-bit lane, so
    // eight samples need two registers.
    __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(x, x), ab);
    __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(x, x), ab);
    lo = _mm_sra_epi32(lo, right);
    hi = _mm_sra_epi32(hi, right);
    // The pack saturates to -32768..32767 as saturate16 does and puts the samples back in order.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_packs_epi32(lo, hi));
  }
  gain_plain(samples.subspan(i), g);
}

int32_t peak_sse2(std::span<const int16_t> samples) {
  __m128i best = _mm_setzero_si128();
  std::size_t i = 0;
  const std::size_t n = samples.size();
  const int16_t* p = samples.data();
  for (; i + 8 <= n; i += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    // Ones' complement of negative values: x ^ (x >> 15).
    best = _mm_max_epi16(best, _mm_xor_si128(x, _mm_srai_epi16(x, 15)));
  }
  alignas(16) int16_t lanes[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), best);
  int32_t result = *std::max_element(lanes, lanes + 8);
  return std::max(result, audio_peak_plain(samples.subspan(i)));
}
#endif

EditSession* edit_of(ZF_EDIT edit) { return static_cast<EditSession*>(edit); }

int32_t track_value(const FILTER* fp, int index, int32_t fallback) {
  return fp && fp->track_values && fp->track_count > index ? fp->track_values[index] : fallback;
}

}  // namespace

int32_t audio_peak_plain(std::span<const int16_t> samples) {
  int32_t best = 0;
  for (int16_t x : samples) best = std::max<int32_t>(best, x >= 0 ? x : -static_cast<int32_t>(x) - 1);
  return best;
}

void audio_gain_plain(std::span<int16_t> samples, int32_t peak, int32_t level) {
  GainFactors g;
  if (samples.empty() || !gain_factors(peak, level, g)) return;
  gain_plain(samples, g);
}

int32_t audio_peak(std::span<const int16_t> samples) {
#if defined(__SSE2__)
  if (cpu_features().sse2) return peak_sse2(samples);
#endif
  return audio_peak_plain(samples);
}

void audio_gain(std::span<int16_t> samples, int32_t peak, int32_t level) {
  GainFactors g;
  if (samples.empty() || !gain_factors(peak, level, g)) return;
#if defined(__SSE2__)
  if (cpu_features().sse2 && sse2_usable(g)) {
    gain_sse2(samples, g);
    return;
  }
#endif
  gain_plain(samples, g);
}

int32_t volume_maximize_peak() { return g_peak; }
void set_volume_maximize_peak(int32_t peak) { g_peak = peak; }

void set_maximize_scan_hooks(MaximizeScanHooks hooks) { scan_hooks() = std::move(hooks); }

namespace {
std::span<int16_t> frame_samples(FILTER_FRAME_INFO* fi) {
  // The count is per channel, so the span covers count × channels values; missing or non-positive
  // fields give an empty span, which audio_gain ignores.
  if (!fi || !fi->audio_data || fi->audio_count <= 0 || fi->audio_channels <= 0) return {};
  return {fi->audio_data, static_cast<std::size_t>(fi->audio_count) * static_cast<std::size_t>(fi->audio_channels)};
}
}  // namespace

ZF_BOOL ZF_API volume_adjust_proc(FILTER* fp, FILTER_FRAME_INFO* fi) {
  // The track is an offset from unity: 0 gives level 256 and unchanged samples, -256 gives
  // silence, and 256 gives level 512, double volume with saturation.
  audio_gain(frame_samples(fi), -1, track_value(fp, 0, 0) + 256);
  return ZF_TRUE;
}

ZF_BOOL ZF_API volume_maximize_proc(FILTER* fp, FILTER_FRAME_INFO* fi) {
  if (g_peak >= 0) audio_gain(frame_samples(fi), g_peak, track_value(fp, 0, 256));
  return ZF_TRUE;
}

ZF_BOOL ZF_API volume_maximize_save_start(FILTER* fp, int32_t first_frame, int32_t last_frame, ZF_EDIT edit_handle) {
  EditSession* edit = edit_of(edit_handle);
  if (!fp || !(fp->flags & FF_ACTIVE) || !edit) return ZF_TRUE;
  FilterRecord* self = filter_table().record_of(fp);
  const MaximizeScanHooks& hooks = scan_hooks();
  // The maximum starts from 0, so the peak of an earlier run cannot carry over.
  g_peak = 0;
  if (hooks.progress_begin) hooks.progress_begin(first_frame, last_frame, string_text(kStrSearching));
  auto& flags = edit->image().session_flags;
  // Remembers whether the busy flag was already set, so that the end of the scan clears it only if
  // this scan raised it.
  const bool was_busy = (flags & kSessionBusy) != 0;
  flags |= kSessionBusy;
  std::vector<std::byte> buffer;
  for (int g = first_frame; g <= last_frame; ++g) {
    if (hooks.abort_requested && hooks.abort_requested()) {
      // A partial peak could be too low for louder frames not yet scanned, so it is dropped and
      // maximizing stays off; the break still passes through the flag and title steps below.
      g_peak = -1;
      break;
    }
    if (hooks.progress_frame) hooks.progress_frame(g);
    FrameAudioRequest request;
    request.frame = g;
    request.end_filter = self;
    const int64_t bytes = frame_audio_bytes(*edit, request);
    if (bytes > 0) {
      buffer.resize(static_cast<std::size_t>(bytes) + 16);
      const int64_t got = frame_audio_read(*edit, request, buffer);
      const std::size_t values = static_cast<std::size_t>(std::max<int64_t>(got, 0)) / 2;
      g_peak = std::max(g_peak, audio_peak({reinterpret_cast<const int16_t*>(buffer.data()), values}));
    }
    if (hooks.refresh_title) hooks.refresh_title();
  }
  if (!was_busy) flags &= ~kSessionBusy;
  if (hooks.refresh_title) hooks.refresh_title();
  return ZF_TRUE;
}

ZF_BOOL ZF_API volume_maximize_save_end(FILTER*, ZF_EDIT) {
  g_peak = -1;
  return ZF_TRUE;
}

}  // namespace zenfir
