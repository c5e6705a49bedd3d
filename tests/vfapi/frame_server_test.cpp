// zenfir.vfp as a VFAPI client sees it: the served frames and audio equal what the program
// writes for the same project, and hostile calls fail with nothing written.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/run_tool.h"
#include "support/temp_dir.h"
#include "tests/vfapi/served_project.h"

namespace zenfir::test {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
// Rows are packed without padding: 64 × 3 = 192 bytes a row, 9216 a frame. The expected frames lie
// one after another at this distance.
constexpr std::size_t kFrameBytes = kWidth * kHeight * 3;

// Binary mode keeps the bytes as they are. A file that can't be opened gives an empty string, so a
// comparison with real data then fails.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// An open project through the library's functions, closed at the end.
class Served {
 public:
  // A failed open isn't reported here; it stays in result_, and the tests ask open() before going
  // on.
  explicit Served(const std::string& path) : f_(vfp_library().functions) {
    result_ = f_.OpenFile ? f_.OpenFile(path.c_str(), &handle_) : VFAPI_ERROR;
  }
  // close() clears handle_, so a project closed by the test isn't closed a second time here.
  ~Served() {
    if (handle_) f_.CloseFile(handle_);
  }
  bool open() const { return result_ == VFAPI_OK && handle_; }
  VFAPI_FILE_HANDLE handle() const { return handle_; }
  const VF_PluginFunc& f() const { return f_; }
  // Closes now; the handle stays known for the test to misuse.
  int32_t close() {
    const int32_t r = f_.CloseFile(handle_);
    closed_ = handle_;
    handle_ = nullptr;
    return r;
  }
  VFAPI_FILE_HANDLE closed() const { return closed_; }

  // The frame number is passed as two 32-bit halves. The size parameter lets a test claim a wrong
  // record size while the rest of the request stays valid.
  int32_t read_frame(int64_t n, uint8_t* data, int32_t pitch, uint32_t size = sizeof(VFAPI_VIDEO_READ)) const {
    VFAPI_VIDEO_READ request{};
    request.size = size;
    request.frame_low = VFAPI_LOW32(n);
    request.frame_high = VFAPI_HIGH32(n);
    request.data = data;
    request.pitch = pitch;
    return f_.ReadData(handle_, VFAPI_STREAM_VIDEO, &request);
  }
  // count is in sample frames while buffer_size is in bytes. The delivered value is copied out
  // after a failure too, so a test can see whether the reader touched it.
  int32_t read_audio(int64_t start, int32_t count, std::vector<uint8_t>& buffer, int32_t* delivered = nullptr) const {
    VFAPI_AUDIO_READ request{};
    request.size = sizeof request;
    request.start_low = VFAPI_LOW32(start);
    request.start_high = VFAPI_HIGH32(start);
    request.count = count;
    request.buffer_size = static_cast<int32_t>(buffer.size());
    request.buffer = buffer.data();
    // A value no successful read gives, so finding it afterwards shows that the field wasn't
    // written.
    request.delivered = -7;
    const int32_t r = f_.ReadData(handle_, VFAPI_STREAM_AUDIO, &request);
    if (delivered) *delivered = request.delivered;
    return r;
  }

 private:
  const VF_PluginFunc& f_;
  VFAPI_FILE_HANDLE handle_ = nullptr;
  VFAPI_FILE_HANDLE closed_ = nullptr;
  int32_t result_ = VFAPI_ERROR;
};

class FrameServer : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests use both pointers without
  // checking them. The addresses are kept, so made_project must return projects that outlive the
  // test. The first covers frames 3 to 16 with audio, the second frames 0 to 19 without.
  void SetUp() override {
    ASSERT_TRUE(vfp_library().get_info && vfp_library().functions.OpenFile) << "zenfir.vfp does not load: " ZENFIR_VFP;
    std::string error;
    with_audio_ = &made_project("with_audio", true, 3, 16, error);
    ASSERT_FALSE(with_audio_->project.empty()) << error;
    without_audio_ = &made_project("without_audio", false, 0, 19, error);
    ASSERT_FALSE(without_audio_->project.empty()) << error;
  }
  const MadeProject* with_audio_ = nullptr;
  const MadeProject* without_audio_ = nullptr;
};

