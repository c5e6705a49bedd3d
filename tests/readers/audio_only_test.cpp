// The catch-all reader with files of sound alone (offered with the black picture of the
// Wave reader) and with several audio tracks (the reader's setting picks one).

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "input/black_video.h"
#include "input/lavf_reader.h"
#include "platform/fourcc.h"
#include "platform/settings.h"
#include "readers/reader_fixtures.h"
#include "sdk/zenfir_bitmap.h"
#include "support/required_tools.h"
#include "support/temp_dir.h"

namespace zenfir {
namespace {

// Encodes two seconds of a tone with each codec and opens the result through the catch-all reader.
// The picture side is then checked against the black video helpers, and the sound side by a read
// from the middle.
TEST(CatchAllAudioOnly, SoundFilesOpenWithABlackPicture) {
  ASSERT_TRUE(test::tools_present({"ffmpeg"}));
  test::TempDir dir;
  struct Case {
    const char* name;
    const char* codec;
    // Rate of the generated tone, also used below to turn samples into frames, so it has to be a
    // rate the codec keeps. Opus works at 48000 Hz, not 44100.
    int rate;
  } cases[] = {{"a.mp3", "libmp3lame", 44100}, {"a.m4a", "aac", 48000}, {"a.flac", "flac", 48000},
               {"a.opus", "libopus", 48000},    {"a.ogg", "libvorbis", 44100}, {"a.mka", "pcm_s16le", 32000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    ASSERT_TRUE(test::ffmpeg_make({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=" + std::to_string(c.rate) + ":duration=2",
                                   "-ac", "2", "-c:a", c.codec},
                                  path));
    test::BuiltinFile file(lavf_file_reader(), path);
    ASSERT_TRUE(file.is_open());
    const INPUT_FILE_INFO& info = file.info();
    // The mask includes the RGB24 flag but the expected value does not, so the reader must leave
    // that flag clear.
    EXPECT_EQ(info.stream_flags & (INPUT_INFO_VIDEO | INPUT_INFO_AUDIO | INPUT_INFO_DECODES_RGB24),
              INPUT_INFO_VIDEO | INPUT_INFO_AUDIO);
    EXPECT_EQ(info.video_rate, 30);
    EXPECT_EQ(info.video_scale, 1);
    EXPECT_EQ(info.video_handler, kFourccYuy2);
    // Two seconds, give or take the codec's padding.
    EXPECT_NEAR(info.frame_count, 60, 2);
    // The frame count has to follow from the sample count exactly, padding included. 88200 samples
    // at 44100 Hz are two seconds, or 60 frames at 30 per second.
    EXPECT_EQ(info.frame_count, black_video_frames(info.audio_sample_count, c.rate));
    BITMAPINFOHEADER h;
    // The format is the bare header with nothing after it. It is copied out because a byte buffer
    // need not be aligned for the struct.
    ASSERT_EQ(file.video_format().size(), sizeof h);
    std::memcpy(&h, file.video_format().data(), sizeof h);
    EXPECT_EQ(h.biWidth, black_video_size().width);
    EXPECT_EQ(h.biHeight, black_video_size().height);
    std::vector<std::byte> frame(h.biSizeImage);
    // The last frame is the one most likely to be lost to an off-by-one in the derived count.
    ASSERT_EQ(file.read_video(info.frame_count - 1, frame), static_cast<int>(h.biSizeImage));
    // Black in YUY2 is luma 0 with neutral chroma 128, and the bytes alternate between luma and
    // chroma.
    EXPECT_EQ(frame[0], std::byte{0});
    EXPECT_EQ(frame[1], std::byte{128});
    // Room for 1000 samples of 16-bit stereo, 4 bytes each. The read counts in samples, so it
    // returns 1000 and not 4000.
    std::vector<std::byte> audio(4 * 1000);
    EXPECT_EQ(file.read_audio(1000, 1000, audio), 1000);
  }
}

TEST(CatchAllAudioTracks, TheSettingChoosesTheTrack) {
  ASSERT_TRUE(test::tools_present({"ffmpeg"}));
  test::TempDir dir;
  // ffmpeg numbers output audio streams from 0, so -ac:a:1 makes the second track stereo and
  // leaves the first one mono.
  const std::string path = dir.file("two.mkv");
  // Track 1 is mono at 44.1 kHz, track 2 stereo at 48 kHz: the format tells them apart.
  ASSERT_TRUE(test::ffmpeg_make({"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=1", "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=44100:duration=1", "-f", "lavfi", "-i",
                                 "sine=frequency=880:sample_rate=48000:duration=1", "-map", "0:v", "-map", "1:a",
                                 "-map", "2:a", "-ac:a:1", "2", "-c:v", "mjpeg", "-c:a", "flac"},
                                path));
  // Tracks count from 1. The file has two, so 3 is past the end and 0 is below the start; both
  // must give the first track, mono at 44100 Hz.
  struct Case {
    int track;
    int channels;
    int rate;
  } cases[] = {{1, 1, 44100}, {2, 2, 48000}, {3, 1, 44100}, {0, 1, 44100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.track);
    // The track has to be set before the file is opened, since the opened file's format is what
    // gets checked.
    set_lavf_audio_track(c.track);
    test::BuiltinFile file(lavf_file_reader(), path);
    ASSERT_TRUE(file.is_open());
    WAVEFORMATEX wave;
    // The format may carry extra bytes after the fixed struct, hence at least its size and not
    // exactly.
    ASSERT_GE(file.audio_format().size(), sizeof wave);
    std::memcpy(&wave, file.audio_format().data(), sizeof wave);
    EXPECT_EQ(wave.nChannels, c.channels);
    EXPECT_EQ(wave.nSamplesPerSec, static_cast<std::uint32_t>(c.rate));
  }
  // The choice outlives the opened files, so it goes back to the first track for the tests that
  // follow.
  set_lavf_audio_track(1);
}

// Changing the stored setting is not enough: func_init reads it again, so each change is followed
// by that call.
TEST(CatchAllAudioTracks, TheTrackIsKeptInTheReadersSettings) {
  program_settings().set_int(kLavfReaderName, "audiotrack", 2);
  lavf_file_reader().table.func_init();
  EXPECT_EQ(lavf_audio_track(), 2);
  // A value above the range is clamped to the largest track number, not rejected or reset to 1.
  program_settings().set_int(kLavfReaderName, "audiotrack", 999);
  lavf_file_reader().table.func_init();
  EXPECT_EQ(lavf_audio_track(), kLavfMaxAudioTrack);
  program_settings().set_int(kLavfReaderName, "audiotrack", 1);
  lavf_file_reader().table.func_init();
  EXPECT_EQ(lavf_audio_track(), 1);
}

}  // namespace
}  // namespace zenfir
