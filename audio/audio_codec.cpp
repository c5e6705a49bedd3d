/*
 * Ties WAVE format tags to libavcodec in both directions. The encoder table is built once, without
 * the encoders the library lacks, and its lists are the choices make_encoder_format accepts. That
 * function fills the fixed fields, opens the encoder through av::open_encoder, and then reads back
 * the sizes and header bytes that only the opened encoder knows. For decoding, PCM and float go by
 * the width of a sample and other tags by libavformat's table.
 */
#include "audio/audio_codec.h"

#include <algorithm>
#include <cstring>

#include "audio/av_audio.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace zenfir {
namespace {

const std::vector<uint32_t> kCommonRates = {8000,  11025, 12000, 16000, 22050, 24000,
                                            32000, 44100, 48000, 88200, 96000};

struct TagName {
  uint16_t tag;
  const char* name;
};
constexpr TagName kTagNames[] = {
    {kWaveFormatPcm, "PCM"},
    {kWaveFormatMsAdpcm, "Microsoft ADPCM"},
    {kWaveFormatIeeeFloat, "IEEE Float"},
    {kWaveFormatAlaw, "CCITT A-Law"},
    {kWaveFormatMulaw, "CCITT u-Law"},
    {kWaveFormatImaAdpcm, "IMA ADPCM"},
    {kWaveFormatGsm610, "GSM 6.10"},
    {kWaveFormatMpeg, "MPEG Layer-2"},
    {kWaveFormatMpegLayer3, "MPEG Layer-3"},
    {kWaveFormatAac, "AAC"},
    {kWaveFormatHeAac, "HE-AAC"},
    {kWaveFormatAacFaad, "AAC"},
    {kWaveFormatWma1, "Windows Media Audio 1"},
    {kWaveFormatWma2, "Windows Media Audio 2"},
    {kWaveFormatWmaPro, "Windows Media Audio Professional"},
    {kWaveFormatAc3, "AC-3"},
    {kWaveFormatFlac, "FLAC"},
};

// An empty name stands for plain PCM, which needs no encoder, so that entry stays in the list
// whatever the library was built with.
bool encoder_exists(const std::string& name) {
  return name.empty() || avcodec_find_encoder_by_name(name.c_str()) != nullptr;
}

std::vector<AudioEncoderEntry> build_encoder_list() {
  std::vector<AudioEncoderEntry> list;
  auto add = [&](AudioEncoderEntry e) {
    if (encoder_exists(e.encoder)) list.push_back(std::move(e));
  };
  add({kWaveFormatPcm, "PCM", "", kCommonRates, {1, 2}, EncoderVariantKind::bits, {8, 16, 24, 32}, 16});
  add({kWaveFormatMsAdpcm, "Microsoft ADPCM", "adpcm_ms", {8000, 11025, 22050, 44100, 48000}, {1, 2},
       EncoderVariantKind::none, {}, 0});
  add({kWaveFormatImaAdpcm, "IMA ADPCM", "adpcm_ima_wav", {8000, 11025, 22050, 44100, 48000}, {1, 2},
       EncoderVariantKind::none, {}, 0});
  add({kWaveFormatAlaw, "CCITT A-Law", "pcm_alaw", {8000, 11025, 16000, 22050, 44100, 48000}, {1, 2},
       EncoderVariantKind::none, {}, 0});
  add({kWaveFormatMulaw, "CCITT u-Law", "pcm_mulaw", {8000, 11025, 16000, 22050, 44100, 48000}, {1, 2},
       EncoderVariantKind::none, {}, 0});
  add({kWaveFormatMpegLayer3, "MPEG Layer-3", "libmp3lame",
       {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000}, {1, 2}, EncoderVariantKind::bitrate,
       {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320}, 128});
  add({kWaveFormatAc3, "AC-3", "ac3", {32000, 44100, 48000}, {1, 2, 6}, EncoderVariantKind::bitrate,
       {64, 96, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640}, 192});
  add({kWaveFormatAac, "AAC", "aac", {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000},
       {1, 2, 6}, EncoderVariantKind::bitrate, {32, 48, 64, 96, 128, 160, 192, 256, 320}, 128});
  add({kWaveFormatFlac, "FLAC", "flac", kCommonRates, {1, 2}, EncoderVariantKind::bits, {16, 24}, 16});
  return list;
}

// Low byte first whatever the byte order of the machine, as WAVE headers need: 1393 (0x0571)
// becomes 71 05.
void put16(std::vector<uint8_t>& v, uint16_t x) {
  v.push_back(static_cast<uint8_t>(x & 0xFF));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>((x >> (8 * i)) & 0xFF));
}