TEST_F(FrameServer, PluginInfoChecksItsRecordSize) {
  // 527 and 529 lie one byte either side of the accepted 528: the size must match exactly, and a
  // larger record is refused as well.
  for (uint32_t size : {0u, 4u, 527u, 529u, 1024u}) {
    VFAPI_PLUGIN_INFO info;
    // The pattern makes any write visible: api_version must still read 0xABABABAB after the
    // refusal.
    std::memset(&info, 0xAB, sizeof info);
    info.size = size;
    EXPECT_EQ(vfp_library().get_info(&info), VFAPI_ERROR) << size;
    EXPECT_EQ(info.api_version, 0xABABABABu) << "data written for size " << size;
  }
  VFAPI_PLUGIN_INFO info{};
  info.size = sizeof info;
  ASSERT_EQ(vfp_library().get_info(&info), VFAPI_OK);
  EXPECT_EQ(info.api_version, 1u);
  EXPECT_EQ(info.plugin_version, 1u);
  // The stream types add up: 1 for video and 2 for audio, so 3 means both.
  EXPECT_EQ(info.stream_types, 3u);
  EXPECT_STREQ(info.description, "Zenfir ProjectFile Reader 0.99k2");
  EXPECT_STREQ(info.file_type, "Zenfir ProjectFile (*.zfp)|*.zfp");
}

TEST_F(FrameServer, ASecondOpenFailsAndAnOpenAfterCloseWorks) {
  Served first(with_audio_->project);
  ASSERT_TRUE(first.open());
  {
    // Starts as a non-null value to show that a failed open sets the handle to null rather than
    // leaving it alone.
    VFAPI_FILE_HANDLE handle = reinterpret_cast<VFAPI_FILE_HANDLE>(1234);
    EXPECT_EQ(first.f().OpenFile(without_audio_->project.c_str(), &handle), VFAPI_ERROR);
    EXPECT_EQ(handle, nullptr);
  }
  ASSERT_EQ(first.close(), VFAPI_OK);
  Served second(without_audio_->project);
  ASSERT_TRUE(second.open());
  // A fresh handle must differ from the closed one, otherwise a client still holding the old
  // handle would reach the new project.
  EXPECT_NE(second.handle(), first.closed());
  VFAPI_FILE_INFO info{sizeof info, 0};
  EXPECT_EQ(second.f().GetFileInfo(second.handle(), &info), VFAPI_OK);
  EXPECT_EQ(info.stream_types, 1u);
}

TEST_F(FrameServer, AStaleOrForeignHandleFails) {
  Served served(with_audio_->project);
  ASSERT_TRUE(served.open());
  const VFAPI_FILE_HANDLE live = served.handle();
  ASSERT_EQ(served.close(), VFAPI_OK);
  const auto& f = served.f();
  std::vector<uint8_t> frame(kFrameBytes, 0x5A);
  VFAPI_FILE_INFO info{sizeof info, 99};
  VFAPI_VIDEO_INFO video{};
  video.size = sizeof video;
  VFAPI_VIDEO_READ request{sizeof(VFAPI_VIDEO_READ), 0, 0, frame.data(), kWidth * 3};
  // Three kinds of bad handle: one already closed, null, and a pointer the library never gave out.
  // The last points to readable memory, so the refusal can't depend on a crash.
  for (VFAPI_FILE_HANDLE handle : {live, static_cast<VFAPI_FILE_HANDLE>(nullptr),
                                   reinterpret_cast<VFAPI_FILE_HANDLE>(&frame)}) {
    EXPECT_EQ(f.GetFileInfo(handle, &info), VFAPI_ERROR);
    EXPECT_EQ(f.GetStreamInfo(handle, VFAPI_STREAM_VIDEO, &video), VFAPI_ERROR);
    EXPECT_EQ(f.ReadData(handle, VFAPI_STREAM_VIDEO, &request), VFAPI_ERROR);
    EXPECT_EQ(f.CloseFile(handle), VFAPI_ERROR);
  }
  // 99 and the 0x5A fill were set before the calls; both must survive all the failures.
  EXPECT_EQ(info.stream_types, 99u);
  EXPECT_EQ(frame, std::vector<uint8_t>(kFrameBytes, 0x5A));
  // The old handle does not reach a project opened later either.
  Served again(with_audio_->project);
  ASSERT_TRUE(again.open());
  EXPECT_EQ(f.GetFileInfo(live, &info), VFAPI_ERROR);
  EXPECT_EQ(f.GetFileInfo(again.handle(), &info), VFAPI_OK);
}

