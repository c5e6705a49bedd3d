/*
 * Opens converters between pairs of wave formats and checks the route taken, the refusal of
 * unusable formats and the bytes that come out. Formats are built by make_encoder_format or by
 * hand and passed to open as raw bytes; data then goes through convert, and finish drains what is
 * still held. Both calls replace the contents of their output vector, so a caller collecting a
 * stream appends after each call. Expected output is not stored anywhere: results are compared
 * between piece sizes, or between a first and a second stream on the same converter.
 */
#include "audio/audio_converter.h"

#include <gtest/gtest.h>

#include "audio/audio_codec.h"
#include "audio_test_util.h"

namespace zenfir {
namespace {

using namespace zenfir::test;

// Includes the cbSize field even when no extra bytes follow, so plain PCM takes 18 bytes here,
// against 16 from bytes().
std::vector<std::byte> bytes_of(const WaveFormat& f) { return f.bytes_with_cb_size(); }

TEST(AudioConverterRoutes, PicksTheRouteTheFormatsNeed) {
  const WaveFormat pcm44 = pcm16_format(2, 44100);
  const auto mp3_48 = make_encoder_format(*audio_encoder_for_tag(kWaveFormatMpegLayer3), 48000, 2, 128);
  ASSERT_TRUE(mp3_48.has_value());
  const auto mp3_44 = make_encoder_format(*audio_encoder_for_tag(kWaveFormatMpegLayer3), 44100, 2, 128);
  ASSERT_TRUE(mp3_44.has_value());
  struct Case {
    const char* what;
    WaveFormat src, dst;
    uint32_t flags;
    // Tell whether a stage is the program's PCM converter rather than a codec. Rows with a single
    // stage expect first_is_own to be false, because their only stage counts as the final one.
    bool final_is_own, first_is_own;
  };
  // Only the MP3 row with another rate expects 0x3: the PCM converter first takes 44100 to 48000,
  // then the codec encodes at its own rate. Float to PCM is a single stage too, but not one of the
  // PCM converter's.
  const Case cases[] = {
      {"PCM to PCM", pcm_format(1, 22050, 8), pcm44, 0x1, true, false},
      {"float to PCM", pcm_format(2, 44100, 32, true), pcm44, 0x1, false, false},
      {"PCM to MP3, same rate", pcm44, *mp3_44, 0x1, false, false},
      {"PCM to MP3, other rate", pcm44, *mp3_48, 0x3, false, true},
      {"MP3 to PCM", *mp3_44, pcm44, 0x1, false, false},
  };
  for (const Case& c : cases) {
    AudioConverter conv;
    std::string error;
    ASSERT_TRUE(conv.open(bytes_of(c.src), bytes_of(c.dst), &error)) << c.what << ": " << error;
    EXPECT_EQ(conv.flags(), c.flags) << c.what;
    EXPECT_EQ(conv.final_stage_is_pcm_converter(), c.final_is_own) << c.what;
    EXPECT_EQ(conv.first_stage_is_pcm_converter(), c.first_is_own) << c.what;
    // The intermediate format takes rate and channels from the target, not from the source. The
    // value below is fixed at 48000 stereo, so a two-stage row with a different target would need
    // its own expectation.
    if (conv.two_stage()) {
      EXPECT_TRUE(conv.intermediate_format().same_fields(pcm16_format(2, 48000))) << c.what;
    }
  }
}

TEST(AudioConverterRoutes, NoRouteBetweenTwoCodecs) {
  const auto mp3 = make_encoder_format(*audio_encoder_for_tag(kWaveFormatMpegLayer3), 44100, 2, 128);
  const auto ac3 = make_encoder_format(*audio_encoder_for_tag(kWaveFormatAc3), 48000, 2, 192);
  ASSERT_TRUE(mp3 && ac3);
  AudioConverter conv;
  std::string error;
  EXPECT_FALSE(conv.open(bytes_of(*mp3), bytes_of(*ac3), &error));
  EXPECT_FALSE(error.empty());
  // A refused open must leave the converter closed, and convert on a closed converter reports
  // failure.
  EXPECT_FALSE(conv.is_open());
  std::vector<std::byte> out;
  EXPECT_FALSE(conv.convert(noise_bytes(100, 1), out));
}

TEST(AudioConverterHostile, DamagedFormatsAreRefused) {
  const auto good = pcm16_format(2, 44100).bytes_with_cb_size();
  // Overwrites one little-endian 16-bit field in a copy of the good format. The rate at offset 4
  // is 32 bits wide, but 44100 fits in the low half, so writing 0 there makes the whole rate 0.
  auto with = [&](std::size_t offset, uint16_t value) {
    auto b = good;
    b[offset] = std::byte(value & 0xFF);
    b[offset + 1] = std::byte(value >> 8);
    return b;
  };
  WaveFormat ext = pcm16_format(2, 44100);
  ext.tag = kWaveFormatExtensible;
  ext.extra.resize(10);  // cbSize 10 < 22
  WaveFormat unknown = pcm16_format(2, 44100);
  unknown.tag = 0x7777;
  struct Case {
    const char* what;
    std::vector<std::byte> format;
  };
  const Case cases[] = {
      {"cbSize beyond the bytes", with(16, 40)},
      {"channels 0", with(2, 0)},
      {"rate 0", with(4, 0)},
      {"block align 0", with(12, 0)},
      {"too short", std::vector<std::byte>(good.begin(), good.begin() + 10)},
      {"empty", {}},
      {"extensible with a short extension", ext.bytes_with_cb_size()},
      {"unknown tag", unknown.bytes_with_cb_size()},
      {"over 8192 bytes", std::vector<std::byte>(9000)},
  };
  for (const Case& c : cases) {
    // The other side is always the good format, so each damaged one is judged once as source and
    // once as target.
    for (bool as_source : {true, false}) {
      AudioConverter conv;
      std::string error;
      const bool opened = as_source ? conv.open(c.format, good, &error) : conv.open(good, c.format, &error);
      EXPECT_FALSE(opened) << c.what << (as_source ? " (source)" : " (target)");
      EXPECT_FALSE(error.empty()) << c.what;
    }
  }
}

TEST(AudioConverterHostile, GarbageDataDoesNotBreakADecoder) {
  // Random bytes through every decoder we can name. Each opens; whatever it makes of the
  // garbage, every output is whole 16-bit stereo frames (a failed call gives none), and the
  // converter stays open and takes the next stream.
  const WaveFormat pcm = pcm16_format(2, 44100);
  for (uint16_t tag : {kWaveFormatMsAdpcm, kWaveFormatImaAdpcm, kWaveFormatGsm610, kWaveFormatMpeg,
                       kWaveFormatMpegLayer3, kWaveFormatAc3, kWaveFormatAac, kWaveFormatFlac, kWaveFormatWma2}) {
    SCOPED_TRACE(testing::Message() << "format tag 0x" << std::hex << tag);
    WaveFormat f;
    f.tag = tag;
    f.channels = 2;
    f.rate = 44100;
    f.block_align = tag == kWaveFormatGsm610 ? 65 : 512;
    f.avg_bytes = 16000;
    f.bits = 4;
    // MS ADPCM carries 32 extra bytes: two 16-bit counts and seven coefficient pairs of 4 bytes, 4
    // + 28. Their contents are filler here, as the test is about surviving bad data.
    f.extra.assign(tag == kWaveFormatMsAdpcm ? 32 : 2, 0x11);
    if (tag == kWaveFormatFlac) {
      // The decoder needs the stream's description: blocks of 4096, 44.1 kHz, 2 x 16 bits.
      f.bits = 16;
      // Replaces the 0x11 filler; bytes beyond the table below stay zero.
      f.extra.assign(34, 0);
      const uint8_t info[] = {0x10, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0, 0, 0x0A, 0xC4, 0x42, 0xF0};
      std::copy(std::begin(info), std::end(info), f.extra.begin());
    }
    AudioConverter conv;
    std::string error;
    ASSERT_TRUE(conv.open(bytes_of(f), pcm.bytes(), &error)) << error;
    std::vector<std::byte> out;
    // Takes the converter call as its argument, so the call has finished before the checks read
    // out and conv through their references. An empty output passes the frame check, since 0 % 4
    // is 0.
    auto well_formed = [&](bool converted, const char* step) {
      EXPECT_EQ(out.size() % pcm.block_align, 0u) << step << ": " << out.size() << " bytes";
      if (!converted) {
        EXPECT_TRUE(out.empty()) << step << " failed but gave bytes";
      }
      EXPECT_TRUE(conv.is_open()) << step;
    };
    for (std::size_t piece : {1u, 333u, 4096u}) {
      // Each round is a single call with 7, 2331 or 28672 bytes. With 512-byte blocks that is less
      // than one block, a cut inside a block, and exactly 56 blocks. The seed depends only on tag
      // and size, so a failure can be repeated.
      const auto garbage = noise_bytes(piece * 7, tag + piece);
      well_formed(conv.convert(garbage, out), "garbage");
    }
    well_formed(conv.finish(out), "finish");
    std::vector<std::byte> silence(4096);
    well_formed(conv.convert(silence, out), "zeros after finish");
    well_formed(conv.finish(out), "second finish");
  }
}

TEST(AudioConverterBuffers, LargeBlocksAndLeftoversGrowTheBuffers) {
  // Far more than the 512 KB work buffers in one call, with a leftover in front of it.
  const auto ima = make_encoder_format(*audio_encoder_for_tag(kWaveFormatImaAdpcm), 44100, 2, 0);
  ASSERT_TRUE(ima.has_value());
  // Eight seconds of 16-bit stereo are 44100 * 8 * 4 = 1411200 bytes, over twice the 524288 of a
  // work buffer.
  const auto pcm = tone(44100 * 8, 2, 44100);
  const auto in = s16_bytes(pcm);
  AudioConverter enc;
  ASSERT_TRUE(enc.open(pcm16_format(2, 44100).bytes(), bytes_of(*ima)));
  std::vector<std::byte> out, encoded;
  // 1001 bytes are 250 whole frames and one byte, so the next call starts in the middle of a
  // sample and must be joined to the byte held back.
  ASSERT_TRUE(enc.convert(std::span(in).first(1001), out));
  encoded = out;
  EXPECT_GT(enc.pending_bytes(), 0u);
  ASSERT_TRUE(enc.convert(std::span(in).subspan(1001), out));
  encoded.insert(encoded.end(), out.begin(), out.end());
  ASSERT_TRUE(enc.finish(out));
  encoded.insert(encoded.end(), out.begin(), out.end());
  EXPECT_EQ(encoded.size() % ima->block_align, 0u);
  // The same converter encodes the input again in one call. Equality shows both that the split did
  // not matter and that finish returned the encoder to its starting state.
  EXPECT_EQ(encoded, convert_in_pieces(enc, in, 0));
}

TEST(AudioConverterDrain, FinishConvertsTheShortLastBlock) {
  struct Case {
    uint16_t tag;
    // Passed on to make_encoder_format; for MP3 and AC-3 it is the bit rate in kbit/s, and the
    // ADPCM rows pass 0.
    int variant;
  };
  for (const Case c : {Case{kWaveFormatMsAdpcm, 0}, Case{kWaveFormatImaAdpcm, 0}, Case{kWaveFormatMpegLayer3, 128},
                       Case{kWaveFormatAc3, 192}, Case{kWaveFormatAac, 128}, Case{kWaveFormatFlac, 16}}) {
    const auto target = make_encoder_format(*audio_encoder_for_tag(c.tag), 48000, 2, c.variant);
    ASSERT_TRUE(target.has_value()) << c.tag;
    AudioConverter conv;
    ASSERT_TRUE(conv.open(pcm16_format(2, 48000).bytes(), bytes_of(*target))) << c.tag;
    std::vector<std::byte> out;
    const auto in = s16_bytes(tone(300, 2, 48000));  // shorter than any codec block
    ASSERT_TRUE(conv.convert(in, out));
    EXPECT_TRUE(out.empty()) << c.tag;
    // All 300 frames, 1200 bytes, are held back by convert, so any output has to come from finish,
    // which must also bring the pending count to zero.
    EXPECT_GT(conv.pending_bytes(), 0u) << c.tag;
    ASSERT_TRUE(conv.finish(out));
    EXPECT_FALSE(out.empty()) << c.tag;
    EXPECT_EQ(conv.pending_bytes(), 0u) << c.tag;
    EXPECT_FALSE(conv.last_packet_sizes().empty());
    // A new stream after the drain gives the same bytes again.
    std::vector<std::byte> again;
    // finish below replaces what convert put into again. Nothing is lost, because this input is
    // too short for convert to give bytes.
    ASSERT_TRUE(conv.convert(in, again));
    ASSERT_TRUE(conv.finish(again));
    EXPECT_EQ(again, out) << c.tag;
  }
}

TEST(AudioConverterPieces, TwoStageRoutesKeepEachStagesData) {
  // 8-bit mono 22050 -> 16-bit stereo 48000 -> MS ADPCM: both stages hold data between
  // calls; their buffers must not overlap.
  const auto adpcm = make_encoder_format(*audio_encoder_for_tag(kWaveFormatMsAdpcm), 48000, 2, 0);
  ASSERT_TRUE(adpcm.has_value());
  const WaveFormat src = pcm_format(1, 22050, 8);
  const auto in = noise_bytes(22050 * 2 + 17, 5);
  std::vector<std::byte> whole;
  // Piece size 0 means all at once and must stay first, as it sets the reference for the others.
  // With single bytes, each source frame becomes only about 2.2 frames at 48000, so the codec
  // stage has to gather its blocks over many calls.
  for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{4093}}) {
    AudioConverter conv;
    ASSERT_TRUE(conv.open(src.bytes(), bytes_of(*adpcm)));
    ASSERT_TRUE(conv.two_stage());
    const auto got = convert_in_pieces(conv, in, piece);
    if (piece == 0) {
      whole = got;
    } else {
      EXPECT_EQ(got, whole) << "pieces of " << piece;
    }
  }
  // Without this, runs that all gave nothing would count as equal.
  EXPECT_FALSE(whole.empty());
}

