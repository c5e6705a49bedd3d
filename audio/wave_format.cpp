/*
 * Converts a WAVEFORMATEX between its little-endian byte image and a WaveFormat, and builds PCM
 * formats from a few numbers. Parsing checks sizes first, then reads the fixed fields, and for the
 * extensible tag also splits the first 22 extra bytes into separate fields while leaving them in
 * the extra bytes. Writing goes the other way and lays those separate fields over the stored
 * extension, so a change to either copy alone shows up differently in the output and in the raw
 * extra bytes.
 */
#include "audio/wave_format.h"

#include <algorithm>
#include <cstring>

namespace zenfir {
namespace {

// {xxxxxxxx-0000-0010-8000-00AA00389B71}: the tail shared by the sub-formats that
// stand for a plain format tag.
constexpr uint8_t kGuidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                   0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened to unsigned before its shift; a top byte of 0x80 or more shifted by 24 as a
// plain int would reach the sign bit.
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void put16(std::vector<std::byte>& out, uint16_t v) {
  out.push_back(std::byte(v & 0xFF));
  out.push_back(std::byte(v >> 8));
}
void put32(std::vector<std::byte>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(std::byte((v >> (8 * i)) & 0xFF));
}

bool fail(std::string* error, const char* text) {
  if (error) *error = text;
  return false;
}

}  // namespace

WaveGuid wave_subformat_guid(uint16_t tag) {
  // Zero initialization matters: bytes 2 and 3 are not written below, and coding_tag() accepts a
  // GUID only when both are zero.
  WaveGuid guid{};
  guid[0] = static_cast<uint8_t>(tag & 0xFF);
  guid[1] = static_cast<uint8_t>(tag >> 8);
  std::memcpy(guid.data() + 4, kGuidTail, sizeof kGuidTail);
  return guid;
}

uint16_t WaveFormat::coding_tag() const {
  if (tag != kWaveFormatExtensible) return tag;
  if (std::memcmp(subformat.data() + 4, kGuidTail, sizeof kGuidTail) != 0) return 0;
  // The tag is 16 bits wide, so the upper half of the GUID's first 32-bit field must be empty. A
  // GUID starting 03 00 00 00 with the shared tail gives 3; one starting 03 00 01 00 gives 0.
  if (subformat[2] != 0 || subformat[3] != 0) return 0;
  return le16(subformat.data());
}

std::span<const uint8_t> WaveFormat::codec_data() const {
  std::span<const uint8_t> all(extra);
  if (tag == kWaveFormatExtensible) {
    // The result is a view into the extra bytes, so it lasts only until that vector is changed or
    // destroyed.
    return all.size() >= kWaveFormatExtensibleSize ? all.subspan(kWaveFormatExtensibleSize)
                                                   : std::span<const uint8_t>{};
  }
  return all;
}

std::vector<std::byte> WaveFormat::bytes_with_cb_size() const {
  std::vector<std::byte> out;
  out.reserve(kWaveFormatHeaderSize + extra.size());
  put16(out, tag);
  put16(out, channels);
  put32(out, rate);
  put32(out, avg_bytes);
  put16(out, block_align);
  put16(out, bits);
  put16(out, static_cast<uint16_t>(extra.size()));
  const std::size_t first = out.size();
  for (uint8_t b : extra) out.push_back(std::byte(b));
  if (tag == kWaveFormatExtensible && extra.size() >= kWaveFormatExtensibleSize) {
    // The parsed fields are the truth for the extension.
    std::vector<std::byte> ext;
    // Two, four and sixteen bytes make exactly the 22 of the extension, so codec bytes after it
    // stay as copied.
    put16(ext, valid_bits);
    put32(ext, channel_mask);
    for (uint8_t b : subformat) ext.push_back(std::byte(b));
    std::copy(ext.begin(), ext.end(), out.begin() + static_cast<std::ptrdiff_t>(first));
  }
  return out;
}

std::vector<std::byte> WaveFormat::bytes() const {
  std::vector<std::byte> out = bytes_with_cb_size();
  // With no extra bytes the two bytes cut off are a zero cbSize, which parsing assumes for a
  // 16-byte format.
  if (tag == kWaveFormatPcm && extra.empty()) out.resize(kWaveFormatFixedSize);
  return out;
}

bool WaveFormat::same_fields(const WaveFormat& o) const {
  // Extra bytes and sub-format are left out, so two extensible formats with different codings can
  // still match.
  return tag == o.tag && channels == o.channels && rate == o.rate && avg_bytes == o.avg_bytes &&
         block_align == o.block_align && bits == o.bits;
}

WaveFormat pcm_format(uint16_t channels, uint32_t rate, uint16_t bits, bool ieee_float) {
  WaveFormat f;
  f.tag = ieee_float ? kWaveFormatIeeeFloat : kWaveFormatPcm;
  f.channels = channels;
  f.rate = rate;
  f.bits = bits;
  // Bits round up to whole bytes: 24-bit stereo gives 2 * 3 = 6, and at 48000 Hz 288000 bytes per
  // second.
  f.block_align = static_cast<uint16_t>(channels * ((bits + 7) / 8));
  f.avg_bytes = rate * f.block_align;
  return f;
}

WaveFormat pcm16_format(uint16_t channels, uint32_t rate) { return pcm_format(channels, rate, 16); }

std::optional<WaveFormat> parse_wave_format(std::span<const std::byte> bytes, std::string* error) {
  if (bytes.size() < kWaveFormatFixedSize) {
    fail(error, "audio format shorter than 16 bytes");
    return std::nullopt;
  }
  if (bytes.size() > kMaxWaveFormatSize) {
    fail(error, "audio format longer than 8192 bytes");
    return std::nullopt;
  }
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  WaveFormat f;
  f.tag = le16(p);
  f.channels = le16(p + 2);
  f.rate = le32(p + 4);
  f.avg_bytes = le32(p + 8);
  f.block_align = le16(p + 12);
  f.bits = le16(p + 14);
  std::size_t cb_size = bytes.size() >= kWaveFormatHeaderSize ? le16(p + 16) : 0;
  // The min keeps the unsigned subtraction from wrapping for 16 or 17 bytes, where it yields 0.
  // With 40 bytes given, cbSize may be at most 22.
  if (cb_size > bytes.size() - std::min(bytes.size(), kWaveFormatHeaderSize)) {
    fail(error, "audio format extra size beyond its bytes");
    return std::nullopt;
  }
  if (f.channels == 0) {
    fail(error, "audio format with no channels");
    return std::nullopt;
  }
  if (f.rate == 0) {
    fail(error, "audio format with sample rate 0");
    return std::nullopt;
  }
  if (f.block_align == 0) {
    fail(error, "audio format with block align 0");
    return std::nullopt;
  }
  f.extra.assign(p + kWaveFormatHeaderSize, p + kWaveFormatHeaderSize + cb_size);
  if (f.tag == kWaveFormatExtensible) {
    if (cb_size < kWaveFormatExtensibleSize) {
      fail(error, "extensible audio format with cbSize below 22");
      return std::nullopt;
    }
    f.valid_bits = le16(f.extra.data());
    f.channel_mask = le32(f.extra.data() + 2);
    std::memcpy(f.subformat.data(), f.extra.data() + 6, 16);
  }
  return f;
}

}  // namespace zenfir