TEST_F(FrameServer, WrongRecordSizesAndOtherStreamsFail) {
  Served served(with_audio_->project);
  ASSERT_TRUE(served.open());
  const auto& f = served.f();
  VFAPI_FILE_INFO file{7, 99};
  EXPECT_EQ(f.GetFileInfo(served.handle(), &file), VFAPI_ERROR);
  EXPECT_EQ(file.stream_types, 99u);
  // 28 is the wrong size for either stream, and the frame count must stay 0 after the refusal.
  for (uint32_t stream : {1u, 2u}) {
    VFAPI_VIDEO_INFO info{};
    info.size = 28;
    EXPECT_EQ(f.GetStreamInfo(served.handle(), stream, &info), VFAPI_ERROR);
    EXPECT_EQ(info.frame_count_low, 0u);
  }
  VFAPI_VIDEO_INFO info{};
  info.size = sizeof info;
  // 3 is a valid sum of stream types in the file information but no stream by itself; streams are
  // asked for one at a time.
  for (uint32_t stream : {0u, 3u, 0xFFFFFFFFu}) EXPECT_EQ(f.GetStreamInfo(served.handle(), stream, &info), VFAPI_ERROR);
  std::vector<uint8_t> frame(kFrameBytes, 0x5A);
  // The frame number, buffer and pitch are valid here, so only the record size can cause the
  // failure.
  EXPECT_EQ(served.read_frame(0, frame.data(), kWidth * 3, 16), VFAPI_ERROR);
  EXPECT_EQ(served.read_frame(0, frame.data(), kWidth * 3, 24), VFAPI_ERROR);
  EXPECT_EQ(frame, std::vector<uint8_t>(kFrameBytes, 0x5A));
  VFAPI_AUDIO_READ audio{};
  audio.size = 20;
  EXPECT_EQ(f.ReadData(served.handle(), VFAPI_STREAM_AUDIO, &audio), VFAPI_ERROR);
  EXPECT_EQ(f.ReadData(served.handle(), 3, &audio), VFAPI_ERROR);
}

TEST_F(FrameServer, DescribesTheProjectAsTheOutputHasIt) {
  Served served(with_audio_->project);
  ASSERT_TRUE(served.open());
  VFAPI_FILE_INFO file{sizeof file, 0};
  ASSERT_EQ(served.f().GetFileInfo(served.handle(), &file), VFAPI_OK);
  EXPECT_EQ(file.stream_types, 3u);
  VFAPI_VIDEO_INFO video{};
  video.size = sizeof video;
  ASSERT_EQ(served.f().GetStreamInfo(served.handle(), VFAPI_STREAM_VIDEO, &video), VFAPI_OK);
  EXPECT_EQ(video.frame_count_low, 14u);  // frames 3..16
  EXPECT_EQ(video.frame_count_high, 0u);
  EXPECT_EQ(static_cast<int>(video.frame_count_low), with_audio_->frame_count);
  // Only the quotient counts: 10/1 and 10000/1000 describe the same rate.
  EXPECT_EQ(video.rate * 1.0 / video.scale, 10.0);
  EXPECT_EQ(video.width, 64u);
  EXPECT_EQ(video.height, 48u);
  EXPECT_EQ(video.bit_count, 24u);
  VFAPI_AUDIO_INFO audio{};
  audio.size = sizeof audio;
  ASSERT_EQ(served.f().GetStreamInfo(served.handle(), VFAPI_STREAM_AUDIO, &audio), VFAPI_OK);
  EXPECT_EQ(audio.rate, 44100u);
  EXPECT_EQ(audio.scale, 1u);
  EXPECT_EQ(audio.channels, 2u);
  EXPECT_EQ(audio.bits_per_sample, 16u);
  EXPECT_EQ(audio.block_align, 4u);
  // The count is in sample frames of 4 bytes, two channels of 16 bits, so it is multiplied by 4 to
  // compare with the size in bytes.
  EXPECT_EQ(VFAPI_JOIN64(audio.sample_count_low, audio.sample_count_high) * 4,
            static_cast<int64_t>(with_audio_->audio.size()));
}

