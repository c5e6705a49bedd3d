#pragma once

// The video codecs this program can write, each keyed by the four-character code it is
// stored under in an AVI file, with the libavcodec encoder behind it, the pixel formats
// it is fed and what it lets the user control. The codec table (codec_table.h) is built
// from this list by probing which of the encoders the installed libavcodec really has.

#include <cstdint>
#include <span>
#include <string_view>

namespace zenfir {

// How the quality value (0..10000) reaches the encoder.
enum class QualityControl {
  none,    // lossless or raw: no quality setting
  crf,     // constant rate factor 51 (quality 0) .. 0 (quality 10000)
  qscale,  // fixed quantiser 31 (quality 0) .. 2 (quality 10000)
};

// What the codec is handed by the writer.
enum class CodecInput {
  rgb_or_yuy2,  // 24-bit RGB, or YUY2 when the codec takes it and the user wants it
  yc48,         // the program's own 48-bit pixels, stored as they are
};

// One choice of the codec's "prediction" option: its label and the encoder's value.
struct PredictionChoice {
  std::string_view label;
  int value;
};

struct CodecDescriptor {
  std::string_view fourcc;   // as stored in the AVI file (case as written)
  std::string_view encoder;  // libavcodec encoder name; empty for the raw YC48 writer
  std::string_view name;     // shown in the compressor list
  CodecInput input = CodecInput::rgb_or_yuy2;
  int rgb_pixel_format = -1;   // AVPixelFormat fed from 24-bit RGB input
  int yuy2_pixel_format = -1;  // AVPixelFormat fed from YUY2 input; -1: RGB input only
  QualityControl quality = QualityControl::none;
  int default_quality = 0;     // 0..10000
  bool temporal = false;       // frames depend on earlier ones: key frame interval applies
  int default_keyframe = 0;
  bool data_rate = false;      // an average bit rate can be asked for
  bool presets = false;        // the encoder's speed presets apply
  bool slices = false;         // the picture is cut into independently coded slices
  std::span<const PredictionChoice> predictions;  // empty: no prediction option
  int default_prediction = -1;                    // encoder value, -1: the encoder's own
  bool lossless = false;       // decodes to exactly the pixels it was fed
};

std::span<const CodecDescriptor> codec_catalog();
// The catalog entry of a code (compared as codec_same does), or null.
const CodecDescriptor* catalog_find(uint32_t fourcc);
uint32_t descriptor_fourcc(const CodecDescriptor& descriptor);

// The encoder's speed presets, fastest first; the index is what the settings store.
std::span<const std::string_view> encoder_presets();
inline constexpr int kDefaultPresetIndex = 5;  // "medium"

// Quality 0..10000 as the encoder's own scale (values outside are clamped first).
double crf_for_quality(int quality);
int qscale_for_quality(int quality);

}  // namespace zenfir
