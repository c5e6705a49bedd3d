/*
 * Runs save_output over a real 30-frame clip and judges the written files with ffmpeg and ffprobe
 * as well as by return value. The fixture opens the clip as an edit, each test changes the edit's
 * raw settings or the SaveServices, and save() starts the run. Pictures come from a pattern
 * renderer, so the tests look at frame counts, packet sizes, audio bytes and leftover session
 * flags. The message box mode and the abort request are program-wide, so both are reset around
 * every test.
 */
#include "output/save_output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <new>

#include "edit/audio_converter_image.h"
#include "edit/frame_flags.h"
#include "output/output_progress.h"
#include "resources/message_box.h"
#include "save_fixture.h"
#include "support/temp_dir.h"
#include "support/required_tools.h"

namespace zenfir::test {
namespace {

// dir_ is declared before edit_, so the edit is destroyed while the folder holding its clip still
// exists.
class SaveOutputTest : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so tests may use edit_ without checking
  // it. An abort request left by an earlier test would end the first save early, hence the clear.
  void SetUp() override {
    ASSERT_TRUE(zenfir::test::tools_present({"ffmpeg", "ffprobe"}));
    clip_ = dir_.file("clip.avi");
    ASSERT_TRUE(make_clip(clip_, 30));
    edit_ = open_edit(clip_);
    ASSERT_TRUE(edit_);
    set_message_box_unattended(true);
    clear_output_abort();
  }
  void TearDown() override {
    set_message_box_unattended(false);
    clear_output_abort();
  }
  // out_ is set before the run, so a test can also look for the file after a refused or failed
  // save.
  int save(const std::string& name, uint32_t mode = SAVE_SILENT, SaveServices services = test_services()) {
    out_ = dir_.file(name);
    edit_->set_output_path(out_);
    return save_output(*edit_, mode, services);
  }
  // The edit keeps the audio settings as raw bytes. They are decoded, one field is changed and the
  // whole image is written back, so the other settings survive.
  void set_interleave(int frames) {
    auto a = converter_image_from_bytes({reinterpret_cast<const std::byte*>(edit_->image().audio_compression),
                                         kAudioConverterImageSize});
    a.interleave_frames = frames;
    auto bytes = converter_image_to_bytes(a);
    std::memcpy(edit_->image().audio_compression, bytes.data(), kAudioConverterImageSize);
  }

