// Open modes: compression through the encoder interface, key frames, stream copy,
// audio conversion, variable-rate audio, and the failures of opening.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "edit/audio_converter_image.h"
#include "output/avi_writer.h"
#include "riff_walker.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "writer_fixture.h"
#include "support/required_tools.h"

namespace zenfir {
namespace {

using test::RiffChunk;
using test::RiffFile;

// Passing no log keeps the default encoder factory, which is enough for tests whose open mode
// starts no encoder. The zero retry delay keeps the test of a path that cannot be created from
// waiting between attempts.
AviWriterOptions options_with(std::shared_ptr<test::FakeEncoderLog> log = nullptr) {
  AviWriterOptions options;
  options.unit_bytes = 64 * 1024;
  options.create_retry_delay = std::chrono::milliseconds(0);
  if (log) options.encoder_factory = test::fake_encoder_factory(log);
  return options;
}

// The settings are stored as bytes in record.decoder, so they are unpacked, changed and packed
// again; fields not set here keep their values. Call it before open: the test later finds this
// codec and quality in the stream header.
void set_keyframe_interval(AVI_WRITER& record, int interval, uint32_t codec) {
  VideoCompressorImage settings = compressor_image_from_bytes(record.decoder);
  settings.keyframe = interval;
  settings.fourcc = codec;
  settings.quality = 7500;
  compressor_image_to_bytes(settings, record.decoder);
}

// Key frames at 0, K, 2K: chunk names, idx1 flags and what a reader sees agree.
TEST(CompressedOutput, KeyFramesFollowTheEncoder) {
  // Seven frames are the fewest that show interval 3 repeating: keys fall at 0, 3 and 6. Interval
  // 0 leaves just the first frame as a key.
  struct Case {
    int interval;
    std::vector<bool> keys;
  } cases[] = {
      {0, {true, false, false, false, false, false, false}},
      {1, {true, true, true, true, true, true, true}},
      {3, {true, false, false, true, false, false, true}},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    std::string path = dir.file("k.avi");
    auto log = std::make_shared<test::FakeEncoderLog>();
    auto record = test::make_record(32, 16);
    set_keyframe_interval(*record, c.interval, fourcc("FAKE"));
    // A codec with inter frames, so that readers take the key flags from the index
    // (they treat every frame of an intra-only format as a key frame).
    log->output_codec = fourcc("FMP4");
    AviWriter writer(options_with(log));
    ASSERT_EQ(writer.open(*record, path, OPEN_VIDEO | OPEN_COMPRESS), 1);
    EXPECT_TRUE(record->state & ST_COMPRESSOR);
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      std::vector<std::byte> frame = test::make_frame(*record, int(i));
      uint32_t size = 0;
      ASSERT_EQ(writer.write_video(*record, frame.data(), &size), 1);
      EXPECT_EQ(size, record->bitmap.biSizeImage);
    }
    ASSERT_EQ(writer.close(*record), 1);
    // One start and one end for the whole file: the later key frames come from the running
    // encoder, not from restarting it. Both counts are read after close, which ends the encoder.
    EXPECT_EQ(log->starts, 1);
    EXPECT_EQ(log->ends, 1);

    RiffFile f = test::walk_riff(path);
    ASSERT_EQ(f.error, "");
    const RiffChunk* strh = f.top[0].find("strh");
    // In the stream header, offset 4 is the handler and offset 40 the quality. The handler stays
    // the codec chosen in the settings, although the encoder reports a different output codec.
    EXPECT_EQ(f.code(strh->data_offset() + 4), "FAKE");
    EXPECT_EQ(f.u32(strh->data_offset() + 40), 7500u);
    EXPECT_EQ(f.top[0].find("strf")->size, 40u);  // the encoder's output format
    const RiffChunk* movi = f.top[0].find("movi");
    const RiffChunk* idx1 = f.top[0].find("idx1");
    // With one small segment, movi holds nothing but the frames, so child i is frame i and the
    // loop can index it directly.
    ASSERT_EQ(movi->children.size(), c.keys.size());
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      EXPECT_EQ(movi->children[i].id, c.keys[i] ? "00db" : "00dc") << c.interval << " " << i;
      // An idx1 entry takes 16 bytes with its flags at offset 4, so frame 3 is read at 16 * 3 + 4
      // = 52. The value 0x10 is the key frame flag.
      EXPECT_EQ(f.u32(idx1->data_offset() + 16 * i + 4), c.keys[i] ? 0x10u : 0u);
    }
    // An EXPECT, because the structure has been checked by now and needs no tools. Missing tools
    // fail the test here, and the guard below then skips the reader part.
    EXPECT_TRUE(zenfir::test::tools_present({"ffmpeg", "ffprobe"}));
    if (test::have_ffmpeg()) {
      std::vector<std::string> flags = test::probe_video_key_flags(path);
      ASSERT_EQ(flags.size(), c.keys.size());
      for (std::size_t i = 0; i < c.keys.size(); ++i)
        EXPECT_EQ(flags[i][0] == 'K', c.keys[i]) << c.interval << " frame " << i << " " << flags[i];
    }
  }
}

