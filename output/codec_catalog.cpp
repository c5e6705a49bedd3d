/*
 * Holds the fixed list of codecs and answers lookups in it by four-character code. The table is
 * built once, on first use, and lives in static storage, so the descriptor pointers and spans
 * handed out stay valid while the program runs. Codes are compared in normalised form, which lets
 * a differently cased code find its entry. The quality functions map the shared 0..10000 value
 * onto the CRF and quantiser scales, where a higher quality gives a lower number.
 */
#include "output/codec_catalog.h"

#include <algorithm>
#include <array>
#include <cmath>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "output/codec_fourcc.h"

namespace zenfir {
namespace {

// Descriptors keep spans into these arrays, so the arrays need static storage. The numbers belong
// to the encoder: "median" is 3 here but 2 for Huffyuv, so one list cannot stand in for another.
constexpr std::array kUtPredictions = {PredictionChoice{"none", 0}, PredictionChoice{"left", 1},
                                       PredictionChoice{"gradient", 2}, PredictionChoice{"median", 3}};
constexpr std::array kMagicPredictions = {PredictionChoice{"left", 1}, PredictionChoice{"gradient", 2},
                                          PredictionChoice{"median", 3}};
constexpr std::array kHuffPredictions = {PredictionChoice{"left", 0}, PredictionChoice{"plane", 1},
                                         PredictionChoice{"median", 2}};
constexpr std::array kPngPredictions = {PredictionChoice{"none", 0},  PredictionChoice{"sub", 1},
                                        PredictionChoice{"up", 2},    PredictionChoice{"avg", 3},
                                        PredictionChoice{"paeth", 4}, PredictionChoice{"mixed", 5}};

// Saved settings store the index, so inserting or reordering names changes what stored settings
// mean; kDefaultPresetIndex must keep pointing at "medium".
constexpr std::array<std::string_view, 10> kPresets = {"ultrafast", "superfast", "veryfast", "faster", "fast",
                                                       "medium",    "slow",      "slower",   "veryslow", "placebo"};

// Quality values whose mapping gives the encoders' customary defaults (CRF 23, q 5, q 8).
constexpr int kQualityCrf23 = 5490;
// For 9000, 29 * 0.1 = 2.9 rounds to 3, and 2 + 3 gives q 5; 8000 gives 5.8, so 6, and q 8.
constexpr int kQualityQ5 = 9000;
constexpr int kQualityQ8 = 8000;

const std::array<CodecDescriptor, 16>& catalog() {
  static const std::array<CodecDescriptor, 16> table = [] {
    std::array<CodecDescriptor, 16> t{};
    std::size_t n = 0;
    // Fills the table from the front without a bounds check, so the array size must be at least
    // the number of add calls.
    auto add = [&](CodecDescriptor d) { t[n++] = d; };
    add({.fourcc = "H264", .encoder = "libx264", .name = "H.264 (libx264)", .rgb_pixel_format = AV_PIX_FMT_YUV420P,
         .yuy2_pixel_format = AV_PIX_FMT_YUV420P, .quality = QualityControl::crf, .default_quality = kQualityCrf23,
         .temporal = true, .default_keyframe = 250, .data_rate = true, .presets = true});
    add({.fourcc = "FFV1", .encoder = "ffv1", .name = "FFV1", .rgb_pixel_format = AV_PIX_FMT_BGR0,
         .yuy2_pixel_format = AV_PIX_FMT_YUV422P, .temporal = true, .default_keyframe = 1, .slices = true,
         .lossless = true});
    add({.fourcc = "HFYU", .encoder = "huffyuv", .name = "Huffyuv (HFYU)", .rgb_pixel_format = AV_PIX_FMT_RGB24,
         .yuy2_pixel_format = AV_PIX_FMT_YUV422P, .predictions = kHuffPredictions, .lossless = true});
    add({.fourcc = "FFVH", .encoder = "ffvhuff", .name = "Huffyuv FFmpeg variant (FFVH)",
         .rgb_pixel_format = AV_PIX_FMT_RGB24, .yuy2_pixel_format = AV_PIX_FMT_YUV422P,
         .predictions = kHuffPredictions, .lossless = true});
    // With no YUY2 format given, the field stays -1 and this codec is fed from RGB only.
    add({.fourcc = "ULRG", .encoder = "utvideo", .name = "Ut Video RGB (ULRG)", .rgb_pixel_format = AV_PIX_FMT_GBRP,
         .predictions = kUtPredictions, .lossless = true});
    add({.fourcc = "ULY2", .encoder = "utvideo", .name = "Ut Video YUV422 (ULY2)",
         .rgb_pixel_format = AV_PIX_FMT_YUV422P, .yuy2_pixel_format = AV_PIX_FMT_YUV422P,
         .predictions = kUtPredictions, .lossless = true});
    add({.fourcc = "ULY0", .encoder = "utvideo", .name = "Ut Video YUV420 (ULY0)",
         .rgb_pixel_format = AV_PIX_FMT_YUV420P, .yuy2_pixel_format = AV_PIX_FMT_YUV420P,
         .predictions = kUtPredictions});
    add({.fourcc = "M8RG", .encoder = "magicyuv", .name = "MagicYUV RGB (M8RG)", .rgb_pixel_format = AV_PIX_FMT_GBRP,
         .predictions = kMagicPredictions, .lossless = true});
    add({.fourcc = "M8Y2", .encoder = "magicyuv", .name = "MagicYUV YUV422 (M8Y2)",
         .rgb_pixel_format = AV_PIX_FMT_YUV422P, .yuy2_pixel_format = AV_PIX_FMT_YUV422P,
         .predictions = kMagicPredictions, .lossless = true});
    add({.fourcc = "MJPG", .encoder = "mjpeg", .name = "Motion JPEG (MJPG)", .rgb_pixel_format = AV_PIX_FMT_YUVJ422P,
         .yuy2_pixel_format = AV_PIX_FMT_YUVJ422P, .quality = QualityControl::qscale, .default_quality = kQualityQ5});
    add({.fourcc = "FMP4", .encoder = "mpeg4", .name = "MPEG-4 Visual (FMP4)", .rgb_pixel_format = AV_PIX_FMT_YUV420P,
         .yuy2_pixel_format = AV_PIX_FMT_YUV420P, .quality = QualityControl::qscale, .default_quality = kQualityQ8,
         .temporal = true, .default_keyframe = 300, .data_rate = true});
    add({.fourcc = "XVID", .encoder = "mpeg4", .name = "MPEG-4 Visual (XVID)", .rgb_pixel_format = AV_PIX_FMT_YUV420P,
         .yuy2_pixel_format = AV_PIX_FMT_YUV420P, .quality = QualityControl::qscale, .default_quality = kQualityQ8,
         .temporal = true, .default_keyframe = 300, .data_rate = true});
    // Value 4 is "paeth"; the other codecs with predictions leave the default at -1.
    add({.fourcc = "MPNG", .encoder = "png", .name = "PNG (MPNG)", .rgb_pixel_format = AV_PIX_FMT_RGB24,
         .predictions = kPngPredictions, .default_prediction = 4, .lossless = true});
    add({.fourcc = "v210", .encoder = "v210", .name = "10-bit YUV 4:2:2 (v210)",
         .rgb_pixel_format = AV_PIX_FMT_YUV422P10LE, .yuy2_pixel_format = AV_PIX_FMT_YUV422P10LE});
    // Has no encoder or pixel formats, so CodecTable::enumerate lists it by its input kind instead
    // of probing.
    add({.fourcc = "YC48", .name = "YC48 (非圧縮)", .input = CodecInput::yc48, .lossless = true});
    return t;
  }();
  return table;
}

std::size_t catalog_size() {
  const auto& t = catalog();
  // Unused slots at the end have an empty code: 15 of the 16 are filled, and the count keeps the
  // spare one out of codec_catalog().
  return static_cast<std::size_t>(std::count_if(t.begin(), t.end(), [](const CodecDescriptor& d) { return !d.fourcc.empty(); }));
}

}  // namespace

std::span<const CodecDescriptor> codec_catalog() { return std::span(catalog()).first(catalog_size()); }

uint32_t descriptor_fourcc(const CodecDescriptor& descriptor) { return fourcc_from_text(descriptor.fourcc); }

const CodecDescriptor* catalog_find(uint32_t fourcc) {
  for (const CodecDescriptor& d : codec_catalog())
    if (codec_same(descriptor_fourcc(d), fourcc)) return &d;
  return nullptr;
}

std::span<const std::string_view> encoder_presets() { return kPresets; }

double crf_for_quality(int quality) {
  // Clamped, then scaled to tenths: 7500 gives 51 * 2500 / 1000 = 127.5, rounded to 128, so CRF
  // 12.8.
  const int q = std::clamp(quality, 0, 10000);
  // Tenths of a CRF step are as fine as anyone can tell apart.
  return std::round(51.0 * (10000 - q) / 1000.0) / 10.0;
}

int qscale_for_quality(int quality) {
  const int q = std::clamp(quality, 0, 10000);
  // Quality 5000 gives 14.5, which lround takes up to 15, so the quantiser is 17.
  return 2 + static_cast<int>(std::lround(29.0 * (10000 - q) / 10000.0));
}

}  // namespace zenfir
