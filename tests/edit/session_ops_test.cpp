/*
 * Checks the operations that change a whole edit session: starting a new edit, closing one,
 * copying frame entries, finding marks and keyframes, freeing files and clearing the analysis
 * bits. The tests fill the record, columns and reader slots by hand, run an operation and compare
 * what must be kept with what must be gone. Hooks log the calls that leave the session, and the
 * fixture's fake readers count how often they are closed. Undo entries share the columns with the
 * frames, which is why index 1023 turns up below.
 */
#include "edit/session_ops.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "edit/frame_flags.h"
#include "session_fixture.h"

namespace zenfir {
namespace {

using test::FakeReaderLog;
using test::SessionTest;

// biPlanes stays 0 here, so the 1 that the reset test finds in display_format was set by
// reset_for_new_edit itself. 30000 / 1001 is about 29.97 frames per second.
SourceReaderImage reader_of(int width, int height) {
  SourceReaderImage reader{};
  reader.state = kReaderOpen | kReaderVideo | kReaderAudio;
  reader.width = width;
  reader.height = height;
  reader.frame_count = 300;
  reader.bitmap.biSize = 40;
  reader.bitmap.biWidth = width;
  reader.bitmap.biHeight = height;
  reader.bitmap.biBitCount = 24;
  reader.wave.nChannels = 2;
  reader.wave.nSamplesPerSec = 48000;
  reader.video_stream.dwScale = 1001;
  reader.video_stream.dwRate = 30000;
  return reader;
}

TEST_F(SessionTest, ResetForANewEditTakesTheFirstFileAndEmptiesTheRest) {
  EditSessionImage& s = edit().image();
  s.frame_count = 12;
  ASSERT_TRUE(edit().set_profile_name(3, "old"));
  s.compression_slots[5][100] = 9;
  edit().add_pasted_image(std::vector<std::byte>(52));
  ASSERT_TRUE(edit().set_info_comment("old comment"));
  s.render_image = 1;
  s.waveform_samples = 800;
  s.video_compression[12] = 0x55;  // compression index 0 holds the user's settings
  edit().undo().saved_count = 3;

  reset_for_new_edit(edit(), reader_of(320, 240));

  EXPECT_TRUE(edit().is_open());
  EXPECT_EQ(s.width, 320);
  EXPECT_EQ(s.height, 240);
  // The reader reports 300 frames, yet both counts are 0 after the reset: the new edit starts with
  // no frames in its table.
  EXPECT_EQ(s.frame_count, 0);
  EXPECT_EQ(s.media.frame_count, 0);
  EXPECT_EQ(s.media.video_stream.dwRate, 30000u);
  EXPECT_EQ(s.media.wave.nSamplesPerSec, 48000u);
  EXPECT_EQ(s.display_format.biSize, 40u);
  EXPECT_EQ(s.display_format.biPlanes, 1);
  EXPECT_EQ(s.display_format.biWidth, 320);
  EXPECT_EQ(edit().profile_name(3), "");
  EXPECT_EQ(s.compression_slots[5][100], 0);
  EXPECT_EQ(edit().pasted_image(1), nullptr);
  EXPECT_EQ(edit().info_comment(), "");
  EXPECT_EQ(s.render_image, 0u);
  EXPECT_EQ(s.waveform_samples, 0);
  EXPECT_EQ(s.video_compression[12], 0x55);
  EXPECT_FALSE(edit().undo().has_undo());
}

TEST_F(SessionTest, ResetAcceptsTheSessionsOwnMediaRecord) {
  edit().image().media = reader_of(64, 48);
  edit().image().media.video_stream.dwRate = 25;  // adjusted by the loader
  // The argument refers into the record that the reset clears. The values must be taken out before
  // the clearing, or 64 and 25 would come back as 0.
  reset_for_new_edit(edit(), edit().image().media);
  EXPECT_EQ(edit().image().width, 64);
  EXPECT_EQ(edit().image().media.video_stream.dwRate, 25u);
}

TEST_F(SessionTest, CloseEditRunsEveryStepAndIsRefusedWhileBusy) {
  std::vector<std::string> steps;
  edit().set_hooks({
      .file_closed = [&](EditSession&) { steps.push_back("filters"); },
      .delete_temporary_profile = [&](std::string_view name) { steps.push_back("delete " + std::string(name)); },
      .reset_frame_bar = [&](EditSession&) { steps.push_back("frame bar"); },
  });
  open_with_frames(10);
  // Only the two #temp names reach the delete hook below; ordinary is dropped from the table
  // without it.
  ASSERT_TRUE(edit().set_profile_name(0, "#temp0"));
  ASSERT_TRUE(edit().set_profile_name(1, "ordinary"));
  ASSERT_TRUE(edit().set_profile_name(7, "#temp7"));
  ASSERT_TRUE(edit().set_source_path(9, "/media/other.avi"));
  edit().attach_source_reader(0, test::fake_reader());
  edit().attach_source_reader(9, test::fake_reader());
  edit().add_pasted_image(std::vector<std::byte>(52));
  edit().image().render_image = 1;

  // While busy, closing must return before its first step, so no hook has run and the 10 frames
  // remain.
  edit().image().session_flags |= kSessionBusy;
  EXPECT_FALSE(close_edit(edit()));
  EXPECT_TRUE(steps.empty());
  EXPECT_EQ(edit().frame_count(), 10);
  edit().image().session_flags &= ~kSessionBusy;

  EXPECT_TRUE(close_edit(edit()));
  // The order counts: the filters hear of the closing before the temporary profiles are deleted,
  // and the frame bar is reset last.
  EXPECT_EQ(steps, (std::vector<std::string>{"filters", "delete #temp0", "delete #temp7", "frame bar"}));
  EXPECT_EQ(FakeReaderLog::closed, 2);
  EXPECT_FALSE(edit().is_open());
  EXPECT_EQ(edit().frame_count(), 0);
  EXPECT_EQ(edit().image().render_image, 0u);
  EXPECT_EQ(edit().pasted_image(1), nullptr);
  for (int i = 0; i < kMaxProfiles; ++i) EXPECT_EQ(edit().profile_name(i), "");
  const auto* files = reinterpret_cast<const uint8_t*>(edit().image().files);
  for (std::size_t i = 0; i < sizeof edit().image().files; ++i) ASSERT_EQ(files[i], 0) << i;
}

TEST_F(SessionTest, ClosingARecordThatNeverOpenedFreesMemoryButNoFiles) {
  int hooks_called = 0;
  edit().set_hooks({
      .file_closed = [&](EditSession&) { ++hooks_called; },
      .delete_temporary_profile = [&](std::string_view) { ++hooks_called; },
      .reset_frame_bar = [&](EditSession&) { ++hooks_called; },
  });
  // kSessionOpen is never set here, so closing succeeds without a hook call, even for a #temp
  // name, and still empties the tables.
  ASSERT_TRUE(edit().set_profile_name(0, "#temp0"));
  ASSERT_TRUE(edit().set_source_path(0, "/media/a.avi"));
  edit().add_pasted_image(std::vector<std::byte>(52));
  EXPECT_TRUE(close_edit(edit()));
  EXPECT_EQ(hooks_called, 0);
  EXPECT_EQ(edit().profile_name(0), "");
  EXPECT_EQ(edit().source_path(0), "");
  EXPECT_EQ(edit().pasted_image(1), nullptr);
}

TEST_F(SessionTest, ClampFrame) {
  const struct {
    int count, frame, expected;
  } cases[] = {{10, -5, 0}, {10, 0, 0}, {10, 9, 9}, {10, 10, 9}, {10, 1 << 30, 9}, {0, 3, 0}, {0, -1, 0}, {1, 5, 0}};
  for (const auto& c : cases) {
    ASSERT_TRUE(edit().set_frame_count(c.count));
    EXPECT_EQ(clamp_frame(edit(), c.frame), c.expected) << c.count << " " << c.frame;
  }
}

TEST_F(SessionTest, CopyEntryMasksFlagsAndLeavesTheAnalysisWords) {
  FrameColumns& c = edit().columns();
  c.video_ref[4] = encode_frame_ref(2, 77);
  c.audio_ref[4] = encode_frame_ref(3, 78);
  c.analysis_a[4] = 111;
  c.analysis_b[4] = 222;
  c.deinterlace[4] = kDeinterlaceAutomatic;
  c.cycle_index[4] = 3;
  c.flags[4] = 0xFF;
  c.profile_index[4] = 95;
  c.compression_index[4] = 63;
  c.image_slot[4] = 255;
  // The destination holds its own analysis words first. They must survive the copy, since an undo
  // entry keeps the frame it came from in analysis_a.
  c.analysis_a[1023] = 5;
  c.analysis_b[1023] = 6;

  ASSERT_TRUE(copy_entry(edit(), 1023, 4));  // into the undo tail
  EXPECT_EQ(c.video_ref[1023], encode_frame_ref(2, 77));
  EXPECT_EQ(c.audio_ref[1023], encode_frame_ref(3, 78));
  EXPECT_EQ(c.analysis_a[1023], 5u);
  EXPECT_EQ(c.analysis_b[1023], 6u);
  EXPECT_EQ(c.deinterlace[1023], kDeinterlaceAutomatic);
  EXPECT_EQ(c.cycle_index[1023], 3);
  EXPECT_EQ(c.flags[1023], FRAME_KEYFRAME | FRAME_MARK | FRAME_DECIMATE_FIRST | FRAME_COPY);
  EXPECT_EQ(c.profile_index[1023], 95);
  EXPECT_EQ(c.compression_index[1023], 63);
  EXPECT_EQ(c.image_slot[1023], 255);

  // Both indices may reach into the guards, from -8 to 1024 + 7; one step further on either side
  // refuses the copy.
  EXPECT_TRUE(copy_entry(edit(), -8, 1024 + 7));
  EXPECT_FALSE(copy_entry(edit(), -9, 4));
  EXPECT_FALSE(copy_entry(edit(), 4, 1024 + 8));
}

TEST_F(SessionTest, MarksAndSettingChangesAtTheEdges) {
  open_with_frames(6);
  FrameColumns& c = edit().columns();
  c.flags[2] = FRAME_MARK;
  c.flags[3] = FRAME_KEYFRAME | 0xF0;  // not a mark
  c.profile_index[3] = 1;              // frames 3.. use profile 1
  c.profile_index[4] = 1;
  c.compression_index[4] = 2;          // and frame 4 a compression slot
  c.profile_index[5] = 1;
  c.compression_index[5] = 2;
  // Frame 0, the last frame and the indices outside the table count as both marked and changed.
  // Inside, frame 3 changes because its profile goes from 0 to 1, frame 4 because its compression
  // goes from 0 to 2. Frame 5 has the same settings as frame 4 and is a change just because it is
  // last.
  const struct {
    int frame;
    bool marked, change;
  } cases[] = {
      {-3, true, true}, {0, true, true},  {1, false, false}, {2, true, false},
      {3, false, true}, {4, false, true}, {5, true, true},   {6, true, true},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(is_marked(edit(), k.frame), k.marked) << k.frame;
    EXPECT_EQ(is_setting_change(edit(), k.frame), k.change) << k.frame;
  }
  ASSERT_TRUE(edit().set_frame_count(1));
  EXPECT_TRUE(is_marked(edit(), 0));
  EXPECT_TRUE(is_setting_change(edit(), 0));
}

TEST_F(SessionTest, SourceKeyframeAsksTheFileOfTheClampedFrame) {
  open_with_frames(5);
  std::vector<std::pair<int, int>> asked;
  edit().hooks().is_source_keyframe = [&](EditSession&, int file, int frame) {
    asked.emplace_back(file, frame);
    return frame % 2 == 0;
  };
  FrameColumns& c = edit().columns();
  c.video_ref[3] = encode_frame_ref(0, -1);
  c.video_ref[4] = encode_frame_ref(64, 0);  // damaged: no such file
  c.video_ref[1] = encode_frame_ref(7, 0);   // a file that is not open

  EXPECT_TRUE(is_source_keyframe(edit(), -4));  // frame 0 → source 0
  EXPECT_FALSE(is_source_keyframe(edit(), 3));  // source −1 of file 0
  EXPECT_FALSE(is_source_keyframe(edit(), 4));
  EXPECT_FALSE(is_source_keyframe(edit(), 99));  // clamped to frame 4
  EXPECT_FALSE(is_source_keyframe(edit(), 1));
  // Of the five calls just two reach the hook: a reference that names no file, or a file that is
  // not open, answers false first.
  EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{0, 0}, {0, -1}}));

  // Clamping would give frame 0 here, so an empty edit needs its own answer.
  ASSERT_TRUE(edit().set_frame_count(0));
  EXPECT_FALSE(is_source_keyframe(edit(), 0));
}