// The classic ADPCM block sizes: 256 bytes per channel up to 11 kHz, doubling with the rate.
uint16_t adpcm_block_align(uint32_t rate, uint16_t channels) {
  // Rates above 22050 stay at 1024, so 44100 Hz stereo gives 1024 * 2 = 2048 bytes and 22050 Hz
  // mono gives 512.
  const uint32_t per_channel = rate <= 11025 ? 256 : rate <= 22050 ? 512 : 1024;
  return static_cast<uint16_t>(per_channel * channels);
}

// Returns false so that a caller can report and leave in one statement; with a null error the text
// is dropped.
bool fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

}  // namespace

const std::vector<AudioEncoderEntry>& audio_encoder_list() {
  // Built on the first call and unchanged afterwards, so pointers to its entries stay valid; the
  // encoding stage keeps one.
  static const std::vector<AudioEncoderEntry> list = build_encoder_list();
  return list;
}

const AudioEncoderEntry* audio_encoder_for_tag(uint16_t tag) {
  for (const auto& e : audio_encoder_list())
    if (e.tag == tag) return &e;
  return nullptr;
}

int audio_decoder_id(const WaveFormat& f) {
  const uint16_t tag = f.coding_tag();
  if (tag == 0) return AV_CODEC_ID_NONE;
  // The width comes from the block size, not from the bit count: 24-bit stereo with a block of 8
  // bytes has 4-byte samples and is read as 32-bit PCM. Zero channels give width 0, which ends as
  // "no decoder".
  const unsigned container = f.channels ? f.block_align / f.channels : 0;
  if (tag == kWaveFormatPcm) {
    switch (container) {
      case 1: return AV_CODEC_ID_PCM_U8;
      case 2: return AV_CODEC_ID_PCM_S16LE;
      case 3: return AV_CODEC_ID_PCM_S24LE;
      case 4: return AV_CODEC_ID_PCM_S32LE;
      default: return AV_CODEC_ID_NONE;
    }
  }
  if (tag == kWaveFormatIeeeFloat) {
    switch (container) {
      case 4: return AV_CODEC_ID_PCM_F32LE;
      case 8: return AV_CODEC_ID_PCM_F64LE;
      default: return AV_CODEC_ID_NONE;
    }
  }
  // av_codec_get_id expects a list of tables closed by a null pointer.
  const AVCodecTag* const tables[] = {avformat_get_riff_audio_tags(), nullptr};
  const AVCodecID id = av_codec_get_id(tables, tag);
  // A tag in the table is not enough, because this build of libavcodec may lack the decoder.
  if (id == AV_CODEC_ID_NONE || !avcodec_find_decoder(id)) return AV_CODEC_ID_NONE;
  return id;
}

std::string audio_tag_name(uint16_t tag) {
  for (const TagName& t : kTagNames)
    if (t.tag == tag) return t.name;
  // Tags missing from the table above are named by their decoder. One channel with one byte is
  // enough for the probe: only PCM and float look at the width, and the table has already named
  // both.
  WaveFormat probe;
  probe.tag = tag;
  probe.channels = 1;
  probe.block_align = 1;
  const int id = audio_decoder_id(probe);
  if (id != AV_CODEC_ID_NONE) {
    if (const AVCodecDescriptor* d = avcodec_descriptor_get(static_cast<AVCodecID>(id)))
      return d->long_name ? d->long_name : d->name;
  }
  return {};
}