TEST_F(FrameServer, AProjectWithoutAudioHasOneStreamAndRefusesAudio) {
  Served served(without_audio_->project);
  ASSERT_TRUE(served.open());
  VFAPI_FILE_INFO file{sizeof file, 0};
  ASSERT_EQ(served.f().GetFileInfo(served.handle(), &file), VFAPI_OK);
  EXPECT_EQ(file.stream_types, 1u);
  VFAPI_AUDIO_INFO audio{};
  audio.size = sizeof audio;
  EXPECT_EQ(served.f().GetStreamInfo(served.handle(), VFAPI_STREAM_AUDIO, &audio), VFAPI_ERROR);
  std::vector<uint8_t> buffer(4096, 0x5A);
  // Set to 0 so that the -7 expected below can only come from the request record, left as
  // read_audio filled it.
  int32_t delivered = 0;
  EXPECT_EQ(served.read_audio(0, 100, buffer, &delivered), VFAPI_ERROR);
  EXPECT_EQ(delivered, -7);
  EXPECT_EQ(buffer, std::vector<uint8_t>(4096, 0x5A));
}

TEST_F(FrameServer, ASmallAudioBufferFailsWithoutCopying) {
  Served served(with_audio_->project);
  ASSERT_TRUE(served.open());
  std::vector<uint8_t> buffer(399, 0x5A);  // 100 sample frames need 400 bytes
  int32_t delivered = 0;
  EXPECT_EQ(served.read_audio(0, 100, buffer, &delivered), VFAPI_ERROR);
  EXPECT_EQ(delivered, -7);
  EXPECT_EQ(buffer, std::vector<uint8_t>(399, 0x5A));
  // One byte more than before and the same request succeeds, so the limit is exactly count × 4.
  buffer.assign(400, 0x5A);
  ASSERT_EQ(served.read_audio(0, 100, buffer, &delivered), VFAPI_OK);
  EXPECT_EQ(delivered, 100);
  EXPECT_EQ(0, std::memcmp(buffer.data(), with_audio_->audio.data(), 400));
  // Out of range and negative requests fail; one at the very end delivers nothing.
  EXPECT_EQ(served.read_audio(-1, 10, buffer), VFAPI_ERROR);
  EXPECT_EQ(served.read_audio(0, -1, buffer), VFAPI_ERROR);
  // The low half of 1 << 40 is 0. A reader that dropped the high half would take this for the
  // start of the audio and succeed.
  EXPECT_EQ(served.read_audio(int64_t{1} << 40, 10, buffer), VFAPI_ERROR);
  const int64_t total = static_cast<int64_t>(with_audio_->audio.size() / 4);
  // Only 10 sample frames remain, so the request for 100 succeeds with a shorter delivery, and 10
  // × 4 = 40 bytes are compared.
  ASSERT_EQ(served.read_audio(total - 10, 100, buffer, &delivered), VFAPI_OK);
  EXPECT_EQ(delivered, 10);
  EXPECT_EQ(0, std::memcmp(buffer.data(), with_audio_->audio.data() + (total - 10) * 4, 40));
}

TEST_F(FrameServer, FramesOutsideTheRangeFailWithNothingWritten) {
  Served served(with_audio_->project);
  ASSERT_TRUE(served.open());
  std::vector<uint8_t> frame(kFrameBytes, 0x5A);
  // The project has frames 0 to 13, so 14 is the first beyond the end. 1 << 32 and the number
  // after it have low halves 0 and 1, which would pass as real frames if the high half were
  // ignored.
  for (int64_t n : {int64_t{-1}, int64_t{14}, int64_t{1} << 32, (int64_t{1} << 32) + 1, INT64_MIN})
    EXPECT_EQ(served.read_frame(n, frame.data(), kWidth * 3), VFAPI_ERROR) << n;
  // Rows closer together than a row of pixels, and no buffer at all.
  EXPECT_EQ(served.read_frame(0, frame.data(), kWidth * 3 - 1), VFAPI_ERROR);
  EXPECT_EQ(served.read_frame(0, frame.data(), 0), VFAPI_ERROR);
  EXPECT_EQ(served.read_frame(0, nullptr, kWidth * 3), VFAPI_ERROR);
  EXPECT_EQ(frame, std::vector<uint8_t>(kFrameBytes, 0x5A));
}

