/*
 * Turns a codec's settings into a saved block and back, and keeps them within what that codec
 * allows. The block is an 8-byte header followed by six 32-bit fields, all little-endian whatever
 * the machine. Loading checks the header and the codec before using the other fields, then passes
 * them through the same range checks, so a value out of range is replaced rather than handed on.
 */
#include "output/codec_options.h"

#include <algorithm>
#include <cstring>

#include "output/codec_fourcc.h"

namespace zenfir {
namespace {

constexpr uint32_t kStateMagic = make_fourcc('Z', 'F', 'C', 'S');
constexpr uint16_t kStateVersion = 1;
constexpr std::size_t kHeaderBytes = 8;
constexpr std::size_t kFieldCount = 6;  // fourcc, preset, threads, slices, prediction, direct quality
// 24 bytes, so a whole block is 32.
constexpr std::size_t kFieldBytes = kFieldCount * 4;
// A block claiming more than this is not one of ours, whatever its version.
constexpr std::size_t kMaxFieldBytes = 4096;

void put_u16(std::vector<std::byte>& out, uint16_t v) {
  out.push_back(std::byte(v & 0xFF));
  out.push_back(std::byte(v >> 8));
}
void put_u32(std::vector<std::byte>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(std::byte((v >> (8 * i)) & 0xFF));
}
// Does no bounds check: four bytes starting at the given offset must exist.
uint32_t get_u32(std::span<const std::byte> in, std::size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(in[at + i]) << (8 * i);
  return v;
}
uint16_t get_u16(std::span<const std::byte> in, std::size_t at) {
  return static_cast<uint16_t>(static_cast<uint32_t>(in[at]) | static_cast<uint32_t>(in[at + 1]) << 8);
}

bool prediction_allowed(const CodecDescriptor& d, int value) {
  return std::any_of(d.predictions.begin(), d.predictions.end(), [&](const PredictionChoice& c) { return c.value == value; });
}

}  // namespace

CodecSettings default_codec_settings(const CodecDescriptor& descriptor) {
  CodecSettings s;
  s.fourcc = descriptor_fourcc(descriptor);
  s.prediction = descriptor.predictions.empty() ? -1 : descriptor.default_prediction;
  return s;
}

CodecSettings sanitise_codec_settings(const CodecDescriptor& descriptor, CodecSettings s) {
  const CodecSettings def = default_codec_settings(descriptor);
  // The code comes from the descriptor whatever was passed in, so a differently cased one takes
  // the catalog's spelling.
  s.fourcc = def.fourcc;
  if (!descriptor.presets || s.preset < 0 || s.preset >= static_cast<int>(encoder_presets().size())) s.preset = def.preset;
  if (s.threads < 0 || s.threads > kMaxEncoderThreads) s.threads = def.threads;
  if (!descriptor.slices || s.slices < 0 || s.slices > kMaxSlices) s.slices = def.slices;
  // -1 passes for any codec; an unlisted value falls back, so 9 for PNG becomes 4.
  if (s.prediction != -1 && !prediction_allowed(descriptor, s.prediction)) s.prediction = def.prediction;
  if (descriptor.predictions.empty()) s.prediction = -1;
  switch (descriptor.quality) {
    case QualityControl::none: s.direct_quality = -1; break;
    case QualityControl::crf:
      // Counted in tenths, so 510 is CRF 51.0 and 230 is 23.0.
      if (s.direct_quality < -1 || s.direct_quality > 510) s.direct_quality = -1;
      break;
    case QualityControl::qscale:
      // -1 is tested apart because 0 and 1 lie between it and the valid range and must be refused.
      if (s.direct_quality != -1 && (s.direct_quality < 2 || s.direct_quality > 31)) s.direct_quality = -1;
      break;
  }
  return s;
}

std::vector<std::byte> codec_settings_to_state(const CodecSettings& s) {
  std::vector<std::byte> out;
  out.reserve(kHeaderBytes + kFieldBytes);
  put_u32(out, kStateMagic);
  put_u16(out, kStateVersion);
  put_u16(out, static_cast<uint16_t>(kFieldBytes));
  put_u32(out, s.fourcc);
  // The order must match the field numbers used when loading. -1 is stored as 0xFFFFFFFF, and the
  // cast to int32_t on loading restores it.
  for (int32_t v : {s.preset, s.threads, s.slices, s.prediction, s.direct_quality}) put_u32(out, static_cast<uint32_t>(v));
  return out;
}

std::optional<CodecSettings> codec_settings_from_state(const CodecDescriptor& descriptor,
                                                       std::span<const std::byte> state) {
  // Size comes first, since the reads that follow do not check it.
  if (state.size() < kHeaderBytes || get_u32(state, 0) != kStateMagic) return std::nullopt;
  const uint16_t version = get_u16(state, 4);
  const std::size_t field_bytes = get_u16(state, 6);
  // A longer block is accepted: 28 field bytes load, and the seventh field is ignored.
  if (version == 0 || field_bytes < kFieldBytes || field_bytes > kMaxFieldBytes || field_bytes % 4 != 0 ||
      state.size() < kHeaderBytes + field_bytes)
    return std::nullopt;
  auto field = [&](std::size_t i) { return get_u32(state, kHeaderBytes + 4 * i); };
  if (!codec_same(field(0), descriptor_fourcc(descriptor))) return std::nullopt;
  CodecSettings s;
  s.fourcc = field(0);
  s.preset = static_cast<int32_t>(field(1));
  s.threads = static_cast<int32_t>(field(2));
  s.slices = static_cast<int32_t>(field(3));
  s.prediction = static_cast<int32_t>(field(4));
  s.direct_quality = static_cast<int32_t>(field(5));
  return sanitise_codec_settings(descriptor, s);
}

}  // namespace zenfir
