// Reading files while the catch-all reader decodes ahead: every access pattern around a
// running pipeline gives the ffmpeg tool's own pictures, closing never waits on it, and
// random access starts at the keyframe before the picture.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "input/lavf_file.h"
#include "lavf_test_support.h"
#include "support/required_tools.h"

namespace zenfir::test {
namespace {

std::string hash_of(LavfFile& file, int32_t frame) {
  std::vector<std::byte> image(file.decoded_frame_size());
  const std::size_t got = file.read_video(frame | INPUT_READ_DECODED, image);
  return got == image.size() ? bitmap_hash(image, file.width(), file.height()) : std::string{};
}

// The pipeline is forced on, so that it is tried on every codec, also those that decode
// ahead on their own threads (where it is not used by default).
std::unique_ptr<LavfFile> open_decoding_ahead(const std::string& path) {
  auto file = LavfFile::open(path);
  if (file) file->set_decode_ahead(LavfAheadMode::always);
  return file;
}

std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

struct Fixture {
  const char* name;
  std::vector<std::string> args;
};

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.name; }

// 60 frames each, keyframes every 12 (B-frames where the codec has them).
const std::vector<Fixture>& fixtures() {
  static const std::vector<Fixture> list = {
      {"ahead_h264.mp4", with(lavfi_source("320x240", "25", "2.4", false),
                              {"-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-g", "12", "-pix_fmt", "yuv420p"})},
      {"ahead_mpeg2.ts", with(lavfi_source("320x240", "25", "2.4", false),
                              {"-c:v", "mpeg2video", "-bf", "2", "-g", "12", "-q:v", "4", "-f", "mpegts"})},
      {"ahead_vp9.webm", with(lavfi_source("320x240", "25", "2.4", false),
                              {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "300k", "-g",
                               "12"})},
      {"ahead_mjpeg.mkv", with(lavfi_source("320x240", "25", "2.4", false), {"-c:v", "mjpeg", "-q:v", "4"})},
  };
  return list;
}

class LavfReadAhead : public ::testing::TestWithParam<Fixture> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg", "ffprobe"}));
    path_ = make_media(GetParam().name, GetParam().args);
    ASSERT_FALSE(path_.empty()) << "fixture could not be made";
    hashes_ = reference_frame_hashes(path_);
    ASSERT_EQ(hashes_.size(), 60u);
    file_ = open_decoding_ahead(path_);
    ASSERT_NE(file_, nullptr);
    ASSERT_EQ(file_->frame_count(), 60);
  }

  void expect_frames(const std::vector<int>& order) {
    for (std::size_t i = 0; i < order.size(); ++i) {
      const int k = order[i];
      EXPECT_EQ(hash_of(*file_, k), hashes_[static_cast<std::size_t>(k)]) << "frame " << k << " (read #" << i << ")";
    }
  }

  std::string path_;
  std::vector<std::string> hashes_;
  std::unique_ptr<LavfFile> file_;
};

std::vector<int> range(int first, int last_inclusive, int step = 1) {
  std::vector<int> order;
  for (int k = first; step > 0 ? k <= last_inclusive : k >= last_inclusive; k += step) order.push_back(k);
  return order;
}