namespace av {

// The result goes into out at the very end, so a failed open leaves the caller's context as it
// was.
bool open_encoder(const AudioEncoderEntry& entry, const WaveFormat& f, CodecContext& out,
                  std::string* error) {
  const AVCodec* codec = avcodec_find_encoder_by_name(entry.encoder.c_str());
  if (!codec) return fail(error, "no encoder " + entry.encoder);
  CodecContext c(avcodec_alloc_context3(codec));
  if (!c) return fail(error, "out of memory");
  c->sample_rate = static_cast<int>(f.rate);
  av_channel_layout_default(&c->ch_layout, f.channels);
  // The encoder's first listed sample format is taken, so whoever feeds it must convert to
  // c->sample_fmt, which may be planar or float.
  c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  // FLAC carries 24-bit samples in 32-bit ones; bits_per_raw_sample tells the encoder how many of
  // the bits count.
  if (entry.tag == kWaveFormatFlac) {
    c->sample_fmt = f.bits > 16 ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16;
    c->bits_per_raw_sample = f.bits;
  }
  // Turns the bytes per second of the format back into bits: 16000 becomes 128000, the 128 kbit/s
  // that make_encoder_format started from.
  if (entry.variant_kind == EncoderVariantKind::bitrate) c->bit_rate = static_cast<int64_t>(f.avg_bytes) * 8;
  AVDictionary* options = nullptr;
  // The ADPCM encoders take their block size as a private option and derive the samples per block
  // from it.
  if (entry.tag == kWaveFormatMsAdpcm || entry.tag == kWaveFormatImaAdpcm)
    av_dict_set_int(&options, "block_size", f.block_align, 0);
  const int rc = avcodec_open2(c.get(), codec, &options);
  // avcodec_open2 leaves options it did not recognize in the dictionary and does not fail for
  // them. It is freed before the result is tested, so both outcomes release it, and callers
  // compare block_align themselves.
  av_dict_free(&options);
  if (rc < 0) return fail(error, entry.encoder + ": " + error_text(rc));
  out = std::move(c);
  return true;
}

AVSampleFormat pcm_sample_format(const WaveFormat& pcm) {
  if (pcm.channels == 0) return AV_SAMPLE_FMT_NONE;
  const unsigned container = pcm.block_align / pcm.channels;
  // Rejects blocks that do not divide evenly: 3 channels in 8 bytes give a width of 2, but 2 * 3
  // is 6.
  if (pcm.block_align != container * pcm.channels) return AV_SAMPLE_FMT_NONE;
  if (pcm.is_integer_pcm()) {
    switch (container) {
      case 1: return AV_SAMPLE_FMT_U8;
      case 2: return AV_SAMPLE_FMT_S16;
      // libavutil has no packed 24-bit sample format, so 3-byte samples travel as 32-bit ones and
      // the stages pack or unpack the bytes.
      case 3:
      case 4: return AV_SAMPLE_FMT_S32;
      default: return AV_SAMPLE_FMT_NONE;
    }
  }
  if (pcm.is_float_pcm()) {
    if (container == 4) return AV_SAMPLE_FMT_FLT;
    if (container == 8) return AV_SAMPLE_FMT_DBL;
  }
  return AV_SAMPLE_FMT_NONE;
}

}  // namespace av