TEST(CompressedOutput, EncoderFailuresAreReported) {
  test::TempDir dir;
  // The three blocks share this record, so each must leave it closed before the next open. That is
  // why the first block also checks that the failed open put the state back to 0.
  auto record = test::make_record(32, 16);
  {  // the encoder does not start: -3, the file is closed again
    auto log = std::make_shared<test::FakeEncoderLog>();
    log->refuse_start = true;
    AviWriter writer(options_with(log));
    EXPECT_EQ(writer.open(*record, dir.file("a.avi"), OPEN_VIDEO | OPEN_COMPRESS), -3);
    EXPECT_EQ(record->state, 0u);
    EXPECT_FALSE(writer.is_open());
    EXPECT_EQ(writer_error_message(writer.last_error()), 1016);
    // The file is created before the encoder starts, and a failed start closes it without deleting
    // it.
    EXPECT_TRUE(std::filesystem::exists(dir.file("a.avi")));
  }
  {  // a refused frame: -3, nothing written for it
    auto log = std::make_shared<test::FakeEncoderLog>();
    // The index counts from 0: the first write succeeds and the second is refused.
    log->refuse_frame = 1;
    AviWriter writer(options_with(log));
    ASSERT_EQ(writer.open(*record, dir.file("b.avi"), OPEN_VIDEO | OPEN_COMPRESS), 1);
    std::vector<std::byte> frame = test::make_frame(*record, 0);
    EXPECT_EQ(writer.write_video(*record, frame.data()), 1);
    EXPECT_EQ(writer.write_video(*record, frame.data()), -3);
    EXPECT_EQ(writer.close(*record), 1);
    EXPECT_EQ(writer.total_video_frames(), 1u);  // the refused frame left no chunk
  }
  {  // a replaced encoder that does not start: frames are refused, never stored raw
    auto log = std::make_shared<test::FakeEncoderLog>();
    AviWriter writer(options_with(log));
    ASSERT_EQ(writer.open(*record, dir.file("c.avi"), OPEN_VIDEO | OPEN_COMPRESS), 1);
    std::vector<std::byte> frame = test::make_frame(*record, 0);
    EXPECT_EQ(writer.write_video(*record, frame.data()), 1);
    VideoCompressorImage settings = compressor_image_from_bytes(record->decoder);
    EXPECT_EQ(writer.replace_compressor(*record, settings), 1);  // restart: a forced key frame
    EXPECT_EQ(log->starts, 2);
    EXPECT_EQ(writer.write_video(*record, frame.data()), 1);
    // The fake encoder and the test share the log, so a flag set while the file is open takes
    // effect at the next start.
    log->refuse_start = true;
    EXPECT_EQ(writer.replace_compressor(*record, settings), -3);
    EXPECT_FALSE(record->state & ST_COMPRESSOR);
    // The stream was opened for compression, and its header already describes the encoder's
    // format. A raw frame would not match it, so the write fails, yet close still succeeds.
    EXPECT_EQ(writer.write_video(*record, frame.data()), -3);
    EXPECT_EQ(writer.close(*record), 1);
    RiffFile f = test::walk_riff(dir.file("c.avi"));
    ASSERT_EQ(f.error, "");
    const RiffChunk* movi = f.top[0].find("movi");
    // One chunk from before the restart and one from after it; the refused third frame adds none.
    ASSERT_EQ(movi->children.size(), 2u);
    EXPECT_EQ(movi->children[1].id, "00db");  // first frame after the restart
  }
}

