// Files as ffmpeg writes them, opened and written back uncompressed from the command line.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "support/required_tools.h"

namespace zenfir::e2e {
namespace {

enum class Picture { exact, close };   // RGB sources bit for bit; YUV sources by PSNR
// exact: the PCM equals ffmpeg's decode; present: a lossy stream whose decoders' delay and
// padding may differ, so only its length is compared; same_start: a lossy stream decoded by
// our own converter, whose samples equal ffmpeg's decode from the first one on, for as long
// as the video lasts (or the stream, when that is shorter).
enum class Sound { none, exact, present, same_start };

struct MediaCase {
  std::string file;
  int width, height;
  std::vector<std::string> codec;  // ffmpeg output options
  Picture picture;
  Sound sound;
  // Smallest PSNR against ffmpeg's decode. YUY2 goes through our documented arithmetic,
  // which interpolates colour differently from ffmpeg's scaler; that arithmetic is checked
  // exactly on its own, so here only gross faults (wrong rows, swapped channels) count.
  double min_db = 45.0;
};

// 20 frames at 25 fps with 0.8 s of 44.1 kHz sound. The picture is smooth on purpose: our
// 4:2:2 and 4:2:0 colour interpolation differs from ffmpeg's at hard colour edges, which is
// not what this check is about (the exact arithmetic is checked on YUY2 files elsewhere).
// The gradient's colours and ends are given: left to itself the filter picks them at random,
// and the PSNR of the YUY2 cases then wandered around their bound from run to run.
std::vector<std::string> source_args(const MediaCase& c) {
  std::vector<std::string> args{"-f", "lavfi", "-i",
                                "gradients=speed=0.05:nb_colors=3:c0=0x2060a0:c1=0xe0a040:c2=0x40c060:x0=0:y0=0:x1=" +
                                    std::to_string(c.width) + ":y1=" + std::to_string(c.height) +
                                    ":size=" + std::to_string(c.width) + "x" + std::to_string(c.height) + ":rate=25",
                                "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "0.8"};
  if (c.sound == Sound::none) args.push_back("-an");
  args.insert(args.end(), c.codec.begin(), c.codec.end());
  return args;
}

const std::vector<std::string> kPcm{"-c:a", "pcm_s16le"};

std::vector<std::string> join(std::vector<std::string> video, const std::vector<std::string>& audio) {
  video.insert(video.end(), audio.begin(), audio.end());
  return video;
}

// Measured smallest PSNR of YUV sources, printed once at the end for the record.
struct PsnrLog {
  ~PsnrLog() {
    for (const auto& line : lines) std::fprintf(stderr, "%s\n", line.c_str());
  }
  std::vector<std::string> lines;
};
PsnrLog psnr_log;

class MediaRoundTrip : public ::testing::TestWithParam<MediaCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg", "ffprobe", "timeout"}));
  }
  void expect_round_trip(const MediaCase& c);

