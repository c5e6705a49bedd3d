// AVI join and mix: the outputs are read back by ffprobe/ffmpeg frame for frame and
// sample for sample; mismatches are asked about, inputs are never overwritten, and a full
// disk stops the copy with message 1001 and a file that still reads.

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "input/avi_reader.h"
#include "input/reader_table.h"
#include "output/avi_copy.h"
#include "resources/resource_ids.h"
#include "support/required_tools.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace zenfir {
namespace {

// Generates small clips with ffmpeg, joins or mixes them, and checks the result with ffprobe and
// ffmpeg rather than with the project's own reader. The context's callbacks lead back into the
// fixture: told and asked messages are recorded by id in one list, questions get answer_, and
// abort checks are counted against abort_after_. A test therefore steers a copy by setting these
// members before the call and reads messages_ afterwards. Messages and the check count run on
// across calls within a test, so tests that make several calls clear messages_ between them.
class AviCopy : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::tools_present({"ffmpeg", "ffprobe"}));
    ReaderTableConfig config;
    config.builtins = {&avi_file_reader()};
    config.use_cache = false;
    table_.startup(std::move(config));
    context_.table = &table_;
    context_.interleave = 30;
    context_.messages.on_tell = [this](const UserMessage& m) { messages_.push_back(m.string_id); };
    context_.messages.on_ask = [this](const UserMessage& m) {
      messages_.push_back(m.string_id);
      return answer_;
    };
    // The count is raised before the comparison, so abort_after_ = 50 lets 50 checks pass and
    // stops at the 51st.
    context_.abort_check = [this] { return ++checks_ > abort_after_; };
  }
  void TearDown() override { table_.shutdown(); }

  // With audio_seconds at 0 the tone lasts as long as the video: 10 frames at 25 fps give 0.4 s.
  // The division is done in double, because 10 / 25 in integers would be 0.
  std::string make_avi(const std::string& name, int frames, const std::string& size = "64x48", int rate = 30,
                       bool audio = true, double audio_seconds = 0, int sample_rate = 48000) {
    const std::string path = dir_.file(name);
    std::vector<std::string> argv{"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
                                  "testsrc2=size=" + size + ":rate=" + std::to_string(rate)};
    // Both inputs have to come before the codec options, since ffmpeg applies options to the next
    // file named on its command line.
    if (audio)
      argv.insert(argv.end(), {"-f", "lavfi", "-i",
                               "sine=frequency=440:sample_rate=" + std::to_string(sample_rate) + ":duration=" +
                                   std::to_string(audio_seconds > 0 ? audio_seconds : static_cast<double>(frames) / rate)});
    argv.insert(argv.end(), {"-frames:v", std::to_string(frames), "-c:v", "mjpeg"});
    if (audio) argv.insert(argv.end(), {"-c:a", "pcm_s16le"});
    argv.push_back(path);
    const test::ToolResult r = test::run_tool(argv);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return path;
  }
  // Counts frames by decoding them instead of trusting the header. A file ffprobe rejects gives
  // -1, which no expected count can match.
  static int frames_of(const std::string& path) {
    const test::ToolResult r = test::run_tool({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                               "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path});
    return r.exit_code == 0 ? std::atoi(r.out.c_str()) : -1;
  }
  // The first audio stream as the bytes ffmpeg decodes.
  static std::string pcm_of(const std::string& path) {
    // Raw s16le has no header, so the results for several files can be concatenated and compared
    // with the sound of the joined file.
    const test::ToolResult r =
        test::run_tool({"ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "s16le", "-"});
    return r.exit_code == 0 ? r.out : std::string("error");
  }
  static std::string frame_hashes(const std::string& path) {
    // Stream copy hashes the stored chunks without decoding them, so a re-encoded frame would show
    // up as a different hash.
    const test::ToolResult r = test::run_tool({"ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-c", "copy",
                                               "-f", "framemd5", "-"});
    std::string hashes;
    for (std::size_t at = 0; at < r.out.size();) {
      const std::size_t end = r.out.find('\n', at);
      const std::string line = r.out.substr(at, end - at);
      // Header lines start with '#'. Of the other lines just the last field, the hash, is kept:
      // the timestamps before it change when a clip moves to a later position in a join.
      if (!line.empty() && line[0] != '#') hashes += line.substr(line.rfind(',') + 1) + "\n";
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return hashes;
  }

  test::TempDir dir_;
  ReaderTable table_;
  AviCopyContext context_;
  std::vector<int> messages_;
  // In the questions asked here 1 goes on with the copy and 2 cancels it.
  int answer_ = 1;
  int checks_ = 0;
  int abort_after_ = 1 << 30;
};

TEST_F(AviCopy, JoinOf100And50And30FramesGives180AndTheSummedAudio) {
  const std::string a = make_avi("a.avi", 100), b = make_avi("b.avi", 50), c = make_avi("c.avi", 30);
  const std::string out = dir_.file("joined.avi");
  ASSERT_EQ(avi_join_files({a, b, c}, out, {"title", "", "rights"}, context_), AviCopyResult::written);
  EXPECT_TRUE(messages_.empty());
  EXPECT_EQ(frames_of(out), 180);
  // Equal hashes in the same order show that the join copied the video chunks unchanged and
  // neither lost nor repeated a frame at the seams.
  EXPECT_EQ(frame_hashes(out), frame_hashes(a) + frame_hashes(b) + frame_hashes(c));
  EXPECT_TRUE(pcm_of(out) == pcm_of(a) + pcm_of(b) + pcm_of(c));
  const test::ToolResult tags =
      test::run_tool({"ffprobe", "-v", "error", "-show_entries", "format_tags", "-of", "default=nw=1", out});
  EXPECT_NE(tags.out.find("title"), std::string::npos) << tags.out;
}

// The first input has sound and the second has none. The join goes ahead without asking, drops the
// sound for the whole output and still keeps all 20 + 10 frames.
TEST_F(AviCopy, AFileWithoutAudioGivesAFileWithoutAudio) {
  const std::string a = make_avi("a.avi", 20), b = make_avi("b.avi", 10, "64x48", 30, false);
  const std::string out = dir_.file("joined.avi");
  ASSERT_EQ(avi_join_files({a, b}, out, {}, context_), AviCopyResult::written);
  EXPECT_EQ(frames_of(out), 30);
  const test::ToolResult r = test::run_tool({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                                             "stream=index", "-of", "csv=p=0", out});
  EXPECT_EQ(r.out, "");
}

// Each second file differs from a.avi in one property: width 80 instead of 64, 25 fps instead of
// 30, or 44100 Hz instead of 48000. The size difference has its own question, while frame rate and
// sample rate share one.
TEST_F(AviCopy, MismatchesAreAskedAbout) {
  const std::string a = make_avi("a.avi", 10), big = make_avi("big.avi", 10, "80x48"),
                    fast = make_avi("fast.avi", 10, "64x48", 25), low = make_avi("low.avi", 10, "64x48", 30, true, 0, 44100);
  struct Case {
    std::string second;
    int question;
  } cases[] = {{big, kStrJoinMismatch}, {fast, kStrJoinTimingDiffers}, {low, kStrJoinTimingDiffers}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    // The previous case left a finished x.avi behind, which would make the check that a cancelled
    // join creates no file meaningless.
    std::filesystem::remove(dir_.file("x.avi"));
    messages_.clear();
    answer_ = 2;
    EXPECT_EQ(avi_join_files({a, c.second}, dir_.file("x.avi"), {}, context_), AviCopyResult::cancelled);
    EXPECT_EQ(messages_, std::vector<int>{c.question});
    EXPECT_FALSE(std::filesystem::exists(dir_.file("x.avi")));
    messages_.clear();
    answer_ = 1;
    EXPECT_EQ(avi_join_files({a, c.second}, dir_.file("x.avi"), {}, context_), AviCopyResult::written);
    EXPECT_EQ(frames_of(dir_.file("x.avi")), 20);
  }
}

// The output is refused however the input is spelled: the same path, another letter case, a
// symlink or a "./" detour. A.AVI is refused even where the file system treats it as a separate
// name, so the comparison ignores case.
TEST_F(AviCopy, InputsAreNeverOverwritten) {
  const std::string a = make_avi("a.avi", 10), b = make_avi("b.avi", 10);
  std::filesystem::create_symlink(a, dir_.file("link.avi"));
  const std::string before = test::read_file(a);
  struct Case {
    std::string output;
    int message;
  } cases[] = {{a, kStrOverwriteInput},
               {dir_.file("A.AVI"), kStrOverwriteInput},
               {dir_.file("link.avi"), kStrOverwriteInput},
               {dir_.file("./a.avi"), kStrOverwriteInput}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    messages_.clear();
    EXPECT_EQ(avi_join_files({a, b}, c.output, {}, context_), AviCopyResult::failed);
    EXPECT_EQ(messages_, std::vector<int>{c.message});
    // Here a.avi is the audio input, so the second argument of a mix is protected as well.
    EXPECT_EQ(avi_mix_files(b, a, c.output, {}, context_), AviCopyResult::failed);
  }
  EXPECT_TRUE(test::read_file(a) == before);
  // The edit's own file is guarded although it is no input and does not exist, with a message of
  // its own.
  context_.edit_file = dir_.file("edit.avi");
  messages_.clear();
  EXPECT_EQ(avi_join_files({a, b}, dir_.file("edit.avi"), {}, context_), AviCopyResult::failed);
  EXPECT_EQ(messages_, std::vector<int>{kStrOverwriteSource});
}

TEST_F(AviCopy, MixKeepsAllOfALongerAudio) {
  const std::string video = make_avi("v.avi", 30, "64x48", 30, false);
  // The audio file's own video (ignored) lasts as long as its sound.
  const std::string sound = make_avi("s.avi", 51, "64x48", 30, true, 1.7);
  const std::string out = dir_.file("mixed.avi");
  ASSERT_EQ(avi_mix_files(video, sound, out, {}, context_), AviCopyResult::written);
  EXPECT_EQ(frames_of(out), 30);
  EXPECT_EQ(frame_hashes(out), frame_hashes(video));
  const std::string expected = pcm_of(sound);
  // 48000 * 3 / 2 * 2 is 144000 bytes, or 1.5 s of 16-bit mono; 1.7 s are about 163200. The bound
  // also rules out the short "error" string that pcm_of returns on failure.
  EXPECT_GT(expected.size(), 48000u * 3 / 2 * 2);  // well beyond the one second of video
  EXPECT_TRUE(pcm_of(out) == expected);
}

// The file is fine as the video source but has no sound to offer as the audio source, so the mix
// fails with a single message.
TEST_F(AviCopy, MixRefusesFilesWithoutTheirStream) {
  const std::string video = make_avi("v.avi", 10, "64x48", 30, false);
  EXPECT_EQ(avi_mix_files(video, video, dir_.file("o.avi"), {}, context_), AviCopyResult::failed);
  EXPECT_EQ(messages_, std::vector<int>{kStrNoReader});
}

TEST_F(AviCopy, AnAbortKeepsAPlayableShorterFile) {
  const std::string a = make_avi("a.avi", 40), b = make_avi("b.avi", 40);
  // The abort is checked once per frame, so the copy stops after the 40 frames of a.avi and 10 of
  // b.avi. The file must still be finished properly for ffprobe to count those 50.
  abort_after_ = 50;
  const std::string out = dir_.file("part.avi");
  EXPECT_EQ(avi_join_files({a, b}, out, {}, context_), AviCopyResult::aborted);
  EXPECT_EQ(avi_copy_return(AviCopyResult::aborted), 1);
  EXPECT_EQ(frames_of(out), 50);
}

TEST_F(AviCopy, AFullDiskStopsWithMessage1001AndAConsistentFile) {
  const std::string a = make_avi("a.avi", 100, "320x240"), b = make_avi("b.avi", 100, "320x240");
  const std::string out = dir_.file("full.avi");
  // Small units make the writer reach the file limit while the copy is still running: 1 MiB is 16
  // units of 64 KiB.
  context_.writer_options.unit_bytes = 64 * 1024;
  {
    ::signal(SIGXFSZ, SIG_IGN);
    // The file size limit stands in for a full disk. Exceeding it raises SIGXFSZ, which would end
    // the process by default; with the signal ignored the write fails with an error instead. The
    // inputs are made beforehand because child processes inherit the limit.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit limit = saved;
    // Lowering just the soft limit lets an unprivileged process raise it again afterwards.
    limit.rlim_cur = 1 << 20;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    EXPECT_EQ(avi_join_files({a, b}, out, {}, context_), AviCopyResult::failed);
    ::setrlimit(RLIMIT_FSIZE, &saved);
  }
  ASSERT_FALSE(messages_.empty());
  // The write failure must be reported first; further messages may follow it.
  EXPECT_EQ(messages_.front(), kStrWriteFailed);
  const int frames = frames_of(out);
  EXPECT_GT(frames, 0);
  // The inputs hold 200 frames together, so a smaller count above 0 means the copy was cut short
  // but what was written can be read.
  EXPECT_LT(frames, 200);
}

}  // namespace
}  // namespace zenfir