TEST(StreamCopy, CopiedVideoKeepsItsFormatAndHandler) {
  // An ASSERT here, unlike in the other tests, because ffmpeg makes the input frames and nothing
  // can run without it.
  ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg", "ffprobe"}));
  test::TempDir dir;
  test::ToolResult made = test::run_tool({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                          "testsrc=size=64x48:rate=25", "-frames:v", "6", "-c:v", "mjpeg",
                                          "-q:v", "5", dir.file("f%02d.jpg")});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  auto record = test::make_record(64, 48);
  record->video_stream.fccHandler = fourcc("MJPG");
  // The copied format is the raw bitmap header with just the compression code changed. The open
  // mode makes the writer take the format from source_video_format, so its size has to be set too.
  BITMAPINFOHEADER format = record->bitmap;
  format.biCompression = fourcc("MJPG");
  std::memcpy(record->source_video_format, &format, sizeof format);
  record->source_video_format_size = sizeof format;
  auto log = std::make_shared<test::FakeEncoderLog>();
  AviWriter writer(options_with(log));
  std::string path = dir.file("copy.avi");
  ASSERT_EQ(writer.open(*record, path, OPEN_VIDEO | OPEN_COPY_VIDEO | OPEN_RECOMPRESS), 1);
  EXPECT_EQ(log->starts, 1);  // started for single re-encoded frames
  // ffmpeg numbers its image files from 1, hence 1 to 6 instead of 0 to 5.
  for (int i = 1; i <= 6; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%02d.jpg", i);
    std::string jpeg = test::read_file(dir.path() / name);
    ASSERT_FALSE(jpeg.empty());
    // Odd sizes get their pad byte; the reader must not see it.
    ASSERT_EQ(writer.write_video_chunk(*record, jpeg.data(), static_cast<uint32_t>(jpeg.size()), kChunkKeyFrame), 1);
  }
  ASSERT_EQ(writer.close(*record), 1);
  RiffFile f = test::walk_riff(path);
  ASSERT_EQ(f.error, "");
  const RiffChunk* strh = f.top[0].find("strh");
  EXPECT_EQ(f.code(strh->data_offset() + 4), "MJPG");
  // Copied video gets quality 0 even though an encoder is running, since its settings do not
  // describe the copied chunks.
  EXPECT_EQ(f.u32(strh->data_offset() + 40), 0u);
  // Offset 16 of the bitmap header is biCompression.
  EXPECT_EQ(f.code(f.top[0].find("strf")->data_offset() + 16), "MJPG");
  EXPECT_EQ(test::decode_errors(path), "");
  EXPECT_EQ(test::probe_video_frames(path), 6);
}

TEST(StreamCopy, VariableRateAudioCountsBlocks) {
  test::TempDir dir;
  auto record = test::make_record(16, 16);
  record->audio_stream.dwScale = 1152;
  record->audio_stream.dwRate = 44100;
  record->audio_stream.dwSampleSize = 0;  // one block per chunk
  uint8_t mp3[30] = {0x55, 0x00, 0x02, 0x00, 0x44, 0xAC, 0, 0, 0x00, 0x7D, 0, 0, 1, 0, 0, 0, 0, 0, 12};
  std::memcpy(record->source_audio_format, mp3, sizeof mp3);
  // The stored size covers the whole 30-byte array, including the trailing bytes the initializer
  // leaves at zero. The last check expects strf to have exactly this size.
  record->source_audio_format_size = sizeof mp3;
  AviWriter writer(options_with());
  ASSERT_EQ(writer.open(*record, dir.file("vbr.avi"), OPEN_AUDIO | OPEN_COPY_AUDIO), 1);
  std::vector<std::byte> block(417);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(writer.write_audio_chunk(*record, block.data(), 417), 1);
  ASSERT_EQ(writer.close(*record), 1);
  RiffFile f = test::walk_riff(dir.file("vbr.avi"));
  ASSERT_EQ(f.error, "");
  // Audio is the only stream in this file, so the first strh found is the audio header.
  uint64_t strh = f.top[0].find("strh")->data_offset();
  EXPECT_EQ(f.u32(strh + 4), 0x55u);
  EXPECT_EQ(f.u32(strh + 20), 1152u);
  // Offset 32 is the stream length. With a sample size of 0 it counts chunks, so five writes of
  // 417 bytes give 5, not 2085.
  EXPECT_EQ(f.u32(strh + 32), 5u);
  EXPECT_EQ(f.u32(strh + 44), 0u);
  EXPECT_EQ(f.top[0].find("strf")->size, sizeof mp3);
}

