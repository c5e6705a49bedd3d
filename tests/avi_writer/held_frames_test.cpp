// Encoders that hold frames back (look-ahead): every frame given gets its own chunk, in
// order, with its own key flag; held frames are taken out before the encoder ends, at
// close, when the settings are replaced and before a copied chunk.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "output/avi_writer.h"
#include "output/codec_catalog.h"
#include "output/codec_options.h"
#include "output/video_encoder_lavc.h"
#include "riff_walker.h"
#include "support/temp_dir.h"
#include "writer_fixture.h"
#include "support/required_tools.h"

namespace zenfir {
namespace {

using test::RiffChunk;
using test::RiffFile;

AviWriterOptions options_for(VideoEncoderFactory factory) {
  AviWriterOptions options;
  options.unit_bytes = 64 * 1024;
  options.create_retry_delay = std::chrono::milliseconds(0);
  options.encoder_factory = std::move(factory);
  return options;
}

void set_compression(AVI_WRITER& record, uint32_t codec, int keyframe_interval) {
  VideoCompressorImage settings = compressor_image_from_bytes(record.decoder);
  settings.fourcc = codec;
  settings.keyframe = keyframe_interval;
  settings.quality = 7500;
  compressor_image_to_bytes(settings, record.decoder);
}

std::vector<const RiffChunk*> video_chunks(const RiffFile& f) {
  std::vector<const RiffChunk*> out;
  for (const RiffChunk& c : f.top[0].find("movi")->children)
    if (c.id == "00db" || c.id == "00dc") out.push_back(&c);
  return out;
}

bool chunk_holds(const RiffFile& f, const RiffChunk& chunk, const std::vector<std::byte>& expected) {
  std::span<const uint8_t> data = f.data(chunk);
  return data.size() == expected.size() && std::memcmp(data.data(), expected.data(), data.size()) == 0;
}

// Frames through the stand-in encoder with a delay: what write_video reports, what the
// file holds and what a reader sees.
TEST(HeldFrames, EveryFrameGetsItsChunkInOrder) {
  struct Case {
    const char* name;
    std::size_t delay;
    int interval;
    int frames;
    int drop;  // frame the encoder drops, -1: none
  } cases[] = {
      {"no delay", 0, 3, 7, -1},
      {"one frame", 1, 3, 7, -1},
      {"four frames", 4, 3, 10, -1},
      {"longer than the run", 20, 0, 7, -1},
      {"drop behind held frames", 3, 4, 10, 5},
      {"drop of the first frame", 2, 2, 6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    std::string path = dir.file("held.avi");
    auto log = std::make_shared<test::FakeEncoderLog>();
    log->delay = c.delay;
    log->drop_frame = c.drop;
    // A codec with inter frames, so that readers take the key flags from the index.
    log->output_codec = fourcc("FMP4");
    auto record = test::make_record(32, 16);
    set_compression(*record, fourcc("FAKE"), c.interval);
    AviWriter writer(options_for(test::fake_encoder_factory(log)));
    ASSERT_EQ(writer.open(*record, path, OPEN_VIDEO | OPEN_COMPRESS), 1);
    for (int i = 0; i < c.frames; ++i) {
      std::vector<std::byte> frame = test::make_frame(*record, i);
      uint32_t size = 12345;
      ASSERT_EQ(writer.write_video(*record, frame.data(), &size), 1) << i;
      uint32_t expected = i == c.drop ? 0 : c.delay > 0 ? kHeldFrameSize : record->bitmap.biSizeImage;
      EXPECT_EQ(size, expected) << "frame " << i;
    }
    ASSERT_EQ(writer.close(*record), 1);
    EXPECT_EQ(log->ends, 1);
    EXPECT_EQ(log->held_at_end, 0u);  // nothing was left in the encoder when it ended
    EXPECT_EQ(writer.total_video_frames(), uint32_t(c.frames));

    RiffFile f = test::walk_riff(path);
    ASSERT_EQ(f.error, "");
    std::vector<const RiffChunk*> chunks = video_chunks(f);
    ASSERT_EQ(chunks.size(), std::size_t(c.frames));
    std::vector<bool> keys;  // of the frames with data: readers pass over empty chunks
    for (int i = 0; i < c.frames; ++i) {
      bool dropped = i == c.drop;
      bool key = !dropped && (c.interval > 0 ? i % c.interval == 0 : i == 0);
      if (!dropped) keys.push_back(key);
      if (dropped) {
        EXPECT_EQ(chunks[i]->size, 0u) << "frame " << i;
      } else {
        EXPECT_TRUE(chunk_holds(f, *chunks[i], test::make_frame(*record, i))) << "frame " << i << " out of place";
      }
      EXPECT_EQ(chunks[i]->id, key ? "00db" : "00dc") << "frame " << i;
    }
    EXPECT_TRUE(zenfir::test::tools_present({"ffmpeg", "ffprobe"}));
    if (test::have_ffmpeg()) {
      std::vector<std::string> flags = test::probe_video_key_flags(path);
      ASSERT_EQ(flags.size(), keys.size());
      for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(flags[i][0] == 'K', keys[i]) << "packet " << i;
    }
  }
}

// Audio given between held frames waits for the chunks of the frames before it: the file
// interleaves as if the encoder held nothing (so it does not depend on when an encoder
// with frame threads hands its data out), stays readable and neither stream loses anything.
TEST(HeldFrames, AudioBetweenHeldFramesIsKept) {
  test::TempDir dir;
  std::string path = dir.file("av.avi");
  auto log = std::make_shared<test::FakeEncoderLog>();
  log->delay = 5;
  auto record = test::make_record(32, 16, 25, 1, 44100, 2);
  set_compression(*record, 0, 0);
  AviWriter writer(options_for(test::fake_encoder_factory(log)));
  ASSERT_EQ(writer.open(*record, path, OPEN_VIDEO | OPEN_AUDIO | OPEN_COMPRESS), 1);
  constexpr int kFrames = 12;
  for (int i = 0; i < kFrames; ++i) {
    std::vector<std::byte> pcm = test::make_pcm(1764, 2, i * 1764);
    ASSERT_EQ(writer.write_audio(*record, pcm.data(), static_cast<uint32_t>(pcm.size())), 1);
    std::vector<std::byte> frame = test::make_frame(*record, i);
    ASSERT_EQ(writer.write_video(*record, frame.data()), 1);
  }
  ASSERT_EQ(writer.close(*record), 1);

  RiffFile f = test::walk_riff(path);
  ASSERT_EQ(f.error, "");
  const RiffChunk* movi = f.top[0].find("movi");
  // Each frame's audio right before its video, as without an encoder.
  ASSERT_EQ(movi->children.size(), std::size_t(2 * kFrames));
  for (int i = 0; i < kFrames; ++i) {
    EXPECT_EQ(movi->children[static_cast<std::size_t>(2 * i)].id, "01wb") << i;
    EXPECT_EQ(movi->children[static_cast<std::size_t>(2 * i + 1)].id.substr(0, 3), "00d") << i;
  }
  std::vector<const RiffChunk*> chunks = video_chunks(f);
  ASSERT_EQ(chunks.size(), std::size_t(kFrames));
  for (int i = 0; i < kFrames; ++i) EXPECT_TRUE(chunk_holds(f, *chunks[i], test::make_frame(*record, i))) << i;
  EXPECT_TRUE(zenfir::test::tools_present({"ffmpeg", "ffprobe"}));
  if (test::have_ffmpeg()) {
    EXPECT_EQ(test::decode_errors(path), "");
    EXPECT_EQ(test::probe_video_frames(path), kFrames);
    EXPECT_EQ(test::decode_audio_s16(path), [&] {
      std::vector<std::byte> all = test::make_pcm(1764 * kFrames, 2, 0);
      return std::string(reinterpret_cast<const char*>(all.data()), all.size());
    }());
  }
}

TEST(HeldFrames, ReplacingTheCompressorTakesTheHeldFramesFirst) {
  test::TempDir dir;
  std::string path = dir.file("replace.avi");
  auto log = std::make_shared<test::FakeEncoderLog>();
  log->delay = 3;
  log->output_codec = fourcc("FMP4");
  auto record = test::make_record(32, 16);
  set_compression(*record, fourcc("FAKE"), 0);
  AviWriter writer(options_for(test::fake_encoder_factory(log)));
  ASSERT_EQ(writer.open(*record, path, OPEN_VIDEO | OPEN_COMPRESS), 1);
  for (int i = 0; i < 5; ++i) {
    std::vector<std::byte> frame = test::make_frame(*record, i);
    ASSERT_EQ(writer.write_video(*record, frame.data()), 1);
  }
  VideoCompressorImage settings = compressor_image_from_bytes(record->decoder);
  ASSERT_EQ(writer.replace_compressor(*record, settings), 1);
  EXPECT_EQ(log->flushed, 3);
  EXPECT_EQ(log->ends, 1);
  EXPECT_EQ(log->held_at_end, 0u);
  EXPECT_EQ(writer.total_video_frames(), 5u);  // all of the first run is in the file
  for (int i = 5; i < 9; ++i) {
    std::vector<std::byte> frame = test::make_frame(*record, i);
    ASSERT_EQ(writer.write_video(*record, frame.data()), 1);
  }
  ASSERT_EQ(writer.close(*record), 1);
  EXPECT_EQ(log->starts, 2);
  EXPECT_EQ(log->ends, 2);
  EXPECT_EQ(log->held_at_end, 0u);

  RiffFile f = test::walk_riff(path);
  ASSERT_EQ(f.error, "");
  std::vector<const RiffChunk*> chunks = video_chunks(f);
  ASSERT_EQ(chunks.size(), 9u);
  for (int i = 0; i < 9; ++i) {
    EXPECT_TRUE(chunk_holds(f, *chunks[i], test::make_frame(*record, i))) << i;
    EXPECT_EQ(chunks[i]->id, i == 0 || i == 5 ? "00db" : "00dc") << i;  // the restart is a key frame
  }
}

// Copied chunks and dropped frames among held frames (stream copy with single frames
// re-encoded): a dropped frame waits its turn, a copied chunk takes the held frames out
// first and the encoder starts again.
TEST(HeldFrames, CopiedChunksComeAfterTheHeldFrames) {
  test::TempDir dir;
  std::string path = dir.file("copy.avi");
  auto log = std::make_shared<test::FakeEncoderLog>();
  log->delay = 3;
  auto record = test::make_record(32, 16);
  set_compression(*record, fourcc("FAKE"), 0);
  std::memcpy(record->source_video_format, &record->bitmap, sizeof record->bitmap);
  record->source_video_format_size = sizeof record->bitmap;
  AviWriter writer(options_for(test::fake_encoder_factory(log)));
  ASSERT_EQ(writer.open(*record, path, OPEN_VIDEO | OPEN_COPY_VIDEO | OPEN_RECOMPRESS), 1);
  std::vector<std::byte> f0 = test::make_frame(*record, 0), f1 = test::make_frame(*record, 1);
  std::vector<std::byte> copied = test::make_frame(*record, 7), f2 = test::make_frame(*record, 2);
  ASSERT_EQ(writer.write_video(*record, f0.data()), 1);
  ASSERT_EQ(writer.write_video_chunk(*record, nullptr, 0, 0), 1);
  ASSERT_EQ(writer.write_video(*record, f1.data()), 1);
  EXPECT_EQ(writer.total_video_frames(), 0u);  // all three wait for frame 0's data
  ASSERT_EQ(writer.write_video_chunk(*record, copied.data(), uint32_t(copied.size()), kChunkKeyFrame), 1);
  EXPECT_EQ(log->starts, 2);
  EXPECT_TRUE(record->state & ST_COMPRESSOR);
  ASSERT_EQ(writer.write_video(*record, f2.data()), 1);
  ASSERT_EQ(writer.close(*record), 1);
  EXPECT_EQ(log->held_at_end, 0u);

  RiffFile f = test::walk_riff(path);
  ASSERT_EQ(f.error, "");
  std::vector<const RiffChunk*> chunks = video_chunks(f);
  ASSERT_EQ(chunks.size(), 5u);
  EXPECT_TRUE(chunk_holds(f, *chunks[0], f0));
  EXPECT_EQ(chunks[1]->size, 0u);
  EXPECT_EQ(chunks[1]->id, "00dc");
  EXPECT_TRUE(chunk_holds(f, *chunks[2], f1));
  EXPECT_TRUE(chunk_holds(f, *chunks[3], copied));
  EXPECT_TRUE(chunk_holds(f, *chunks[4], f2));
  EXPECT_EQ(chunks[4]->id, "00db");  // first frame of the restarted encoder
}

// An encoder that does not hand out what it holds: an encoder failure, and the lost
// frames keep their places as dropped frames so that what follows stays in time.
TEST(HeldFrames, HeldFramesThatNeverComeOutAreAnEncoderFailure) {
  test::TempDir dir;
  auto record = test::make_record(32, 16);
  set_compression(*record, fourcc("FAKE"), 0);
  std::vector<std::byte> frame = test::make_frame(*record, 0);
  {  // at close
    auto log = std::make_shared<test::FakeEncoderLog>();
    log->delay = 3;
    log->lose_held = true;
    AviWriter writer(options_for(test::fake_encoder_factory(log)));
    std::string path = dir.file("close.avi");
    ASSERT_EQ(writer.open(*record, path, OPEN_VIDEO | OPEN_COMPRESS), 1);
    for (int i = 0; i < 5; ++i) ASSERT_EQ(writer.write_video(*record, frame.data()), 1);
    EXPECT_EQ(writer.close(*record), -3);
    EXPECT_EQ(writer_error_message(writer.last_error()), 1016);
    EXPECT_EQ(record->state, 0u);
    RiffFile f = test::walk_riff(path);
    ASSERT_EQ(f.error, "");
    std::vector<const RiffChunk*> chunks = video_chunks(f);
    ASSERT_EQ(chunks.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(chunks[i]->size, i < 2 ? record->bitmap.biSizeImage : 0u) << i;
    EXPECT_EQ(f.u32(f.top[0].find("avih")->data_offset() + 16), 5u);
  }
  {  // when the settings are replaced: the encoder stays stopped, later frames fail
    auto log = std::make_shared<test::FakeEncoderLog>();
    log->delay = 2;
    log->lose_held = true;
    AviWriter writer(options_for(test::fake_encoder_factory(log)));
    std::string path = dir.file("replace.avi");
    ASSERT_EQ(writer.open(*record, path, OPEN_VIDEO | OPEN_COMPRESS), 1);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(writer.write_video(*record, frame.data()), 1);
    VideoCompressorImage settings = compressor_image_from_bytes(record->decoder);
    EXPECT_EQ(writer.replace_compressor(*record, settings), -3);
    EXPECT_EQ(log->starts, 1);
    EXPECT_FALSE(record->state & ST_COMPRESSOR);
    EXPECT_EQ(writer.write_video(*record, frame.data()), -3);
    EXPECT_EQ(writer.last_error(), WriterError::encoder_failed);
    writer.close(*record);
    RiffFile f = test::walk_riff(path);
    ASSERT_EQ(f.error, "");
    EXPECT_EQ(video_chunks(f).size(), 3u);
  }
}

// ---- the real H.264 encoder -----------------------------------------------------------

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFrames = 60;

// Grey bars that move 6 pixels a frame over a vertical ramp: neighbouring frames differ
// a lot, so a picture shifted by one frame cannot pass for its own.
std::vector<std::byte> bar_frame(const AVI_WRITER& record, int number) {
  std::vector<std::byte> frame(record.bitmap.biSizeImage);
  const int stride = (kWidth * 3 + 3) / 4 * 4;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      int value = 40 + y / 2 + (((x + 6 * number) % 48) < 24 ? 140 : 0);
      // Rows are stored bottom-up; row y of the picture is stored at kHeight - 1 - y.
      std::byte* pixel = &frame[std::size_t(kHeight - 1 - y) * stride + std::size_t(x) * 3];
      pixel[0] = pixel[1] = pixel[2] = std::byte(uint8_t(value));
    }
  }
  return frame;
}

// PSNR of a decoded top-down BGR24 picture against a bottom-up source frame.
double psnr(const uint8_t* decoded, const std::vector<std::byte>& source) {
  const int stride = (kWidth * 3 + 3) / 4 * 4;
  double sum = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth * 3; ++x) {
      double d = double(decoded[std::size_t(y) * kWidth * 3 + x]) -
                 double(uint8_t(source[std::size_t(kHeight - 1 - y) * stride + x]));
      sum += d * d;
    }
  }
  double mse = sum / (double(kWidth) * kHeight * 3);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(HeldFramesH264, EveryFrameDecodesInItsPlace) {
  ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg", "ffprobe"}));
  const CodecDescriptor* h264 = catalog_find(fourcc("H264"));
  ASSERT_NE(h264, nullptr);
  ASSERT_TRUE(zenfir::test::codec_present(probe_lavc_encoder(*h264, false), "the libx264 encoder"));
  const VideoEncoderFactory factory = [h264](const VideoCompressorImage&) {
    return make_lavc_encoder(*h264, default_codec_settings(*h264));
  };
  {
    auto record = test::make_record(kWidth, kHeight);
    std::vector<std::byte> a = bar_frame(*record, 0), b = bar_frame(*record, 1);
    std::vector<uint8_t> a_bytes(a.size());
    std::memcpy(a_bytes.data(), a.data(), a.size());
    // The fixture itself: a one-frame shift is far below the bar the test sets.
    std::vector<uint8_t> top_down(std::size_t(kWidth) * kHeight * 3);
    const int stride = (kWidth * 3 + 3) / 4 * 4;
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(&top_down[std::size_t(y) * kWidth * 3], &a_bytes[std::size_t(kHeight - 1 - y) * stride], kWidth * 3);
    ASSERT_LT(psnr(top_down.data(), b), 20.0);
    ASSERT_EQ(psnr(top_down.data(), a), 99.0);
  }

  struct Case {
    const char* name;
    int replace_at;  // frame before which the compressor is replaced, -1: never
    std::vector<int> keys;
  } cases[] = {
      {"one run", -1, {0, 25, 50}},
      {"replaced in the middle", 30, {0, 25, 30, 55}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    std::string path = dir.file("h264.avi");
    auto record = test::make_record(kWidth, kHeight);
    set_compression(*record, fourcc("H264"), 25);
    AviWriter writer(options_for(factory));
    ASSERT_EQ(writer.open(*record, path, OPEN_VIDEO | OPEN_COMPRESS), 1);
    int held = 0;
    for (int i = 0; i < kFrames; ++i) {
      if (i == c.replace_at) {
        VideoCompressorImage settings = compressor_image_from_bytes(record->decoder);
        ASSERT_EQ(writer.replace_compressor(*record, settings), 1);
        EXPECT_EQ(writer.total_video_frames(), uint32_t(i));  // the first run is all out
      }
      std::vector<std::byte> frame = bar_frame(*record, i);
      uint32_t size = 0;
      ASSERT_EQ(writer.write_video(*record, frame.data(), &size), 1) << i;
      EXPECT_NE(size, 0u) << "frame " << i << " reported as dropped";
      if (size == kHeldFrameSize) ++held;
    }
    EXPECT_GT(held, 0) << "the encoder held no frame: nothing was tested";
    ASSERT_EQ(writer.close(*record), 1) << writer.last_error_text();

    RiffFile f = test::walk_riff(path);
    ASSERT_EQ(f.error, "");
    std::vector<const RiffChunk*> chunks = video_chunks(f);
    ASSERT_EQ(chunks.size(), std::size_t(kFrames));
    for (const RiffChunk* chunk : chunks) EXPECT_GT(chunk->size, 0u);
    EXPECT_EQ(test::decode_errors(path), "");
    EXPECT_EQ(test::probe_video_frames(path), kFrames);

    // The index's key flags are those of the pictures in the chunks.
    std::vector<std::string> flags = test::probe_video_key_flags(path);
    std::vector<bool> decoded_keys = test::probe_decoded_key_frames(path);
    ASSERT_EQ(flags.size(), std::size_t(kFrames));
    ASSERT_EQ(decoded_keys.size(), std::size_t(kFrames));
    for (int i = 0; i < kFrames; ++i) EXPECT_EQ(flags[i][0] == 'K', decoded_keys[i]) << "frame " << i;
    for (int k : c.keys) EXPECT_EQ(flags[k][0], 'K') << "frame " << k;

    std::string pictures = test::decode_video_bgr24(path);
    const std::size_t picture_bytes = std::size_t(kWidth) * kHeight * 3;
    ASSERT_EQ(pictures.size(), picture_bytes * kFrames);
    for (int i = 0; i < kFrames; ++i) {
      const auto* decoded = reinterpret_cast<const uint8_t*>(pictures.data()) + picture_bytes * i;
      EXPECT_GT(psnr(decoded, bar_frame(*record, i)), 30.0) << "frame " << i;
    }
  }
}

// An encoder with frame threads hands its data out early or late depending on its
// threads' timing; the file must not: two runs on the same input are the same bytes, with
// every frame's audio right before its video.
TEST(HeldFramesThreaded, TheFileDoesNotDependOnTheEncodersTiming) {
  const CodecDescriptor* huffyuv = catalog_find(fourcc("HFYU"));
  ASSERT_NE(huffyuv, nullptr);
  ASSERT_TRUE(zenfir::test::codec_present(probe_lavc_encoder(*huffyuv, false), "the HuffYUV encoder"));
  const VideoEncoderFactory factory = [huffyuv](const VideoCompressorImage&) {
    return make_lavc_encoder(*huffyuv, default_codec_settings(*huffyuv));
  };
  test::TempDir dir;
  auto write = [&](const std::string& name) {
    const std::string path = dir.file(name);
    auto record = test::make_record(kWidth, kHeight, 25, 1, 44100, 2);
    set_compression(*record, fourcc("HFYU"), 0);
    AviWriter writer(options_for(factory));
    EXPECT_EQ(writer.open(*record, path, OPEN_VIDEO | OPEN_AUDIO | OPEN_COMPRESS), 1);
    for (int i = 0; i < 40; ++i) {
      std::vector<std::byte> pcm = test::make_pcm(1764, 2, i * 1764);
      EXPECT_EQ(writer.write_audio(*record, pcm.data(), static_cast<uint32_t>(pcm.size())), 1);
      std::vector<std::byte> frame = bar_frame(*record, i);
      EXPECT_EQ(writer.write_video(*record, frame.data()), 1);
    }
    EXPECT_EQ(writer.close(*record), 1);
    return path;
  };
  const std::string first = write("first.avi");
  RiffFile f = test::walk_riff(first);
  ASSERT_EQ(f.error, "");
  const RiffChunk* movi = f.top[0].find("movi");
  ASSERT_NE(movi, nullptr);
  ASSERT_EQ(movi->children.size(), 80u);
  for (std::size_t i = 0; i < 40; ++i) {
    EXPECT_EQ(movi->children[2 * i].id, "01wb") << i;
    EXPECT_EQ(movi->children[2 * i + 1].id.substr(0, 3), "00d") << i;
  }
  const std::string expected = test::read_file(first);
  for (int run = 0; run < 3; ++run) EXPECT_TRUE(test::read_file(write("again.avi")) == expected) << "run " << run;
}

}  // namespace
}  // namespace zenfir