TEST_F(FrameServer, PositiveAndNegativePitchPlaceTheRows) {
  Served served(with_audio_->project);
  ASSERT_TRUE(served.open());
  const std::string& expected = with_audio_->frames;
  const std::size_t row = kWidth * 3;
  // A padded top-down buffer: each row lands one pitch further, the padding untouched.
  const int32_t pitch = static_cast<int32_t>(row + 8);
  std::vector<uint8_t> padded(static_cast<std::size_t>(pitch) * kHeight, 0x5A);
  ASSERT_EQ(served.read_frame(5, padded.data(), pitch), VFAPI_OK);
  // The data pointer names the place of the picture's top row. With a negative pitch that is the
  // last row in memory, 47 × 192 = 9024 bytes in, and each further row lands 192 bytes lower,
  // ending at the start of the buffer.
  std::vector<uint8_t> bottom_up(row * kHeight, 0);
  ASSERT_EQ(served.read_frame(5, bottom_up.data() + (kHeight - 1) * row, -static_cast<int32_t>(row)), VFAPI_OK);
  for (int y = 0; y < kHeight; ++y) {
    // The expected frames are stored top-down, so row y of frame 5 is compared with row y of the
    // padded buffer and row 47 - y of the other.
    const char* top_down = expected.data() + 5 * kFrameBytes + y * row;
    EXPECT_EQ(0, std::memcmp(padded.data() + y * pitch, top_down, row)) << "row " << y;
    EXPECT_EQ(padded[y * pitch + row], 0x5A);
    EXPECT_EQ(0, std::memcmp(bottom_up.data() + (kHeight - 1 - y) * row, top_down, row)) << "row " << y;
  }
}

TEST_F(FrameServer, TwoClientThreadsReadAtOnce) {
  Served served(with_audio_->project);
  ASSERT_TRUE(served.open());
  const std::string& expected = with_audio_->frames;
  const int frames = with_audio_->frame_count;
  // One counter per thread: each writes only its own element, and the sum is read after both have
  // joined.
  std::vector<int> mismatches(2, 0);
  // One thread goes forwards and the other backwards through the frames, so the reader is asked
  // for distant frames in turn. Each thread has its own buffers, and a mismatch is counted rather
  // than asserted inside the thread.
  auto reader = [&](int index) {
    std::vector<uint8_t> frame(kFrameBytes);
    std::vector<uint8_t> audio(4 * 1000);
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < frames; ++i) {
        const int n = index == 0 ? i : frames - 1 - i;
        if (served.read_frame(n, frame.data(), kWidth * 3) != VFAPI_OK ||
            std::memcmp(frame.data(), expected.data() + n * kFrameBytes, kFrameBytes) != 0)
          ++mismatches[index];
        // Spreads the starts over the audio. The modulus leaves at least 1000 sample frames after
        // every start, so no read is cut short and the whole 4000-byte buffer can be compared.
        const int64_t start = (n * 4409) % static_cast<int64_t>(with_audio_->audio.size() / 4 - 1000);
        if (served.read_audio(start, 1000, audio) != VFAPI_OK ||
            std::memcmp(audio.data(), with_audio_->audio.data() + start * 4, audio.size()) != 0)
          ++mismatches[index];
      }
    }
  };
  std::thread a(reader, 0), b(reader, 1);
  a.join();
  b.join();
  EXPECT_EQ(mismatches, (std::vector<int>{0, 0}));
}

// The example client, a separate process as any third-party client is, gets exactly what the
// program wrote, in order and scrambled, top-down and bottom-up.
TEST_F(FrameServer, TheExampleClientGetsWhatTheProgramWrites) {
  TempDir out;
  for (const MadeProject* made : {with_audio_, without_audio_}) {
    // The flags change how the client asks for the frames, not what it writes: both runs must
    // produce the same file.
    for (const std::vector<std::string>& flags :
         {std::vector<std::string>{}, std::vector<std::string>{"-b", "-r"}}) {
      std::vector<std::string> argv{ZENFIR_VFAPI_CLIENT};
      argv.insert(argv.end(), flags.begin(), flags.end());
      for (const std::string& a : {std::string(ZENFIR_VFP), made->project, out.file("video.rgb"), out.file("audio.pcm")})
        argv.push_back(a);
      // The output folder is shared by all runs, so audio left by an earlier one could otherwise
      // pass for the result of this one.
      std::filesystem::remove(out.file("audio.pcm"));
      const ToolResult run = run_tool(argv);
      ASSERT_EQ(run.exit_code, 0) << run.err;
      // The client names the reader; nothing of the served engine's follows (the codec
      // libraries announce every encoder the start-up probes).
      EXPECT_EQ(run.err, "vfapi_client: Zenfir ProjectFile Reader 0.99k2\n");
      EXPECT_NE(run.out.find("video frames " + std::to_string(made->frame_count) + " rate "), std::string::npos)
          << run.out;
      // Compared inside EXPECT_TRUE so that a failure prints the project's path and not the whole
      // video.
      EXPECT_TRUE(read_file(out.file("video.rgb")) == made->frames) << made->project;
      if (made->audio.empty()) {
        EXPECT_EQ(run.out.find("audio"), std::string::npos) << run.out;
      } else {
        EXPECT_TRUE(read_file(out.file("audio.pcm")) == made->audio) << made->project;
      }
    }
  }
}

