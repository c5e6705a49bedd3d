#pragma once

// What our codec layer (libavcodec + libswresample) knows about WAVE format tags: which
// formats it decodes, the list of formats it encodes with their choices, and how to build
// a complete WAVEFORMATEX (with the extra bytes that tag needs) for an encoder choice.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/wave_format.h"

namespace zenfir {

// What the third choice of an encoder means.
enum class EncoderVariantKind {
  none,     // nothing to choose (ADPCM, A-law, mu-law)
  bitrate,  // kbit/s (MP3, AC-3, AAC)
  bits,     // bits per sample (PCM, FLAC)
};

struct AudioEncoderEntry {
  uint16_t tag = 0;
  std::string name;          // display name of the format
  std::string encoder;       // libavcodec encoder that writes it ("" for plain PCM)
  std::vector<uint32_t> rates;
  std::vector<uint16_t> channels;
  EncoderVariantKind variant_kind = EncoderVariantKind::none;
  std::vector<int> variants;  // kbit/s or bits, per variant_kind
  int default_variant = 0;
};

// The formats we can write, in the order the format chooser lists them; entries whose
// encoder this build of libavcodec lacks are left out. Built once, then read only.
const std::vector<AudioEncoderEntry>& audio_encoder_list();

// The entry for a tag, or nullptr.
const AudioEncoderEntry* audio_encoder_for_tag(uint16_t tag);

// libavcodec's decoder id (an AVCodecID) for a format, 0 when none decodes it. Integer
// PCM maps by its container width, IEEE float by 32/64 bits, the extensible format by
// its sub-format, everything else through libavformat's table of WAVE tags.
int audio_decoder_id(const WaveFormat& format);

// The name of a format tag ("PCM", "Microsoft ADPCM", "MPEG Layer-3" ...); empty for a
// tag nobody here knows.
std::string audio_tag_name(uint16_t tag);

// A complete format for an encoder choice: the fixed fields and the extra bytes its tag
// needs (MS ADPCM coefficients, IMA samples per block, the MPEG layer-3 fields, the AAC
// AudioSpecificConfig, the FLAC stream information), checked by opening the encoder once.
// `variant` is kbit/s or bits as the entry says (ignored for none).
std::optional<WaveFormat> make_encoder_format(const AudioEncoderEntry& entry, uint32_t rate,
                                              uint16_t channels, int variant,
                                              std::string* error = nullptr);

}  // namespace zenfir