  TempDir dir_;
  std::string clip_;
  std::string out_;
  std::unique_ptr<EditSession> edit_;
};

TEST_F(SaveOutputTest, WholeRangeAsRawRgbAviKeepsEveryFrameAndTheAudio) {
  // One frame per audio block, exactly the clip's length, and far more than the clip holds.
  for (int interleave : {1, 30, 1000}) {
    set_interleave(interleave);
    ASSERT_EQ(save("out" + std::to_string(interleave) + ".avi"), 1);
    EXPECT_EQ(count_frames(out_), 30) << interleave;
    EXPECT_EQ(decode_errors(out_), "") << interleave;
    EXPECT_EQ(audio_s16(out_), audio_s16(clip_)) << "PCM unchanged, interleave " << interleave;
  }
}

TEST_F(SaveOutputTest, WavOutputIsBitExact) {
  edit_->image().output_kind = 1;
  ASSERT_EQ(save("out.wav"), 1);
  const std::string source = audio_s16(clip_);
  ASSERT_FALSE(source.empty());
  EXPECT_EQ(audio_s16(out_), source);
  EXPECT_EQ(count_frames(out_), -1) << "no video stream";
}

TEST_F(SaveOutputTest, RangeWritesExactlyTheChosenFrames) {
  edit_->image().select_start = 5;
  // The end is inclusive: 5 to 14 is 14 − 5 + 1 = 10 frames.
  edit_->image().select_end = 14;
  ASSERT_EQ(save("range.avi"), 1);
  EXPECT_EQ(count_frames(out_), 10);
  const std::string all = audio_s16(clip_);
  // 48000 / 30 = 1600 samples per frame, at 4 bytes for 16-bit stereo, is 6400 bytes. The expected
  // audio therefore starts at byte 32000 and is 64000 bytes long.
  const std::size_t per_frame = 48000 / 30 * 4;
  EXPECT_EQ(audio_s16(out_), all.substr(5 * per_frame, 10 * per_frame));
}

TEST_F(SaveOutputTest, DecimationWritesFourOfFiveAtTheReducedRate) {
  SaveServices services = test_services();
  services.decimation = [](EditSession&) {
    DecimationSettings s;
    s.mode = 1;
    return s;
  };
  ASSERT_EQ(save("24.avi", SAVE_SILENT, services), 1);
  // Four of every five frames stay: 30 × 4 / 5 = 24, and the rate falls by the same factor, so the
  // duration still matches the untouched audio.
  EXPECT_EQ(count_frames(out_), 24);
  EXPECT_EQ(frame_rate(out_), "24/1");
  EXPECT_EQ(audio_s16(out_), audio_s16(clip_)) << "the audio is not decimated";
}

TEST_F(SaveOutputTest, FrameCopyBecomesAnEmptyChunkExceptAtTheStart) {
  // Frame 0 has no earlier frame to repeat, so its copy flag still yields a full packet. Only
  // frame 3 turns into an empty chunk, which leaves 29 packets.
  edit_->columns().flags[0] |= FRAME_COPY;
  edit_->columns().flags[3] |= FRAME_COPY;
  ASSERT_EQ(save("copy.avi"), 1);
  // The demuxer shows no packet for the empty chunk; the stream still counts 30 frames.
  EXPECT_EQ(packet_sizes(out_).size(), 29u);
  EXPECT_EQ(stream_frames(out_), 30);
  EXPECT_EQ(decode_errors(out_), "");
}

TEST_F(SaveOutputTest, StreamCopyKeepsTheStoredFrames) {
  auto& flags = *reinterpret_cast<uint32_t*>(edit_->image().video_compression);
  flags |= 0x8;  // video "再圧縮無し"
  ASSERT_EQ(save("stream.avi"), 1);
  EXPECT_EQ(count_frames(out_), 30);
  // Re-encoded frames would hardly keep every size, so equal lists show that the stored packets
  // were passed on.
  EXPECT_EQ(packet_sizes(out_), packet_sizes(clip_));
  EXPECT_EQ(decode_errors(out_), "");
}

TEST_F(SaveOutputTest, StreamCopyFromTheMiddleOfAGroupAsksAndCancelIsRespected) {
  const std::string gop = dir_.file("gop.avi");
  // The group length of 10 and the absence of B-frames leave frame 5 as a delta frame that depends
  // on frame 0.
  ASSERT_TRUE(make_clip(gop, 30, "mpeg4", 64, 48, "-g 10 -bf 0"));
  edit_ = open_edit(gop);
  ASSERT_TRUE(edit_);
  EXPECT_EQ(frame_copy_check(*edit_, 0, 0), kCopyOk);
  EXPECT_EQ(frame_copy_check(*edit_, 5, 0), kCopyOk) << "follows from key frame 0";
  EXPECT_EQ(frame_copy_check(*edit_, 5, 3), kCopyNotFromKey) << "the walk stops at the range start";
  edit_->image().select_start = 5;
  auto& flags = *reinterpret_cast<uint32_t*>(edit_->image().video_compression);
  flags |= 0x8;
  std::string asked;
  // The hook has to answer the question itself, so unattended mode is off for this save. It writes
  // to a local string and must be removed before the test returns.
  set_message_box_unattended(false);
  set_message_box_hook([&](std::string_view text, std::string_view, MessageStyle) {
    asked = std::string(text);
    return kIdCancel;
  });
  SaveServices services = test_services();
  // The mode is 0, not silent, so the dialog step is answered here with "go on" and the run
  // reaches the key frame question.
  services.dialog = [](EditSession&, SaveDialogState&) { return true; };
  EXPECT_EQ(save("gop_out.avi", 0, services), 0);
  set_message_box_hook({});
  // The message counts frames from 1, so index 5 appears as 6.
  EXPECT_NE(asked.find("フレーム6"), std::string::npos) << asked;
  EXPECT_NE(asked.find("キーフレームから続いていない"), std::string::npos) << asked;
  EXPECT_FALSE(std::filesystem::exists(out_));
}

TEST_F(SaveOutputTest, NeverReplacesASourceFile) {
  const std::string before = read_file(clip_);
  // The same file under another name (a hard link) is recognised too.
  const std::string link = dir_.file("link.avi");
  // A comparison of path strings would miss this one, since both names lead to the same data.
  std::filesystem::create_hard_link(clip_, link);
  edit_->set_output_path(link);
  EXPECT_EQ(save_output(*edit_, SAVE_SILENT, test_services()), 0);
  edit_->set_output_path(clip_);
  EXPECT_EQ(save_output(*edit_, SAVE_SILENT, test_services()), 0);
  EXPECT_EQ(read_file(clip_), before);
  // The audio sibling of an AVI output counts too.
  const std::string named_wav = dir_.file("movie.wav");
  // An AVI under a .wav name serves as source. Saving movie.avi with separate audio would write
  // movie.wav, which is this very file.
  std::filesystem::copy_file(clip_, named_wav);
  edit_ = open_edit(named_wav);
  ASSERT_TRUE(edit_);
  edit_->image().session_flags |= 0x200;  // audio as WAV
  EXPECT_EQ(save("movie.avi"), 0);
  EXPECT_FALSE(std::filesystem::exists(out_));
  EXPECT_EQ(read_file(named_wav), before);
}

TEST_F(SaveOutputTest, AbortLeavesAShorterPlayableFile) {
  ASSERT_EQ(save("aborted.avi", SAVE_SILENT, test_services(10)), 0);
  const int frames = count_frames(out_);
  // The lower bound of 9 leaves room for one frame around the abort at frame 10.
  EXPECT_GE(frames, 9);
  EXPECT_LT(frames, 30);
  EXPECT_EQ(decode_errors(out_), "");
}

// Memory that runs out in the middle of a run (a frame a damaged file made huge) ends the
// output like a failed write: a result of 0, and the frames written so far stay readable.
TEST_F(SaveOutputTest, AnAllocationFailureEndsTheRunWithAReadableFile) {
  SaveServices services = test_services();
  // The original renderer is copied out and captured by value before the member is replaced; the
  // new one calls it for every frame but 10.
  const auto render = services.render;
  services.render = [render](EditSession& edit, int frame) -> std::optional<ConstYc48Image> {
    if (frame == 10) throw std::bad_alloc();
    return render(edit, frame);
  };
  ASSERT_EQ(save("short_of_memory.avi", SAVE_SILENT, services), 0);
  const int frames = count_frames(out_);
  EXPECT_GE(frames, 9);
  EXPECT_LT(frames, 30);
  EXPECT_EQ(decode_errors(out_), "");
  EXPECT_FALSE(edit_->image().session_flags & kSessionBusy) << "the output is no longer running";
}

TEST_F(SaveOutputTest, AudioAsWavAndLogSiblings) {
  // 0x200 asks for the audio as a WAV file and 0x80 for the text log; both take the output's base
  // name.
  edit_->image().session_flags |= 0x200 | 0x80;
  ASSERT_EQ(save("both.avi"), 1);
  const std::string wav = dir_.file("both.wav");
  ASSERT_TRUE(std::filesystem::exists(wav));
  EXPECT_EQ(audio_s16(wav), audio_s16(clip_));
  EXPECT_TRUE(std::filesystem::exists(dir_.file("both.txt")));
  EXPECT_EQ(std::string(edit_->output_path()), out_) << "the output name is kept";
  EXPECT_EQ(edit_->image().session_flags & 0x200, 0x200u) << "the option is restored";
}

TEST(AudioStep, LimitedToTenSeconds) {
  EXPECT_EQ(audio_step_frames(1, 1, 30), 1);
  EXPECT_EQ(audio_step_frames(0, 1, 30), 1);
  EXPECT_EQ(audio_step_frames(-5, 1, 30), 1);
  EXPECT_EQ(audio_step_frames(30, 1, 30), 30);
  // Ten seconds at 30/1 are 300 frames. At 30000/1001 they are 299.7, which is cut to 299. The
  // result is at least 1, even for a rate of 0/0.
  EXPECT_EQ(audio_step_frames(1000, 1, 30), 300);
  EXPECT_EQ(audio_step_frames(1000, 1001, 30000), 299);
  EXPECT_EQ(audio_step_frames(5, 0, 0), 1);
}

}  // namespace
}  // namespace zenfir::test