TEST_F(SessionTest, FreeUnusedFilesKeepsEveryFileAFrameNames) {
  for (int file : {0, 1, 2, 3, 40}) {
    ASSERT_TRUE(edit().set_source_path(file, "/media/f" + std::to_string(file)));
    edit().source_file(file).reader.state = kReaderVideo;
    edit().attach_source_reader(file, test::fake_reader());
  }
  edit().image().session_flags |= kSessionOpen;
  ASSERT_TRUE(edit().set_frame_count(3));
  FrameColumns& c = edit().columns();
  c.video_ref[0] = encode_frame_ref(0, 5);
  c.audio_ref[0] = encode_frame_ref(2, 5);   // audio alone keeps file 2
  c.video_ref[1] = encode_frame_ref(0, -3);  // before the start still names file 0
  c.audio_ref[1] = encode_frame_ref(0, 0);
  c.video_ref[2] = encode_frame_ref(64, 0);  // damaged: names nothing
  c.audio_ref[2] = encode_frame_ref(0, 1);
  c.video_ref[3] = encode_frame_ref(1, 0);   // beyond frame_count: undo tail, not in use
  c.video_ref[1023] = encode_frame_ref(3, 0);
  // Entry 1023 still names file 3, so once that file is freed the undo entry would refer to
  // nothing; the undo state is dropped as well.
  edit().undo().saved_count = 1;

  // Files 0 and 2 are named by frames 0 to 2; 1, 3 and 40 are not, which makes three freed and 1
  // the first free index.
  EXPECT_EQ(free_unused_files(edit()), 3);
  EXPECT_EQ(FakeReaderLog::closed, 3);
  EXPECT_TRUE(edit().source_in_use(0));
  EXPECT_TRUE(edit().source_in_use(2));
  for (int file : {1, 3, 40}) {
    EXPECT_FALSE(edit().source_in_use(file)) << file;
    EXPECT_EQ(edit().source_reader(file), nullptr);
    EXPECT_EQ(edit().source_file(file).reader.state, 0u);
  }
  EXPECT_NE(edit().source_reader(0), nullptr);
  EXPECT_FALSE(edit().undo().has_undo());
  EXPECT_EQ(edit().first_free_source_index(), 1);
}

TEST_F(SessionTest, ClearingTheAnalysisCacheKeepsTheEditBits) {
  FrameColumns& c = edit().columns();
  // The low four bits belong to the edit and stay, the high four are cleared: 0xA5 & 0x0F is 0x05.
  // The guard entries at -8 and 1031 are treated the same way.
  c.flags[-8] = 0xFF;
  c.flags[0] = 0xA5;
  c.flags[1031] = 0xF3;
  clear_analysis_cache(edit());
  EXPECT_EQ(c.flags[-8], 0x0F);
  EXPECT_EQ(c.flags[0], 0x05);
  EXPECT_EQ(c.flags[1031], 0x03);
}

}  // namespace
}  // namespace zenfir
