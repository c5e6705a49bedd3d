/*
 * Checks the commands that change an edit or move through it against frame numbers, selections and
 * column values worked out by hand. A case on an open edit sets the selection and current frame
 * straight in the session's image, runs commands and reads the same image and the per-frame
 * columns back, often once more after an undo. Frames count from 0 and both ends of a selection
 * belong to it. Lambdas in the contexts and hooks stand in for dialogs, keyframe lookup and audio
 * changes, and some count their calls. The rate cases cover text parsing, labels and the stream
 * formats.
 */
#include <gtest/gtest.h>

#include "edit/frame_edits.h"
#include "edit/frame_flags.h"
#include "edit/frame_moves.h"
#include "edit/playback_rate.h"
#include "edit/session_ops.h"
#include "edit/undo.h"
#include "resources/resource_ids.h"
#include "session_fixture.h"

namespace zenfir {
namespace {

class EditOperations : public test::SessionTest {
 protected:
  // Writes the fields directly, with no clamping or ordering, so the caller has to pass a valid
  // range for the open edit.
  void select(int first, int last) {
    edit().image().select_start = first;
    edit().image().select_end = last;
  }
  void set_current(int frame) { edit().image().current_frame = frame; }
  int current() const { return edit_->image().current_frame; }
  std::pair<int, int> selection() const { return {edit_->image().select_start, edit_->image().select_end}; }
  uint32_t ref(int frame) const { return edit_->columns().video_ref[frame]; }
  // The context is taken by value and defaults to a fresh one, so held keys or steps do not carry
  // over from one call to the next.
  bool move(int command, MoveContext context = {}) { return run_move_command(edit(), command, context); }
};

TEST_F(EditOperations, DeleteTenOfHundredAndUndo) {
  open_with_frames(100);
  select(10, 19);
  set_current(50);
  EXPECT_EQ(delete_selection(edit(), {}), EditChange::structure);
  EXPECT_EQ(edit().frame_count(), 90);
  // Ten frames before the current one are gone, so 50 becomes 40 and still shows the same picture.
  EXPECT_EQ(current(), 40);
  EXPECT_EQ(selection(), std::make_pair(0, 89));
  EXPECT_EQ(ref(10), encode_frame_ref(0, 20));
  EXPECT_EQ(undo_edit(edit()), UndoResult::frames_back);
  EXPECT_EQ(edit().frame_count(), 100);
  EXPECT_EQ(current(), 50);
  // Undoing a delete selects the whole edit; the earlier selection 10 to 19 does not come back,
  // unlike after a cut.
  EXPECT_EQ(selection(), std::make_pair(0, 99));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(ref(i), encode_frame_ref(0, i)) << i;
  // One undo uses up the record.
  EXPECT_FALSE(edit().undo().has_undo());
}

TEST_F(EditOperations, CutTenOfHundredAndUndo) {
  open_with_frames(100);
  select(10, 19);
  set_current(15);
  // Cut keeps the selection and drops everything outside it. Frame 15 becomes 15 - 10 = 5, and the
  // undo below brings back the old selection as well.
  EXPECT_EQ(cut_selection(edit()), EditChange::structure);
  EXPECT_EQ(edit().frame_count(), 10);
  EXPECT_EQ(current(), 5);
  EXPECT_EQ(selection(), std::make_pair(0, 9));
  EXPECT_EQ(ref(0), encode_frame_ref(0, 10));
  EXPECT_EQ(undo_edit(edit()), UndoResult::frames_back);
  EXPECT_EQ(edit().frame_count(), 100);
  EXPECT_EQ(current(), 15);
  EXPECT_EQ(selection(), std::make_pair(10, 19));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(ref(i), encode_frame_ref(0, i)) << i;
}

TEST_F(EditOperations, CurrentFrameAfterDeleteAndCut) {
  struct Case {
    bool cut;
    int current;
    int expected;
  };
  // After a delete, a current frame inside the gap goes to the first frame behind it (15 to 10)
  // and one beyond it moves up by ten (25 to 15). After a cut, a frame outside the kept part goes
  // to its nearest end: 5 to 0 and 60 to 9.
  for (const Case& c : {Case{false, 5, 5}, Case{false, 10, 10}, Case{false, 15, 10}, Case{false, 25, 15},
                        Case{true, 5, 0}, Case{true, 12, 2}, Case{true, 60, 9}}) {
    // Opened anew for each case, since the command before has changed both the frame count and the
    // selection.
    open_with_frames(100);
    select(10, 19);
    set_current(c.current);
    if (c.cut) cut_selection(edit());
    else delete_selection(edit(), {});
    EXPECT_EQ(current(), c.expected) << c.cut << " " << c.current;
  }
}

TEST_F(EditOperations, MovedFramesKeepEditBitsAndLoseCacheBits) {
  for (bool cut : {false, true}) {
    open_with_frames(100);
    // All eight bits are set, so the value read later shows which survive: a moved frame keeps the
    // low four and loses the high four.
    for (int i = 0; i < 100; ++i) edit().columns().flags[i] = 0xFF;
    select(10, 19);
    if (cut) cut_selection(edit());
    else delete_selection(edit(), {});
    // Delete leaves the frames before the selection where they are; cut moves every frame.
    const int first_moved = cut ? 0 : 10;
    for (int i = 0; i < first_moved; ++i) ASSERT_EQ(edit().columns().flags[i], 0xFF) << i;
    for (int i = first_moved; i < edit().frame_count(); ++i) ASSERT_EQ(edit().columns().flags[i], 0x0F) << i;
    undo_edit(edit());
    // Undo moves the frames a second time but does not bring the lost bits back, and the deleted
    // frames return without them too.
    for (int i = first_moved; i < 100; ++i) ASSERT_EQ(edit().columns().flags[i], 0x0F) << cut << " " << i;
  }
}

TEST_F(EditOperations, DeleteAllAsksAndClosesTheEdit) {
  open_with_frames(10);
  select(0, 9);
  int asked = 0;
  FrameEditContext refuse;
  // Refusing must leave the edit untouched and open, so that the second call can ask again; the
  // count of 2 shows one question per call.
  refuse.confirm_delete_all = [&] { ++asked; return false; };
  EXPECT_EQ(delete_selection(edit(), refuse), EditChange::none);
  EXPECT_EQ(edit().frame_count(), 10);
  FrameEditContext accept;
  accept.confirm_delete_all = [&] { ++asked; return true; };
  EXPECT_EQ(delete_selection(edit(), accept), EditChange::closed);
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(edit().is_open());
}

// With everything selected there is nothing outside to remove, so no change is reported and no
// frame is lost.
TEST_F(EditOperations, CutOfTheWholeEditDoesNothing) {
  open_with_frames(10);
  select(0, 9);
  EXPECT_EQ(cut_selection(edit()), EditChange::none);
  EXPECT_EQ(edit().frame_count(), 10);
}

TEST_F(EditOperations, UndoCapacityIsTheFreeTailLessTen) {
  // Maximum 1024 frames, edit of 1000: capacity 14, a 20-frame delete cannot be undone.
  open_with_frames(1000);
  select(100, 119);
  delete_selection(edit(), {});
  // The delete itself still goes through when it is too large to record; only the way back is
  // missing.
  EXPECT_EQ(edit().frame_count(), 980);
  EXPECT_FALSE(edit().undo().has_undo());
  EXPECT_EQ(undo_edit(edit()), UndoResult::nothing);
  EXPECT_EQ(edit().frame_count(), 980);
  // 14 frames fit.
  open_with_frames(1000);
  // Both ends count, so 100 to 113 is exactly the 14 frames that fit.
  select(100, 113);
  delete_selection(edit(), {});
  EXPECT_EQ(undo_edit(edit()), UndoResult::frames_back);
  EXPECT_EQ(edit().frame_count(), 1000);
}

TEST_F(EditOperations, UndoIsDiscardedWhenTheFrameCountChangedOutside) {
  open_with_frames(100);
  select(10, 19);
  delete_selection(edit(), {});
  // An append elsewhere adds frames without recording.
  ASSERT_TRUE(edit().set_frame_count(95));
  // The delete left 90 frames, but the edit now has 95. The record no longer fits, so it is
  // dropped and the frames stay as they are.
  EXPECT_EQ(undo_edit(edit()), UndoResult::nothing);
  EXPECT_EQ(edit().frame_count(), 95);
  EXPECT_FALSE(edit().undo().has_undo());
}

TEST_F(EditOperations, PasteOfACopiedPictureAndItsUndo) {
  open_with_frames(100);
  set_current(7);
  edit().columns().image_slot[7] = 3;
  const auto copied = copy_picture(edit());
  ASSERT_TRUE(copied);
  set_current(40);
  // Remembered before the paste, which replaces the picture reference and the image slot but must
  // leave the frame's sound alone.
  const uint32_t audio = edit().columns().audio_ref[40];
  EXPECT_EQ(paste_picture(edit(), *copied), EditChange::frames);
  EXPECT_EQ(ref(40), encode_frame_ref(0, 7));
  EXPECT_EQ(edit().columns().image_slot[40], 3);
  EXPECT_EQ(edit().columns().audio_ref[40], audio);
  // A paste changes no frame count, so its undo reports restored and not frames_back.
  EXPECT_EQ(undo_edit(edit()), UndoResult::restored);
  EXPECT_EQ(ref(40), encode_frame_ref(0, 40));
  EXPECT_EQ(edit().columns().image_slot[40], 0);
  EXPECT_EQ(current(), 40);

  select(20, 29);
  // The copied picture does not depend on the current frame any more and can be pasted again.
  // Frame 30, just past the selection, guards the inclusive end.
  paste_picture_to_selection(edit(), *copied);
  for (int f = 20; f <= 29; ++f) EXPECT_EQ(ref(f), encode_frame_ref(0, 7));
  EXPECT_EQ(ref(30), encode_frame_ref(0, 30));
  undo_edit(edit());
  for (int f = 20; f <= 29; ++f) EXPECT_EQ(ref(f), encode_frame_ref(0, f));
}

TEST_F(EditOperations, FlagTogglesAndPerFrameSettings) {
  open_with_frames(20);
  set_current(4);
  for (uint8_t flag : {FRAME_KEYFRAME, FRAME_MARK, FRAME_DECIMATE_FIRST, FRAME_COPY}) {
    toggle_frame_flag(edit(), flag);
    EXPECT_TRUE(edit().columns().flags[4] & flag);
    toggle_frame_flag(edit(), flag);
    EXPECT_FALSE(edit().columns().flags[4] & flag);
  }
  int discarded = 0;
  FrameEditContext context;
  // Counts how often the caches are dropped. The two accepted deinterlace changes each do it once
  // and the refused value 6 does not, hence the 2 further down.
  context.discard_filter_caches = [&] { ++discarded; };
  EXPECT_EQ(set_frame_deinterlace(edit(), kDeinterlaceEvenField, context), EditChange::frames);
  EXPECT_EQ(edit().columns().deinterlace[4], 3);
  EXPECT_EQ(set_frame_deinterlace(edit(), 6, context), EditChange::none);
  select(2, 5);
  set_selection_deinterlace(edit(), kDeinterlaceDoubled, context);
  for (int f = 2; f <= 5; ++f) EXPECT_EQ(edit().columns().deinterlace[f], 4);
  EXPECT_EQ(discarded, 2);
  // A profile that does not exist is not assigned.
  EXPECT_EQ(set_frame_profile(edit(), 3), EditChange::none);
  ASSERT_TRUE(edit().set_profile_name(3, "夜景"));
  EXPECT_EQ(set_frame_profile(edit(), 3), EditChange::frames);
  EXPECT_EQ(edit().columns().profile_index[4], 3);
  // None of the toggles and settings above leaves an undo record.
  EXPECT_FALSE(edit().undo().has_undo());
}

TEST_F(EditOperations, NewProfileAndCompressionForTheSelection) {
  open_with_frames(20);
  select(5, 9);
  // Naming profile 0 makes it exist, so the new one gets index 1.
  ASSERT_TRUE(edit().set_profile_name(0, "標準"));
  FrameEditContext context;
  std::string made;
  // The callback has to create the profile itself; its result tells the command whether that
  // worked.
  context.create_profile = [&](EditSession& e, int index, const std::string& name) {
    made = name;
    return e.set_profile_name(index, name);
  };
  EXPECT_EQ(selection_to_new_profile(edit(), context), EditChange::frames);
  EXPECT_EQ(made, "#temp1");
  EXPECT_EQ(edit().columns().profile_index[5], 1);
  EXPECT_EQ(edit().columns().profile_index[10], 0);

  // Frame 0 now uses index 1 and the other frames use 0, so the next free index offered to the
  // dialog is 2.
  edit().columns().compression_index[0] = 1;
  int dialog_slot = 0;
  context.compression_dialog = [&](EditSession&, int index) { dialog_slot = index; return true; };
  EXPECT_EQ(selection_to_new_compression(edit(), context), EditChange::frames);
  EXPECT_EQ(dialog_slot, 2);
  EXPECT_EQ(edit().columns().compression_index[9], 2);
  // A cancelled dialog must leave the selected frame on its old index.
  context.compression_dialog = [](EditSession&, int) { return false; };
  select(12, 12);
  EXPECT_EQ(selection_to_new_compression(edit(), context), EditChange::none);
  EXPECT_EQ(edit().columns().compression_index[12], 0);
}

TEST_F(EditOperations, ClipboardImageGoesIntoAFreeSlot) {
  open_with_frames(5);
  set_current(2);
  EXPECT_EQ(paste_image_into_current_frame(edit(), std::vector<std::byte>(100)), EditChange::frames);
  // Frames start with slot 0, so the first picture goes to slot 1; the second must not overwrite
  // it and takes slot 2.
  EXPECT_EQ(edit().columns().image_slot[2], 1);
  set_current(3);
  paste_image_into_current_frame(edit(), std::vector<std::byte>(100));
  EXPECT_EQ(edit().columns().image_slot[3], 2);
}

TEST_F(EditOperations, StepsClampAndShiftSelects) {
  open_with_frames(100);
  set_current(0);
  MoveContext plain;
  move(kCmdPreviousFrame, plain);
  EXPECT_EQ(current(), 0);
  move(kCmdLastFrame, plain);
  EXPECT_EQ(current(), 99);
  move(kCmdNextFrame, plain);
  EXPECT_EQ(current(), 99);
  set_current(10);
  MoveContext shift;
  shift.shift_held = true;
  // The first step with Shift fixes the anchor at frame 10, where it started, and the second only
  // extends the selection.
  move(kCmdNextFrame, shift);
  move(kCmdNextFrame, shift);
  EXPECT_EQ(selection(), std::make_pair(10, 12));
  move(kCmdBackA, shift);  // 12 − 5 = 7: the anchor stays at 10
  EXPECT_EQ(selection(), std::make_pair(7, 10));
  // A step without Shift clears the anchor but leaves the selection, so the next Shift step would
  // start from a new place.
  move(kCmdNextFrame, plain);
  EXPECT_EQ(edit().image().shift_anchor, 0);
  EXPECT_EQ(selection(), std::make_pair(7, 10));
  // "shiftselect" off: Shift does nothing.
  shift.shift_select = false;
  move(kCmdNextFrame, shift);
  EXPECT_EQ(selection(), std::make_pair(7, 10));
}

TEST_F(EditOperations, CtrlArrowStopsAtTheSelectionEnd) {
  open_with_frames(100);
  select(0, 49);
  set_current(0);
  MoveContext ctrl;
  ctrl.ctrl_held = true;
  move(kCmdNextFrame, ctrl);
  EXPECT_EQ(current(), 49);
  move(kCmdNextFrame, ctrl);
  EXPECT_EQ(current(), 99);
  // The way back is no mirror image of the way forward: from 99 it lands on 48, one frame before
  // the selection's last.
  move(kCmdPreviousFrame, ctrl);
  EXPECT_EQ(current(), 49);
}

TEST_F(EditOperations, MarksKeyframesSettingChangesAndDiscontinuities) {
  open_with_frames(100);
  edit().columns().flags[30] = FRAME_MARK;
  edit().columns().profile_index[60] = 1;
  // Frames 70 to 99 now refer to source frames 570 to 599, so the sequence breaks between 69 and
  // 70.
  for (int f = 70; f < 100; ++f) edit().columns().video_ref[f] = encode_frame_ref(0, f + 500);
  EditHooks hooks;
  // Answers from the source frame number: 0, 25, 50 and 75 are keyframes here, without any flag
  // set in the columns.
  hooks.is_source_keyframe = [](EditSession&, int, int source) { return source % 25 == 0; };
  edit().set_hooks(hooks);
  set_current(10);
  move(kCmdNextMark);
  EXPECT_EQ(current(), 30);
  move(kCmdNextMark);
  EXPECT_EQ(current(), 99);  // the last frame counts as marked
  move(kCmdPreviousMark);
  EXPECT_EQ(current(), 30);
  move(kCmdNextSettingChange);
  EXPECT_EQ(current(), 60);
  move(kCmdNextDiscontinuity);
  EXPECT_EQ(current(), 70);
  // No break lies before 70, so the search ends on the first frame.
  move(kCmdPreviousDiscontinuity);
  EXPECT_EQ(current(), 0);
  set_current(10);
  move(kCmdNextKeyframe);
  EXPECT_EQ(current(), 25);
  move(kCmdPreviousKeyframe);
  EXPECT_EQ(current(), 0);
}

TEST_F(EditOperations, SelectionCommandsAndStepsFromTheSettings) {
  open_with_frames(100);
  set_current(40);
  select(50, 60);
  // The new end 40 lies before the old start 50, so the start is pulled along and a single frame
  // stays selected.
  move(kCmdSetSelectionEnd);
  EXPECT_EQ(selection(), std::make_pair(40, 40));
  set_current(70);
  move(kCmdSetSelectionEnd);
  move(kCmdGoToSelectionStart);
  EXPECT_EQ(current(), 40);
  move(kCmdSelectAll);
  EXPECT_EQ(selection(), std::make_pair(0, 99));
  MoveContext steps;
  // Steps A to D in order: forward B adds 7 to 50, and back D takes 13 from 57.
  steps.steps = {3, 7, 11, 13};
  set_current(50);
  move(kCmdForwardB, steps);
  EXPECT_EQ(current(), 57);
  move(kCmdBackD, steps);
  EXPECT_EQ(current(), 44);
  // Written frames only (every 3rd).
  steps.frame_is_written = [](EditSession&, int f) { return f % 3 == 0; };
  move(kCmdNextWrittenFrame, steps);
  EXPECT_EQ(current(), 45);
  steps.frame_is_written = [](EditSession&, int f) { return f == 0; };
  move(kCmdNextWrittenFrame, steps);
  EXPECT_EQ(current(), 45);  // none ahead: stay
}

TEST_F(EditOperations, SelectDialogValuesAsShown) {
  open_with_frames(100);
  // The last argument is the number shown for the first frame: with 1, the shown range 11 to 20 is
  // frames 10 to 19.
  set_selection_as_shown(edit(), 11, 20, 1);
  EXPECT_EQ(selection(), std::make_pair(10, 19));
  // An end before the start collapses onto the start, shown 50 and so frame 49.
  set_selection_as_shown(edit(), 50, 5, 1);
  EXPECT_EQ(selection(), std::make_pair(49, 49));
  set_selection_as_shown(edit(), -4, 1000, 0);
  EXPECT_EQ(selection(), std::make_pair(0, 99));
}

// No edit is opened here; each command has to report that nothing happened and not touch missing
// frames.
TEST_F(EditOperations, MovesAreInertWithoutAnOpenEdit) {
  EXPECT_FALSE(set_current_frame(edit(), 5, {}));
  EXPECT_EQ(delete_selection(edit(), {}), EditChange::none);
  EXPECT_EQ(toggle_frame_flag(edit(), FRAME_MARK), EditChange::none);
  EXPECT_EQ(undo_edit(edit()), UndoResult::nothing);
}

TEST(PlaybackRateText, FrameRates) {
  struct Case {
    const char* text;
    std::optional<FrameRate> rate;
  };
  // Decimals become a fraction that is not reduced: 10.5 is 105/10. Four decimals are accepted and
  // five refused. The limit applies to the numerator after the point is removed, so 429496729.5
  // fails as 4294967295, while 4294967294 is the largest accepted.
  const Case cases[] = {
      {"10.5", FrameRate{105, 10}},        {"30", FrameRate{30, 1}},
      {"  29.97", FrameRate{2997, 100}},   {"30000/1001", FrameRate{30000, 1001}},
      {"23.9760", FrameRate{239760, 10000}}, {"30000/0", std::nullopt},
      {"0", std::nullopt},                 {"", std::nullopt},
      {"1.23456", std::nullopt},           {"30fps", std::nullopt},
      {"/5", std::nullopt},                {"99999999999999999999999", std::nullopt},
      {"4294967295", std::nullopt},        {"4294967294", FrameRate{4294967294u, 1}},
      {"429496729.5", std::nullopt},       {"5/", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_frame_rate_text(c.text), c.rate) << c.text;
  EXPECT_EQ(parse_sample_rate_text("44100"), 44100u);
  EXPECT_EQ(parse_sample_rate_text("0"), std::nullopt);
  EXPECT_EQ(parse_sample_rate_text("4x"), std::nullopt);
  EXPECT_EQ(parse_sample_rate_text("99999999999999999999"), std::nullopt);
}

TEST(PlaybackRateText, Labels) {
  EXPECT_EQ(frame_rate_label(30, 1), "30.000fps");
  // The fraction is added because three decimals do not express the rate exactly.
  EXPECT_EQ(frame_rate_label(30000, 1001), "29.970fps (30000/1001)");
  EXPECT_EQ(frame_rate_label(4294967295u, 1), "4294967295.000fps");
  // A zero scale yields an empty label instead of a division by zero.
  EXPECT_EQ(frame_rate_label(30, 0), "");
  EXPECT_EQ(sample_rate_label(48000), "48000Hz");
}

TEST_F(EditOperations, PlaybackRateChangesTheEditsFormat) {
  open_with_frames(10);
  // A reference into the session's own image, so the values set here are what the command reads
  // and the checks below see its changes.
  SourceReaderImage& media = edit().image().media;
  media.state = 0x6;
  media.video_stream.dwRate = 30;
  media.video_stream.dwScale = 1;
  media.wave.nSamplesPerSec = 48000;
  media.wave.nBlockAlign = 4;
  media.wave.nAvgBytesPerSec = 192000;
  int told = 0, altered = 0;
  PlaybackRateHooks hooks;
  // The hook receives the new format first and the old one second, so the old rate must still be
  // available when it is called. The count of calls proves that these checks ran.
  hooks.set_audio_rate = [&](EditSession&, const WAVEFORMATEX& target, const WAVEFORMATEX& reference) {
    ++told;
    EXPECT_EQ(target.nSamplesPerSec, 44100u);
    EXPECT_EQ(reference.nSamplesPerSec, 48000u);
  };
  hooks.edit_altered = [&](EditSession&) { ++altered; };
  EXPECT_TRUE(apply_playback_rate(edit(), "24000/1001", "44100", hooks));
  EXPECT_EQ(media.video_stream.dwRate, 24000u);
  EXPECT_EQ(media.video_stream.dwScale, 1001u);
  // The byte rate follows from the new sample rate and the block size: 44100 * 4 = 176400.
  EXPECT_EQ(media.wave.nAvgBytesPerSec, 176400u);
  EXPECT_EQ(media.audio_stream.dwRate, 176400u);
  EXPECT_EQ(told, 1);
  EXPECT_EQ(altered, 1);
  // A refused frame rate returns false and leaves the rate set before.
  EXPECT_FALSE(apply_playback_rate(edit(), "0", "", hooks));
  EXPECT_EQ(media.video_stream.dwRate, 24000u);
}

}  // namespace
}  // namespace zenfir