// ASSERT_TRUE returns from the function it stands in, so this helper must return void. Call it
// before open, which fails with -2 when no target is set. The default size of 18 covers
// WAVEFORMATEX up to and including cbSize.
void set_converter_target_format(AVI_WRITER& record, const WAVEFORMATEX& target, std::size_t size = 18) {
  AudioConverterImage image = converter_image_from_bytes(std::as_bytes(std::span(record.converter)));
  ASSERT_TRUE(set_converter_target(image, std::as_bytes(std::span(&target, 1)).first(size)));
  std::vector<std::byte> bytes = converter_image_to_bytes(image);
  std::memcpy(record.converter, bytes.data(), sizeof record.converter);
}

TEST(ConvertedAudio, HeadersDescribeTheConvertedFormat) {
  test::TempDir dir;
  std::string path = dir.file("conv.avi");
  auto record = test::make_record(32, 16, 25, 1, 44100, 2);
  WAVEFORMATEX target{1, 1, 22050, 22050, 1, 8, 0};
  set_converter_target_format(*record, target);
  AviWriter writer(options_with());
  ASSERT_EQ(writer.open(*record, path, OPEN_VIDEO | OPEN_AUDIO | OPEN_CONVERT_AUDIO), 1);
  EXPECT_TRUE(record->state & ST_CONVERTER);
  for (int i = 0; i < 10; ++i) {
    std::vector<std::byte> frame = test::make_frame(*record, i);
    ASSERT_EQ(writer.write_video(*record, frame.data()), 1);
    // At 44100 Hz and 25 frames per second, each video frame carries 1764 samples. Starting each
    // block at i * 1764 keeps the signal continuous across the writes.
    std::vector<std::byte> pcm = test::make_pcm(1764, 2, i * 1764);
    ASSERT_EQ(writer.write_audio(*record, pcm.data(), static_cast<uint32_t>(pcm.size())), 1);
  }
  ASSERT_EQ(writer.write_audio(*record, nullptr, 0), 1);  // drains the converter
  ASSERT_EQ(writer.close(*record), 1);
  EXPECT_EQ(record->state, 0u);
  RiffFile f = test::walk_riff(path);
  ASSERT_EQ(f.error, "");
  // The children of hdrl are avih, the video strl and the audio strl, in that order; inside a
  // strl, strh comes before strf.
  const RiffChunk& audio_strl = f.top[0].find("hdrl")->children[2];
  uint64_t strh = audio_strl.children[0].data_offset();
  EXPECT_EQ(f.u32(strh + 4), 1u);
  // Scale, rate and sample size must describe the target, not the 44100 Hz stereo source: 1 byte
  // per block, 22050 bytes per second.
  EXPECT_EQ(f.u32(strh + 20), 1u);
  EXPECT_EQ(f.u32(strh + 24), 22050u);
  EXPECT_EQ(f.u32(strh + 44), 1u);
  uint32_t samples = f.u32(strh + 32);
  // Halving the rate turns 1764 input samples into 882, so ten blocks give about 8820. The
  // tolerance of 2 allows for rounding in the resampler.
  EXPECT_NEAR(samples, 10 * 882, 2);
  EXPECT_EQ(f.u16(audio_strl.children[1].data_offset() + 14), 8u);
  EXPECT_TRUE(zenfir::test::tools_present({"ffmpeg", "ffprobe"}));
  if (test::have_ffmpeg()) {
    EXPECT_EQ(test::decode_errors(path), "");
    // The reader decodes to 16 bits, so each 8-bit mono sample becomes 2 bytes.
    EXPECT_EQ(test::decode_audio_s16(path).size(), samples * 2u);
  }
}