TEST(AudioConverterPieces, CodecDecodingIsIndependentOfPieces) {
  const auto ac3 = make_encoder_format(*audio_encoder_for_tag(kWaveFormatAc3), 48000, 2, 192);
  ASSERT_TRUE(ac3.has_value());
  AudioConverter enc;
  ASSERT_TRUE(enc.open(pcm16_format(2, 48000).bytes(), bytes_of(*ac3)));
  const auto encoded = convert_in_pieces(enc, s16_bytes(tone(48000, 2, 48000)), 0);
  std::vector<std::byte> whole;
  // An AC-3 frame at 192 kbit/s and 48000 Hz is 192000 * 1536 / 8 / 48000 = 768 bytes. Pieces of 1
  // and 7 cut every frame, and 1000 holds one frame plus 232 bytes of the next.
  for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
    AudioConverter dec;
    ASSERT_TRUE(dec.open(bytes_of(*ac3), pcm16_format(2, 44100).bytes()));
    const auto got = convert_in_pieces(dec, encoded, piece);
    if (piece == 0) {
      whole = got;
    } else {
      EXPECT_EQ(got, whole) << "pieces of " << piece;
    }
  }
  // One second at 44100 Hz is 176400 bytes; at least 90 percent, 158760, must arrive, which leaves
  // room for codec delay at the ends.
  EXPECT_GT(whole.size(), 44100u * 4 * 9 / 10);
}