std::optional<WaveFormat> make_encoder_format(const AudioEncoderEntry& entry, uint32_t rate,
                                              uint16_t channels, int variant, std::string* error) {
  if (std::find(entry.rates.begin(), entry.rates.end(), rate) == entry.rates.end()) {
    fail(error, "sample rate not offered for " + entry.name);
    return std::nullopt;
  }
  if (std::find(entry.channels.begin(), entry.channels.end(), channels) == entry.channels.end()) {
    fail(error, "channel count not offered for " + entry.name);
    return std::nullopt;
  }
  if (entry.variant_kind != EncoderVariantKind::none &&
      std::find(entry.variants.begin(), entry.variants.end(), variant) == entry.variants.end()) {
    fail(error, "choice not offered for " + entry.name);
    return std::nullopt;
  }
  WaveFormat f;
  f.tag = entry.tag;
  f.channels = channels;
  f.rate = rate;
  switch (entry.tag) {
    case kWaveFormatPcm:
      // Plain PCM is complete here; it has no encoder to open for the steps below.
      return pcm_format(channels, rate, static_cast<uint16_t>(variant));
    case kWaveFormatAlaw:
    case kWaveFormatMulaw:
      f.bits = 8;
      f.block_align = channels;
      f.avg_bytes = rate * channels;
      break;
    case kWaveFormatMsAdpcm:
    case kWaveFormatImaAdpcm:
      f.bits = 4;
      // avg_bytes stays open until the encoder has told its samples per block.
      f.block_align = adpcm_block_align(rate, channels);
      break;
    case kWaveFormatMpegLayer3:
    case kWaveFormatAc3:
    case kWaveFormatAac:
      f.block_align = 1;
      // 128 kbit/s becomes 128 * 1000 / 8 = 16000 bytes per second. This must be set before the
      // encoder is opened, since open_encoder takes its bit rate from it.
      f.avg_bytes = static_cast<uint32_t>(variant) * 1000 / 8;
      break;
    case kWaveFormatFlac:
      f.bits = static_cast<uint16_t>(variant);
      f.block_align = 1;
      break;
    default:
      fail(error, "no encoder for this format");
      return std::nullopt;
  }

  // A trial open: a choice that passed the lists can still be refused by the encoder, and the
  // fields below are read from this context. It is released on return.
  av::CodecContext c;
  if (!av::open_encoder(entry, f, c, error)) return std::nullopt;

  switch (entry.tag) {
    case kWaveFormatMsAdpcm:
    case kWaveFormatImaAdpcm: {
      // Block size and samples per block as the encoder writes them.
      if (c->block_align != f.block_align || c->frame_size <= 0) {
        fail(error, "ADPCM encoder chose another block size");
        return std::nullopt;
      }
      // The real data rate includes the block headers: 2036 samples in a block of 2048 bytes at
      // 44100 Hz give 44100 * 2048 / 2036 = 44359 bytes per second. Both ADPCM tags start their
      // extra bytes with this sample count; the MS one adds the number of pairs and the pairs, 32
      // bytes together.
      const uint32_t samples_per_block = static_cast<uint32_t>(c->frame_size);
      f.avg_bytes = static_cast<uint32_t>(static_cast<uint64_t>(rate) * f.block_align / samples_per_block);
      put16(f.extra, static_cast<uint16_t>(samples_per_block));
      if (entry.tag == kWaveFormatMsAdpcm) {
        // The seven predictor coefficient pairs every MS ADPCM decoder expects.
        static constexpr int16_t kCoefficients[7][2] = {{256, 0},    {512, -256}, {0, 0},      {192, 64},
                                                        {240, 0},    {460, -208}, {392, -232}};
        put16(f.extra, 7);
        for (const auto& pair : kCoefficients) {
          put16(f.extra, static_cast<uint16_t>(pair[0]));
          put16(f.extra, static_cast<uint16_t>(pair[1]));
        }
      }
      break;
    }
    case kWaveFormatMpegLayer3: {
      // MPEGLAYER3WAVEFORMAT: wID (MPEG), fdwFlags (padding as the standard says),
      // nBlockSize (bytes of a frame without padding), nFramesPerBlock, nCodecDelay.
      const uint32_t per_frame = rate >= 32000 ? 144 : 72;
      put16(f.extra, 1);
      put32(f.extra, 0);
      put16(f.extra, static_cast<uint16_t>(per_frame * variant * 1000 / rate));
      put16(f.extra, 1);
      put16(f.extra, 1393);
      break;
    }
    // At 192 kbit/s and 48000 Hz a frame has 192 * 1000 * 1536 / 8 / 48000 = 768 bytes. At 44100
    // Hz the block size keeps the 1 set above.
    case kWaveFormatAc3:
      // Frames of 1536 samples have a constant size except at 44.1 kHz.
      if (rate != 44100) f.block_align = static_cast<uint16_t>(static_cast<uint64_t>(variant) * 1000 * 1536 / 8 / rate);
      break;
    case kWaveFormatAac:
    case kWaveFormatFlac:
      // AudioSpecificConfig / STREAMINFO as the encoder made them.
      if (c->extradata_size > 0) f.extra.assign(c->extradata, c->extradata + c->extradata_size);
      // Bits are rounded up to whole bytes, so 16-bit stereo at 44100 Hz is entered as 176400
      // bytes per second.
      if (entry.tag == kWaveFormatFlac) {
        // Lossless: the average can only be estimated; take the PCM rate.
        f.avg_bytes = rate * channels * ((f.bits + 7) / 8);
      }
      break;
    default:
      break;
  }
  return f;
}

}  // namespace zenfir