  test::TempDir home_;
  test::TempDir out_;
};

void MediaRoundTrip::expect_round_trip(const MediaCase& c) {
  const std::string& source = ffmpeg_fixture(c.file, source_args(c));
  ASSERT_FALSE(source.empty()) << "ffmpeg could not make " << c.file;
  const std::string output = out_.file("out.avi");

  // Decoded straight to RGB: by default every codec is decoded to YUY2 first.
  write_codec_options(home_.path(), 4);
  const auto run = run_zenfir(home_.path(), {source, "-o", output});
  ASSERT_TRUE(ended_normally(run)) << "exit " << run.exit_code << "\n" << run.err;
  ASSERT_EQ(run.exit_code, 0) << run.err;

  const StreamInfo in = probe_video(source);
  const StreamInfo out = probe_video(output);
  EXPECT_EQ(out.width, c.width);
  EXPECT_EQ(out.height, c.height);
  EXPECT_EQ(out.codec_name, "rawvideo");
  ASSERT_GT(in.frames, 0);
  EXPECT_EQ(out.frames, in.frames);

  const std::string expected = decode_bgr24(source);
  const std::string written = decode_bgr24(output);
  const std::size_t frame_bytes = static_cast<std::size_t>(c.width) * c.height * 3;
  ASSERT_EQ(written.size(), expected.size());
  if (c.picture == Picture::exact) {
    EXPECT_TRUE(written == expected) << "frames differ; PSNR " << min_psnr(expected, written, frame_bytes);
  } else {
    const double psnr = min_psnr(expected, written, frame_bytes);
    psnr_log.lines.push_back("e2e: " + c.file + " smallest frame PSNR " + std::to_string(psnr) + " dB");
    EXPECT_GE(psnr, c.min_db);
  }

  switch (c.sound) {
    case Sound::none:
      break;
    case Sound::exact: {
      const std::string sound_in = decode_s16(source);
      ASSERT_FALSE(sound_in.empty());
      EXPECT_TRUE(decode_s16(output) == sound_in) << "PCM differs";
      break;
    }
    case Sound::same_start: {
      const std::string sound_in = decode_s16(source), sound_out = decode_s16(output);
      ASSERT_FALSE(sound_in.empty());
      // Mono 16-bit at 44.1 kHz: 1764 sample frames per video frame at 25 fps.
      const std::size_t nominal = static_cast<std::size_t>(out.frames) * 1764 * 2;
      EXPECT_EQ(sound_out.size(), std::min(nominal, sound_in.size()));
      EXPECT_TRUE(sound_out == sound_in.substr(0, sound_out.size())) << "PCM differs from the first samples on";
      break;
    }
    case Sound::present: {
      // A lossy decoder's delay and padding differ between decoders: the length is what can be compared.
      const double in_bytes = static_cast<double>(decode_s16(source).size());
      const double out_bytes = static_cast<double>(decode_s16(output).size());
      EXPECT_TRUE(has_audio(output));
      EXPECT_NEAR(out_bytes, in_bytes, in_bytes * 0.06);
      break;
    }
  }
}

TEST_P(MediaRoundTrip, WrittenBackUncompressedFrameForFrame) { expect_round_trip(GetParam()); }

const MediaCase kAviCases[] = {
    {"raw_bgr24.avi", 64, 48, join({"-c:v", "rawvideo", "-pix_fmt", "bgr24"}, kPcm), Picture::exact, Sound::exact},
    {"raw_bgr24_odd.avi", 63, 47, join({"-c:v", "rawvideo", "-pix_fmt", "bgr24"}, kPcm), Picture::exact, Sound::exact},
    {"raw_yuy2.avi", 64, 48, join({"-c:v", "rawvideo", "-pix_fmt", "yuyv422"}, kPcm), Picture::close, Sound::exact, 35.0},
    {"raw_yuy2_odd.avi", 63, 47, {"-c:v", "rawvideo", "-pix_fmt", "yuyv422"}, Picture::close, Sound::none, 35.0},
    {"mjpeg.avi", 320, 240, join({"-c:v", "mjpeg", "-q:v", "2"}, kPcm), Picture::close, Sound::exact},
    {"ffv1_rgb.avi", 63, 47, {"-c:v", "ffv1", "-pix_fmt", "bgr0"}, Picture::exact, Sound::none},
    {"ffv1_yuv.avi", 64, 48, join({"-c:v", "ffv1", "-pix_fmt", "yuv420p"}, kPcm), Picture::close, Sound::exact},
    {"huffyuv_rgb.avi", 64, 48, {"-c:v", "huffyuv", "-pix_fmt", "rgb24"}, Picture::exact, Sound::none},
    {"huffyuv_yuv.avi", 64, 48, {"-c:v", "huffyuv", "-pix_fmt", "yuv422p"}, Picture::close, Sound::none},
    {"utvideo_rgb.avi", 64, 48, {"-c:v", "utvideo", "-pix_fmt", "gbrp"}, Picture::exact, Sound::none},
    {"utvideo_yuv.avi", 64, 48, {"-c:v", "utvideo", "-pix_fmt", "yuv420p"}, Picture::close, Sound::none},
    {"mpeg4_bframes.avi", 160, 120, join({"-c:v", "mpeg4", "-bf", "2", "-q:v", "2"}, kPcm), Picture::close,
     Sound::exact},
    {"h264_bframes.avi", 160, 120, join({"-c:v", "libx264", "-bf", "2", "-crf", "10", "-pix_fmt", "yuv420p"}, kPcm),
     Picture::close, Sound::exact},
};

const MediaCase kContainerCases[] = {
    {"h264_aac.mp4", 160, 120, {"-c:v", "libx264", "-bf", "2", "-crf", "10", "-pix_fmt", "yuv420p", "-c:a", "aac"},
     Picture::close, Sound::present},
    {"h264_aac.mkv", 64, 48, {"-c:v", "libx264", "-crf", "10", "-pix_fmt", "yuv420p", "-c:a", "aac"}, Picture::close,
     Sound::present},
    // FLAC's last block is short and Matroska rounds its duration to a millisecond.
    {"h264_flac.mkv", 160, 120, {"-c:v", "libx264", "-bf", "2", "-crf", "10", "-pix_fmt", "yuv420p", "-c:a", "flac"},
     Picture::close, Sound::exact},
};

void PrintTo(const MediaCase& c, std::ostream* out) { *out << c.file; }

// Compressed sound in AVI, decoded by our converter. As ffmpeg stores MP3, AC-3 and MP2 (one
// codec frame per chunk, sample size 0) the reader places the audio itself; ADPCM comes in
// fixed-size blocks. Either way the converter yields whole codec frames or blocks, which
// seldom fall on video frame boundaries: every frame's share must still come out whole and
// in order.
const MediaCase kCompressedSoundCases[] = {
    {"mpeg4_bframes_mp3.avi", 160, 120, {"-c:v", "mpeg4", "-bf", "2", "-q:v", "2", "-c:a", "libmp3lame"},
     Picture::close, Sound::same_start},
    {"mpeg4_ac3.avi", 160, 120, {"-c:v", "mpeg4", "-q:v", "2", "-c:a", "ac3"}, Picture::close, Sound::same_start},
    {"mpeg4_mp2.avi", 160, 120, {"-c:v", "mpeg4", "-q:v", "2", "-c:a", "mp2"}, Picture::close, Sound::same_start},
    // Fixed-size blocks of about 1,000 to 2,000 sample frames: most video frames hold none.
    {"mpeg4_adpcm_ms.avi", 160, 120, {"-c:v", "mpeg4", "-q:v", "2", "-c:a", "adpcm_ms"}, Picture::close,
     Sound::same_start},
    {"mpeg4_adpcm_ima.avi", 160, 120, {"-c:v", "mpeg4", "-q:v", "2", "-c:a", "adpcm_ima_wav"}, Picture::close,
     Sound::same_start},
};

std::string case_name(const ::testing::TestParamInfo<MediaCase>& info) {
  std::string name;
  for (char ch : info.param.file) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Avi, MediaRoundTrip, ::testing::ValuesIn(kAviCases), case_name);
INSTANTIATE_TEST_SUITE_P(Containers, MediaRoundTrip, ::testing::ValuesIn(kContainerCases), case_name);
INSTANTIATE_TEST_SUITE_P(CompressedSound, MediaRoundTrip, ::testing::ValuesIn(kCompressedSoundCases), case_name);

}  // namespace
}  // namespace zenfir::e2e