TEST(ConvertedAudio, ZeroAverageRateIsDerivedFromTheSampleFormat) {
  test::TempDir dir;
  auto record = test::make_record(32, 16, 25, 1, 44100, 2);
  // The fourth value, the average bytes per second, is 0 on purpose. The header rate must then be
  // worked out as 16 * 2 * 44100 / 8 = 176400.
  WAVEFORMATEX target{1, 2, 44100, 0, 4, 16, 0};
  set_converter_target_format(*record, target);
  AviWriter writer(options_with());
  int opened = writer.open(*record, dir.file("zero.avi"), OPEN_AUDIO | OPEN_CONVERT_AUDIO);
  ASSERT_EQ(opened, 1);
  writer.close(*record);
  RiffFile f = test::walk_riff(dir.file("zero.avi"));
  ASSERT_EQ(f.error, "");
  EXPECT_EQ(f.u32(f.top[0].find("strh")->data_offset() + 24), 16u * 2 * 44100 / 8);
}

TEST(OpenFailures, ResultsAndMessages) {
  test::TempDir dir;
  auto record = test::make_record(32, 16);
  // One writer and one record serve all three opens, which also shows that a failed open leaves
  // both usable.
  AviWriter writer(options_with());
  EXPECT_EQ(writer.open(*record, dir.file("missing/folder/x.avi"), OPEN_VIDEO), -1);
  EXPECT_EQ(writer_error_message(writer.last_error()), 1002);
  EXPECT_EQ(record->state, 0u);

  // No conversion target chosen: the converter cannot start.
  EXPECT_EQ(writer.open(*record, dir.file("noconv.avi"), OPEN_VIDEO | OPEN_AUDIO | OPEN_CONVERT_AUDIO), -2);
  EXPECT_EQ(writer_error_message(writer.last_error()), 1017);
  EXPECT_EQ(record->state, 0u);
  EXPECT_FALSE(writer.is_open());

  // A chunk too large for the index is refused before anything is written.
  ASSERT_EQ(writer.open(*record, dir.file("big.avi"), OPEN_VIDEO), 1);
  static const std::byte one{};
  // Only one byte stands behind the pointer, so the writer must reject the claimed size before it
  // reads any data.
  EXPECT_EQ(writer.write_video_chunk(*record, &one, kMaxChunkSize + 1, kChunkKeyFrame), 0);
  EXPECT_EQ(writer.last_error(), WriterError::chunk_too_large);
  EXPECT_EQ(writer.close(*record), 1);
  // The refused chunk does no harm to the file: it closes normally and its structure still reads
  // without error.
  EXPECT_EQ(test::walk_riff(dir.file("big.avi")).error, "");
}

TEST(WritesWithoutTheStream, AreAcceptedAndIgnored) {
  test::TempDir dir;
  auto record = test::make_record(32, 16);
  AviWriter writer(options_with());
  ASSERT_EQ(writer.open(*record, dir.file("v.avi"), OPEN_VIDEO), 1);
  std::vector<std::byte> pcm = test::make_pcm(100, 2, 0);
  // Audio sent to a file opened for video alone returns 1, so callers need not check which streams
  // are open.
  EXPECT_EQ(writer.write_audio(*record, pcm.data(), static_cast<uint32_t>(pcm.size())), 1);
  EXPECT_EQ(writer.write_audio_chunk(*record, pcm.data(), 0), 1);
  ASSERT_EQ(writer.close(*record), 1);
  RiffFile f = test::walk_riff(dir.file("v.avi"));
  ASSERT_EQ(f.error, "");
  // No video was written either, so this also covers closing a file with an empty movi list.
  EXPECT_TRUE(f.top[0].find("movi")->children.empty());
}

}  // namespace
}  // namespace zenfir