std::vector<int> concat(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST_P(LavfReadAhead, InOrderDecodesAheadAndMatchesTheReference) {
  EXPECT_EQ(hash_of(*file_, 0), hashes_[0]);
  EXPECT_FALSE(file_->decoding_ahead()) << "one picture alone starts nothing";
  EXPECT_EQ(hash_of(*file_, 1), hashes_[1]);
  EXPECT_TRUE(file_->decoding_ahead()) << "the second picture in order starts the pipeline";
  expect_frames(range(2, 59));
}

// Every pattern starts in order so that the pipeline runs when the pattern turns.
TEST_P(LavfReadAhead, AccessPatternsAroundTheRunningPipeline) {
  const std::pair<const char*, std::vector<int>> patterns[] = {
      {"jump forward beyond the queue, go on in order", concat({range(0, 20), range(45, 52)})},
      {"skip forward within the queue", concat({range(0, 10), {12, 15, 16, 19, 20, 21}})},
      {"jump back into the same group and go on", concat({range(0, 30), range(26, 40)})},
      {"the same frame twice", concat({{0, 1, 1, 2, 2, 2}, range(3, 9), {9, 9, 10}})},
      {"backwards after forwards", concat({range(0, 30), range(30, 0, -1)})},
      {"to the end, the last frame again, the first", concat({range(50, 59), {59, 58, 0, 1, 2}})},
      // Jumps in a row end their runs early; playing on from the last one starts over.
      {"scrubbing, then playing on", concat({range(0, 3), {40, 10, 33, 27, 27, 5}, range(6, 20)})},
      {"stepping backwards, then forwards", concat({{59, 52, 45, 38, 31, 24}, range(25, 40)})},
  };
  for (const auto& [what, order] : patterns) {
    SCOPED_TRACE(what);
    file_ = open_decoding_ahead(path_);
    ASSERT_NE(file_, nullptr);
    expect_frames(order);
  }
}

// Raw packet reads move the demuxer under a running pipeline; decoding goes on exactly.
TEST_P(LavfReadAhead, PacketReadsStopThePipeline) {
  expect_frames(range(0, 10));
  ASSERT_TRUE(file_->decoding_ahead());
  std::vector<std::byte> packet(file_->max_packet_size());
  EXPECT_GT(file_->read_video(30, packet), 0u);
  EXPECT_FALSE(file_->decoding_ahead());
  expect_frames(range(11, 20));
}

// A destination too small gets nothing, and the frame is still there for a proper one.
TEST_P(LavfReadAhead, SmallDestinationWhileDecodingAhead) {
  expect_frames(range(0, 5));
  std::vector<std::byte> small(file_->decoded_frame_size() - 1);
  EXPECT_EQ(file_->read_video(6 | INPUT_READ_DECODED, small), 0u);
  expect_frames(range(6, 12));
}

// Closing while the pipeline works (queue filling, callbacks under way) neither hangs nor
// leaves threads behind; many cycles of it.
TEST_P(LavfReadAhead, OpenReadCloseCycles) {
  file_.reset();
  const std::size_t threads_before = thread_count();
  const auto started = std::chrono::steady_clock::now();
  for (int cycle = 0; cycle < 40; ++cycle) {
    auto file = open_decoding_ahead(path_);
    ASSERT_NE(file, nullptr);
    const int first = (cycle * 7) % 50;
    // Closed at once after the pipeline starts, or after taking a few from it.
    const int reads = 2 + cycle % 4;
    for (int k = first; k < first + reads; ++k)
      ASSERT_EQ(hash_of(*file, k), hashes_[static_cast<std::size_t>(k)]) << "cycle " << cycle;
    EXPECT_TRUE(file->decoding_ahead());
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
  EXPECT_EQ(thread_count(), threads_before);
}

// By default only decoders without frame threads get the pipeline; switching it off
// stops a running one, and reading goes on exactly.
TEST(LavfReadAheadMode, AutomaticLeavesFrameThreadedDecodersAlone) {
  ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg", "ffprobe"}));
  const auto& list = fixtures();
  const std::string h264 = make_media(list[0].name, list[0].args);
  const std::string mjpeg = make_media(list[3].name, list[3].args);
  ASSERT_FALSE(h264.empty());
  ASSERT_FALSE(mjpeg.empty());
  const auto reference = reference_frame_hashes(mjpeg);
  ASSERT_EQ(reference.size(), 60u);

  auto file = LavfFile::open(mjpeg);
  ASSERT_NE(file, nullptr);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(hash_of(*file, k), reference[static_cast<std::size_t>(k)]);
  EXPECT_TRUE(file->decoding_ahead()) << "a decoder without frame threads";
  file->set_decode_ahead(LavfAheadMode::never);
  EXPECT_FALSE(file->decoding_ahead());
  for (int k = 10; k < 20; ++k) EXPECT_EQ(hash_of(*file, k), reference[static_cast<std::size_t>(k)]);
  EXPECT_FALSE(file->decoding_ahead());

  if (std::thread::hardware_concurrency() > 1) {
    auto threaded = LavfFile::open(h264);
    ASSERT_NE(threaded, nullptr);
    for (int k = 0; k < 10; ++k) EXPECT_FALSE(hash_of(*threaded, k).empty());
    EXPECT_FALSE(threaded->decoding_ahead()) << "the decoder's frame threads decode ahead already";
  }
}

INSTANTIATE_TEST_SUITE_P(Files, LavfReadAhead, ::testing::ValuesIn(fixtures()),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// Random access seeks to the keyframe at or before the picture and decodes from there,
// not from the start of the file.
TEST(LavfRandomAccess, DecodesFromTheKeyframeBefore) {
  ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg", "ffprobe"}));
  const std::pair<const char*, std::vector<std::string>> files[] = {
      {"seek_h264.mp4", with(lavfi_source("320x240", "25", "4", false),
                             {"-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-g", "10", "-pix_fmt", "yuv420p"})},
      {"seek_h264.mkv", with(lavfi_source("320x240", "25", "4", false),
                             {"-c:v", "libx264", "-preset", "veryfast", "-bf", "3", "-g", "10", "-pix_fmt", "yuv420p"})},
      {"seek_mpeg2.ts", with(lavfi_source("320x240", "25", "4", false),
                             {"-c:v", "mpeg2video", "-bf", "2", "-g", "10", "-q:v", "4", "-f", "mpegts"})},
      {"seek_vp9.webm", with(lavfi_source("320x240", "25", "4", false),
                             {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "300k",
                              "-g", "10"})},
  };
  for (const auto& [name, args] : files) {
    SCOPED_TRACE(name);
    const std::string path = make_media(name, args);
    ASSERT_FALSE(path.empty());
    const auto hashes = reference_frame_hashes(path);
    ASSERT_EQ(hashes.size(), 100u);
    auto file = LavfFile::open(path);
    ASSERT_NE(file, nullptr);
    // A group of 10 and a decoder that holds back a few pictures: well under 30 per
    // read, where decoding from the start would take 50 to 100.
    for (const int k : {95, 57, 83, 18, 99, 44}) {
      const std::size_t before = file->pictures_decoded();
      EXPECT_EQ(hash_of(*file, k), hashes[static_cast<std::size_t>(k)]) << k;
      EXPECT_LE(file->pictures_decoded() - before, 30u) << "frame " << k;
    }
  }
}

}  // namespace
}  // namespace zenfir::test
