#pragma once

// A WAVEFORMATEX taken apart: the fixed fields, the format-specific extra bytes and, for
// WAVE_FORMAT_EXTENSIBLE, the sub-format. Formats arrive from files and plug-ins, so
// parsing checks every size against the bytes actually given.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zenfir {

// Format tags the converter knows by number.
inline constexpr uint16_t kWaveFormatPcm = 0x0001;
inline constexpr uint16_t kWaveFormatMsAdpcm = 0x0002;
inline constexpr uint16_t kWaveFormatIeeeFloat = 0x0003;
inline constexpr uint16_t kWaveFormatAlaw = 0x0006;
inline constexpr uint16_t kWaveFormatMulaw = 0x0007;
inline constexpr uint16_t kWaveFormatImaAdpcm = 0x0011;
inline constexpr uint16_t kWaveFormatGsm610 = 0x0031;
inline constexpr uint16_t kWaveFormatMpeg = 0x0050;
inline constexpr uint16_t kWaveFormatMpegLayer3 = 0x0055;
inline constexpr uint16_t kWaveFormatAac = 0x00FF;
inline constexpr uint16_t kWaveFormatWma1 = 0x0160;
inline constexpr uint16_t kWaveFormatWma2 = 0x0161;
inline constexpr uint16_t kWaveFormatWmaPro = 0x0162;
inline constexpr uint16_t kWaveFormatHeAac = 0x1610;
inline constexpr uint16_t kWaveFormatAc3 = 0x2000;
inline constexpr uint16_t kWaveFormatAacFaad = 0x706D;
inline constexpr uint16_t kWaveFormatFlac = 0xF1AC;
inline constexpr uint16_t kWaveFormatExtensible = 0xFFFE;

inline constexpr std::size_t kWaveFormatFixedSize = 16;    // up to and without cbSize
inline constexpr std::size_t kWaveFormatHeaderSize = 18;   // with cbSize
inline constexpr std::size_t kWaveFormatExtensibleSize = 22;  // extension after cbSize
inline constexpr std::size_t kMaxWaveFormatSize = 8192;    // what any record stores

using WaveGuid = std::array<uint8_t, 16>;

// The sub-format GUIDs of the extensible format share this tail; their first two bytes
// are the plain format tag (0x0001 integer PCM, 0x0003 IEEE float, ...).
WaveGuid wave_subformat_guid(uint16_t tag);

struct WaveFormat {
  uint16_t tag = 0;
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint32_t avg_bytes = 0;
  uint16_t block_align = 0;
  uint16_t bits = 0;
  // Bytes after cbSize, exactly cbSize of them (for the extensible format these begin with
  // the 22-byte extension).
  std::vector<uint8_t> extra;

  // Extensible only (zero otherwise): valid bits, speaker mask, sub-format.
  uint16_t valid_bits = 0;
  uint32_t channel_mask = 0;
  WaveGuid subformat{};

  // The tag that describes the coding: the sub-format's tag for an extensible format
  // whose GUID has the standard tail, else `tag`; 0 for an unknown sub-format.
  uint16_t coding_tag() const;
  bool is_integer_pcm() const { return coding_tag() == kWaveFormatPcm; }
  bool is_float_pcm() const { return coding_tag() == kWaveFormatIeeeFloat; }
  bool is_pcm_like() const { return is_integer_pcm() || is_float_pcm(); }
  // The extra bytes a codec reads (after the extension for the extensible format).
  std::span<const uint8_t> codec_data() const;

  // Byte image: 16 bytes for plain PCM without extra bytes (as PCM formats are stored),
  // otherwise 18 + cbSize.
  std::vector<std::byte> bytes() const;
  // Always 18 + cbSize bytes, as a WAVEFORMATEX with its cbSize word.
  std::vector<std::byte> bytes_with_cb_size() const;

  // Same tag, channels, rate, average bytes, block align and bits.
  bool same_fields(const WaveFormat& other) const;
};

// 16-bit integer PCM with the given channels and rate (block align = channels * 2).
WaveFormat pcm16_format(uint16_t channels, uint32_t rate);
// Integer PCM of any width in bits (8, 16, 24, 32), or IEEE float with bits 32/64.
WaveFormat pcm_format(uint16_t channels, uint32_t rate, uint16_t bits, bool ieee_float = false);

// Parses a WAVEFORMATEX of `bytes.size()` bytes. 16 bytes are a format without cbSize
// (read as cbSize 0); cbSize beyond the bytes given, a cbSize of an extensible format
// below 22, channels 0, rate 0 and block align 0 are refused with a message in `error`.
std::optional<WaveFormat> parse_wave_format(std::span<const std::byte> bytes,
                                            std::string* error = nullptr);

}  // namespace zenfir