// A project whose frame-rate change keeps 4 of 5 (8 fps from 10) and 1 of 2 frames is served
// with the frames, the count and the rate the save pipeline writes for it, in order and out
// of order.
TEST_F(FrameServer, ADecimatedProjectServesTheFramesTheProgramWrites) {
  // Frames 0 to 19 are 20, of which 4 in 5 leaves 16 at 10 × 4/5 = 8 fps. Frames 3 to 16 are 14,
  // of which 1 in 2 leaves 7 at 5 fps.
  const struct {
    const char* name;
    int mode;
    int first, last;
    int frames;
    const char* rate;
  } cases[] = {{"four_of_five", 1, 0, 19, 16, "8/1"}, {"one_of_two", 3, 3, 16, 7, "5/1"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    const MadeProject& made = made_project(c.name, true, c.first, c.last, error, c.mode);
    ASSERT_FALSE(made.project.empty()) << error;
    ASSERT_EQ(made.frame_count, c.frames) << "the program writes the kept frames";
    EXPECT_EQ(made.rate, c.rate);
    Served served(made.project);
    ASSERT_TRUE(served.open());
    VFAPI_VIDEO_INFO info{};
    info.size = sizeof info;
    ASSERT_EQ(served.f().GetStreamInfo(served.handle(), VFAPI_STREAM_VIDEO, &info), VFAPI_OK);
    EXPECT_EQ(static_cast<int>(info.frame_count_low), made.frame_count);
    // The division is by whole numbers, so the remainder is checked too; otherwise 8.5 would pass
    // as 8. The lower bound of 1 keeps a scale of 0 from dividing by zero.
    EXPECT_EQ(std::to_string(info.rate / std::max<uint32_t>(info.scale, 1)) + "/1", made.rate);
    EXPECT_EQ(info.rate % std::max<uint32_t>(info.scale, 1), 0u);
    std::vector<uint8_t> frame(kFrameBytes);
    // The backward pass shows that the choice of source frame depends on the number asked for and
    // not on the frame read before.
    for (const bool backwards : {false, true}) {
      for (int i = 0; i < made.frame_count; ++i) {
        const int n = backwards ? made.frame_count - 1 - i : i;
        ASSERT_EQ(served.read_frame(n, frame.data(), kWidth * 3), VFAPI_OK) << n;
        EXPECT_EQ(std::memcmp(frame.data(), made.frames.data() + static_cast<std::size_t>(n) * kFrameBytes, kFrameBytes), 0)
            << "output frame " << n << (backwards ? " (backwards)" : "");
      }
    }
    // The range ends at the kept frames: output frame 16 of the first case fails although the
    // project's source range has 20.
    EXPECT_NE(served.read_frame(made.frame_count, frame.data(), kWidth * 3), VFAPI_OK);
  }
}

TEST_F(FrameServer, AFileThatIsNoProjectFailsAndLeavesNothingOpen) {
  TempDir dir;
  const std::string bogus = dir.file("bogus.zfp");
  // The temporary stream is closed at the end of this statement, so the text is in the file before
  // it is opened as a project.
  std::ofstream(bogus) << "not a project";
  for (const std::string& path : {bogus, dir.file("missing.zfp")}) {
    // A non-null start value shows that the failing call itself sets the handle to null.
    VFAPI_FILE_HANDLE handle = reinterpret_cast<VFAPI_FILE_HANDLE>(1);
    EXPECT_EQ(vfp_library().functions.OpenFile(path.c_str(), &handle), VFAPI_ERROR);
    EXPECT_EQ(handle, nullptr);
  }
  EXPECT_EQ(vfp_library().functions.OpenFile(nullptr, nullptr), VFAPI_ERROR);
  // Only one project can be open at a time, so this open succeeds only if none of the failed ones
  // still holds the place.
  Served served(with_audio_->project);
  EXPECT_TRUE(served.open());
}

}  // namespace
}  // namespace zenfir::test