TEST(AudioConverterReset, StartsTheStreamOver) {
  AudioConverter conv;
  ASSERT_TRUE(conv.open(pcm16_format(2, 22050).bytes(), pcm16_format(2, 48000).bytes()));
  // 4001 bytes leave one byte after 1000 whole frames, so reset has to drop that byte as well as
  // the resampling position; otherwise the second output would differ.
  const auto in = noise_bytes(4001, 3);
  std::vector<std::byte> first, second;
  ASSERT_TRUE(conv.convert(in, first));
  ASSERT_TRUE(conv.reset());
  ASSERT_TRUE(conv.convert(in, second));
  EXPECT_EQ(first, second);
}

TEST(AudioFormatName, NamesKnownTagsAndNotOthers) {
  WaveFormat ext = pcm16_format(2, 44100);
  ext.tag = kWaveFormatExtensible;
  ext.extra.resize(22);
  ext.subformat = wave_subformat_guid(kWaveFormatPcm);
  WaveFormat ext_multi = ext;
  ext_multi.channels = 6;
  // Matches six 16-bit channels, so the record stays consistent and only the channel count sets it
  // apart from the named one.
  ext_multi.block_align = 12;
  WaveFormat odd = pcm16_format(2, 44100);
  odd.tag = 0x7777;
  EXPECT_EQ(audio_format_name(pcm16_format(2, 44100).bytes()), "PCM");
  EXPECT_EQ(audio_format_name(ext.bytes()), "PCM(extensible)");
  EXPECT_EQ(audio_format_name(odd.bytes()), "不明");
  EXPECT_EQ(audio_format_name(ext_multi.bytes()), "不明");
  // The tag alone is enough for this name: the other fields still describe PCM and there are no
  // MP3 extra bytes.
  odd.tag = kWaveFormatMpegLayer3;
  EXPECT_EQ(audio_format_name(odd.bytes()), "MPEG Layer-3");
}

}  // namespace
}  // namespace zenfir
