#pragma once

// A codec's own configuration (what its settings dialog edits): speed preset, worker
// threads, slices, prediction and an optional direct quantiser. The compression record
// keeps it in its saved-state area as a small versioned block of our own, so that a
// stored setting written by a later version still loads (fields it does not know are
// ignored, fields it lacks keep their defaults) and a damaged one is refused.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "output/codec_catalog.h"

namespace zenfir {

struct CodecSettings {
  uint32_t fourcc = 0;
  int32_t preset = kDefaultPresetIndex;  // index into encoder_presets()
  int32_t threads = 0;                   // 0: as many as suit the processor
  int32_t slices = 0;                    // 0: the encoder's choice for the picture size
  int32_t prediction = -1;               // encoder value; -1: the catalog's default
  // Quantiser chosen directly instead of the quality value: CRF in tenths, or qscale;
  // -1: derived from the quality value.
  int32_t direct_quality = -1;
  friend bool operator==(const CodecSettings&, const CodecSettings&) = default;
};

inline constexpr int kMaxEncoderThreads = 64;
inline constexpr int kMaxSlices = 64;

// The settings a codec starts with.
CodecSettings default_codec_settings(const CodecDescriptor& descriptor);

// Values out of range for this codec become the defaults.
CodecSettings sanitise_codec_settings(const CodecDescriptor& descriptor, CodecSettings settings);

// The saved-state block: "ZFCS", u16 version, u16 field bytes, then the fields.
std::vector<std::byte> codec_settings_to_state(const CodecSettings& settings);
// nullopt when the block is not ours, damaged, or made for another codec.
std::optional<CodecSettings> codec_settings_from_state(const CodecDescriptor& descriptor,
                                                       std::span<const std::byte> state);

}  // namespace zenfir
