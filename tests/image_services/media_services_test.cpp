// Slots 58 to 65 on files without video or without audio, and on handles that are not open:
// nothing divides by a missing rate, nothing is read for a stream the file lacks.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "color/host_media_services.h"
#include "engine/engine.h"
#include "filter/host_services.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace zenfir::test {
namespace {

// Both the engine and its services run here without windows; the fixture below is the one user of
// these options.
EngineOptions windowless() {
  EngineOptions options;
  options.user_interface = false;
  return options;
}

// Puts the caller's ffmpeg arguments between the common options and the output path, which ffmpeg
// takes last. A failed run is recorded with EXPECT, so the path still comes back and the test goes
// on to its own ASSERT on the opened handle.
std::string make(const TempDir& dir, const std::string& name, const std::vector<std::string>& input) {
  const std::string path = dir.file(name);
  std::vector<std::string> args{"ffmpeg", "-v", "error", "-y"};
  args.insert(args.end(), input.begin(), input.end());
  args.push_back(path);
  const ToolResult r = run_tool(args);
  EXPECT_EQ(r.exit_code, 0) << "ffmpeg (Debian package ffmpeg) is needed: " << r.err;
  return path;
}

// Each test gets its own folder and started engine, and reaches the services through h(). Members
// are destroyed in reverse order, so the engine goes before the folder that holds its clips.
class MediaServices : public ::testing::Test {
 protected:
  void SetUp() override {
    engine_ = Engine::create(windowless());
    ASSERT_TRUE(engine_ && engine_->start());
  }
  void TearDown() override {
    // Counted before stop(), so the number is what the test body left open, not what remains after
    // the engine has shut down.
    EXPECT_EQ(open_media_handles(), 0) << "every handle a test opened is closed";
    engine_->stop();
  }
  const HOST_SERVICES& h() { return *host_services(); }
  TempDir dir_;
  std::unique_ptr<Engine> engine_;
};

TEST_F(MediaServices, AnAudioFileDeliversItsSamplesAndNoMore) {
  const std::string wav = make(dir_, "tone.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000", "-t",
                                                  "0.5", "-c:a", "pcm_s16le", "-ac", "1"});
  MEDIA_INFO info{};
  ZF_MEDIA_HANDLE m = h().host_media_open(wav.c_str(), &info, 0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(info.media_flags & MEDIA_INFO_AUDIO, static_cast<uint32_t>(MEDIA_INFO_AUDIO));
  EXPECT_EQ(info.sample_rate, 8000);
  EXPECT_EQ(info.channels, 1);
  // Half a second at 8000 Hz is at most 4000 samples; the lower bound leaves room for a file that
  // comes out a little shorter.
  EXPECT_GT(info.sample_count, 3000);
  EXPECT_LE(info.sample_count, 4000);
  // Twice the largest possible count, filled with a marker, so the request below runs past the end
  // of the file and a write beyond the returned count shows.
  std::vector<int16_t> samples(8000, 0x5555);
  const int32_t got = h().host_media_samples(m, 0, 8000, samples.data());
  EXPECT_EQ(got, info.sample_count);
  for (int32_t i = got; i < 8000; ++i) ASSERT_EQ(samples[static_cast<std::size_t>(i)], 0x5555) << "nothing past the count";
  bool sound = false;
  for (int32_t i = 0; i < got; ++i) sound |= samples[static_cast<std::size_t>(i)] != 0;
  EXPECT_TRUE(sound);
  // The same samples read in pieces that start inside frames.
  std::vector<int16_t> pieces(static_cast<std::size_t>(got), 0x5555);
  // For 4000 samples the pieces start at 0, 777 and so on up to 3885, where only 115 of the 777
  // asked for remain. The vector has no room beyond that.
  for (int32_t at = 0; at < got; at += 777)
    EXPECT_EQ(h().host_media_samples(m, at, 777, pieces.data() + at), std::min(777, got - at)) << at;
  EXPECT_TRUE(std::equal(pieces.begin(), pieces.end(), samples.begin()));
  EXPECT_EQ(h().host_media_close(m), ZF_TRUE);

  // Opened with the video ignored there is no video clock: no samples, and no division by it.
  ZF_MEDIA_HANDLE audio_only = h().host_media_open(wav.c_str(), &info, MEDIA_OPEN_NO_VIDEO);
  // Either outcome of the open is accepted; the checks apply only when a handle comes back.
  if (audio_only) {
    EXPECT_EQ(info.media_flags & MEDIA_INFO_VIDEO, 0u);
    std::vector<YC48_PIXEL> image(1 << 20);
    EXPECT_EQ(h().host_media_video(audio_only, image.data() + 4096, 0), ZF_FALSE);
    EXPECT_EQ(h().host_media_frame(audio_only, 0), nullptr);
    EXPECT_GE(h().host_media_audio(audio_only, samples.data(), 0), 0);
    EXPECT_GE(h().host_media_samples(audio_only, 0, 100, samples.data()), 0);
    EXPECT_EQ(h().host_media_close(audio_only), ZF_TRUE);
  }
}

TEST_F(MediaServices, AVideoFileWithoutAudioGivesNoSamples) {
  const std::string avi = make(dir_, "mute.avi", {"-f", "lavfi", "-i", "testsrc2=size=32x24:rate=5", "-frames:v", "3",
                                                  "-c:v", "rawvideo", "-pix_fmt", "bgr24"});
  MEDIA_INFO info{};
  ZF_MEDIA_HANDLE m = h().host_media_open(avi.c_str(), &info, 0);
  ASSERT_NE(m, nullptr);
  // Compared whole rather than masked, so a stray audio flag fails too.
  EXPECT_EQ(info.media_flags, static_cast<uint32_t>(MEDIA_INFO_VIDEO));
  EXPECT_EQ(info.sample_count, 0);
  // The 7s are a marker: audio[0] must still hold one after the three calls below have each
  // returned 0.
  std::vector<int16_t> audio(4096, 7);
  EXPECT_EQ(h().host_media_audio(m, audio.data(), 0), 0);
  EXPECT_EQ(h().host_media_samples(m, 0, 100, audio.data()), 0);
  EXPECT_EQ(h().host_media_rate(m, 44100, 2), 0);
  EXPECT_EQ(audio[0], 7);
  // The same file opened with its video ignored has nothing at all.
  ZF_MEDIA_HANDLE none = h().host_media_open(avi.c_str(), &info, MEDIA_OPEN_NO_VIDEO);
  // The first handle is still open here, so closing this one must leave m valid for its own close
  // below.
  if (none) {
    EXPECT_EQ(info.media_flags, 0u);
    EXPECT_EQ(h().host_media_close(none), ZF_TRUE);
  }
  EXPECT_EQ(h().host_media_close(m), ZF_TRUE);
}

TEST_F(MediaServices, HandlesThatAreNotOpenFailEverywhere) {
  std::vector<int16_t> buffer(64);
  std::vector<YC48_PIXEL> image(1 << 20);
  // Null, a tiny value, an arbitrary number and the highest address, none of them returned by an
  // open. Following such a value as a pointer would likely crash the test, so the services have to
  // recognise a handle before using it.
  for (uintptr_t made_up : {uintptr_t{0}, uintptr_t{1}, uintptr_t{0x4D450001}, ~uintptr_t{0}}) {
    SCOPED_TRACE(made_up);
    auto m = reinterpret_cast<ZF_MEDIA_HANDLE>(made_up);
    EXPECT_EQ(h().host_media_close(m), ZF_FALSE);
    EXPECT_EQ(h().host_media_video(m, image.data() + 4096, 0), ZF_FALSE);
    EXPECT_EQ(h().host_media_audio(m, buffer.data(), 0), 0);
    EXPECT_EQ(h().host_media_frame(m, 0), nullptr);
    EXPECT_EQ(h().host_media_samples(m, 0, 10, buffer.data()), 0);
    EXPECT_EQ(h().host_media_rate(m, 44100, 2), 0);
  }
  EXPECT_EQ(h().host_media_open(nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(h().host_media_open("", nullptr, 0), nullptr);
}

}  // namespace
}  // namespace zenfir::test
