/*
 * Saves edits to project files and loads them into a second EditSession, checking what must come
 * back the same and what must differ. Both sessions of a test share the fixture's in-memory
 * profiles, synthetic sources, messages and path history, so these also show the side effects of a
 * load. Sources, answers and settings have to be put in place before the load they are meant for.
 * Further tests cover the project path, replacing an old file, reading or rewriting just the head,
 * and sources that have gone.
 */
#include <cstring>
#include <filesystem>

#include "edit/frame_ref.h"
#include "edit/project_file.h"
#include "edit/video_compressor_image.h"
#include "platform/file.h"
#include "project/project_test_support.h"
#include "resources/message_box.h"
#include "resources/resource_ids.h"
#include "support/temp_dir.h"

namespace zenfir::test {
namespace {

using RoundTrip = ProjectTest;

// Copies the first n values so that gtest can compare and print whole columns. n must not exceed
// the frames of either edit, hence the frame count assertion before the comparisons.
template <typename T>
std::vector<T> column(const FrameColumn<T>& c, int n) {
  return std::vector<T>(c.data(), c.data() + n);
}

TEST_F(RoundTrip, AnotherRunSeesTheSameEdit) {
  auto first = make_edit();
  build_rich_edit(*first);
  filter_blocks_ = {{"alpha", std::vector<std::byte>(3000, std::byte{7})}, {"beta", bytes_of("b")}};
  const std::string path = dir_.file("edit.zfp");
  ASSERT_EQ(save(*first, path), 1);
  EXPECT_EQ(folder_files(), std::vector<std::string>{"edit.zfp"});
  EXPECT_EQ(profile_saves_, 1) << "the current profile is written before it is copied";
  // Saving with a path leaves the project path alone.
  EXPECT_EQ(first->project_path(), "");

  auto second = make_edit();
  ASSERT_EQ(load(*second, path), 1) << (messages_.empty() ? "" : messages_.back());
  EXPECT_TRUE(messages_.empty());
  const EditSession& a = *first;
  const EditSession& b = *second;
  EXPECT_TRUE(b.is_open());
  EXPECT_FALSE(b.is_busy());
  EXPECT_NE(b.image().session_flags & kSessionFitWindow, 0u);
  const int n = a.frame_count();
  ASSERT_EQ(b.frame_count(), n);
  EXPECT_EQ(column(b.columns().video_ref, n), column(a.columns().video_ref, n));
  EXPECT_EQ(column(b.columns().audio_ref, n), column(a.columns().audio_ref, n));
  EXPECT_EQ(column(b.columns().analysis_a, n), column(a.columns().analysis_a, n));
  EXPECT_EQ(column(b.columns().analysis_b, n), column(a.columns().analysis_b, n));
  EXPECT_EQ(column(b.columns().deinterlace, n), column(a.columns().deinterlace, n));
  EXPECT_EQ(column(b.columns().cycle_index, n), column(a.columns().cycle_index, n));
  EXPECT_EQ(column(b.columns().flags, n), column(a.columns().flags, n));
  EXPECT_EQ(column(b.columns().profile_index, n), column(a.columns().profile_index, n));
  EXPECT_EQ(column(b.columns().compression_index, n), column(a.columns().compression_index, n));
  EXPECT_EQ(column(b.columns().image_slot, n), column(a.columns().image_slot, n));

  EXPECT_EQ(b.image().select_start, 5);
  EXPECT_EQ(b.image().select_end, 25);
  EXPECT_EQ(b.image().current_frame, 9);
  EXPECT_EQ(b.info_title(), "タイトル");
  EXPECT_EQ(b.info_comment(), "comment");
  EXPECT_EQ(b.info_rights(), "rights");
  EXPECT_EQ(b.file_path(), "/m/a.avi");
  EXPECT_EQ(b.output_path(), "/out/last.avi");
  // Loading takes over the path as the project path and adds it to the history, whereas the save
  // above left the project path empty.
  EXPECT_EQ(b.project_path(), path);
  EXPECT_EQ(history_, std::vector<std::string>{path});

  // The sources are open again, with live readers of this run.
  EXPECT_EQ(b.source_path(0), "/m/a.avi");
  EXPECT_EQ(b.source_path(1), "/m/b.avi");
  ASSERT_NE(b.source_reader(0), nullptr);
  ASSERT_NE(b.source_reader(1), nullptr);
  EXPECT_EQ(b.source_file(1).reader.frame_count, 20);
  EXPECT_EQ(b.image().media.state, a.image().media.state);

  // Stored profiles come back as temporary profiles under their index.
  EXPECT_EQ(b.profile_name(0), "#temp0");
  // The number is the profile's index, not a running count, and the original name does not matter:
  // Default and #mine both come back under a #temp name.
  EXPECT_EQ(b.profile_name(2), "#temp2");
  EXPECT_EQ(profiles_.at("#temp0"), bytes_of("config of Default"));
  EXPECT_EQ(profiles_.at("#temp2"), bytes_of("config of #mine"));

  const auto slot = compressor_image_from_bytes(b.image().compression_slots[3]);
  EXPECT_EQ(slot.quality, 7777);
  EXPECT_EQ(slot.state_size, 3);
  EXPECT_EQ(slot.state[2], 3);

  ASSERT_NE(b.pasted_image(1), nullptr);
  EXPECT_EQ(*b.pasted_image(1), *a.pasted_image(1));
  EXPECT_EQ(b.pasted_image(2), nullptr);

  EXPECT_EQ(delivered_, filter_blocks_);
  EXPECT_EQ(loaded_calls_, 1);
}

TEST_F(RoundTrip, ResumeKeepsTheStoredProjectPathAndStaysOutOfTheHistory) {
  auto first = make_edit();
  build_rich_edit(*first);
  first->set_project_path("/projects/work.zfp");
  const std::string path = dir_.file("zenfir.zfp");
  ASSERT_EQ(save(*first, path), 1);

  auto second = make_edit();
  // With kProjectResume the file's own path is not taken over: the stored /projects/work.zfp stays
  // the project path, so a later save proposes that and not the resume file.
  ASSERT_EQ(load(*second, path, kProjectResume), 1);
  EXPECT_EQ(second->project_path(), "/projects/work.zfp");
  EXPECT_TRUE(history_.empty());
  // A second save through "overwrite" would go to the stored path.
  EXPECT_EQ(proposed_project_path(*second), "/projects/work.zfp");
}

TEST_F(RoundTrip, ProjectonfigKeepsOrdinaryProfilesAndRestoresTemporaryOnes) {
  auto first = make_edit();
  build_rich_edit(*first);
  const std::string path = dir_.file("p.zfp");
  ASSERT_EQ(save(*first, path), 1);

  struct Case {
    uint32_t flags;
    bool ordinary_restored;
  };
  for (const Case c : {Case{0, false}, Case{kProjectRestoreProfiles, true}}) {
    SCOPED_TRACE(c.flags);
    context_.settings.projectonfig = true;
    // Starts each pass without temporary profiles, so the checks below see what this load made.
    profiles_.erase("#temp0");
    profiles_.erase("#temp2");
    auto second = make_edit();
    ASSERT_EQ(load(*second, path, c.flags), 1);
    // With projectonfig set and no flag, Default keeps its name and no #temp0 is made;
    // kProjectRestoreProfiles brings it back as #temp0. #mine is restored as #temp2 in both cases.
    EXPECT_EQ(second->profile_name(0), c.ordinary_restored ? "#temp0" : "Default");
    EXPECT_EQ(profiles_.count("#temp0"), c.ordinary_restored ? 1u : 0u);
    EXPECT_EQ(second->profile_name(2), "#temp2");
    EXPECT_EQ(profiles_.at("#temp2"), bytes_of("config of #mine"));
  }
}

TEST_F(RoundTrip, AProfileThatCannotBeReadIsStoredEmpty) {
  auto first = make_edit();
  build_rich_edit(*first);
  // The profile disappears before the save while the edit still names it. The save must succeed
  // all the same and keep index 2 with empty contents.
  profiles_.erase("#mine");
  const std::string path = dir_.file("p.zfp");
  ASSERT_EQ(save(*first, path), 1);
  auto second = make_edit();
  ASSERT_EQ(load(*second, path), 1);
  EXPECT_EQ(second->profile_name(2), "#temp2");
  EXPECT_TRUE(profiles_.at("#temp2").empty());
}

TEST_F(RoundTrip, ChosenPathBecomesTheProjectPathAndFailuresReport1002) {
  auto edit = make_edit();
  build_rich_edit(*edit);
  std::vector<std::string> proposals;
  std::optional<std::string> answer;
  // The hook reads answer by reference, so each save() below gets the value it has at that moment;
  // nullopt stands for a cancelled dialog.
  context_.hooks.choose_save_path = [&](std::string_view title, std::string_view proposal) {
    EXPECT_EQ(title, "プロジェクトを保存");
    proposals.emplace_back(proposal);
    return answer;
  };
  // Cancel: nothing happens.
  EXPECT_EQ(save(*edit, ""), 0);
  // Without a project path the proposal comes from the opened file: /m/a.avi becomes /m/a.zfp.
  EXPECT_EQ(proposals.back(), "/m/a.zfp");
  EXPECT_TRUE(messages_.empty());

  answer = dir_.file("missing-folder/x.zfp");
  EXPECT_EQ(save(*edit, ""), 0);
  EXPECT_EQ(messages_, std::vector<std::string>{message(kStrCreateFailed)});
  EXPECT_EQ(edit->project_path(), "") << "a failed save keeps the old project path";

  answer = dir_.file("chosen.zfp");
  EXPECT_EQ(save(*edit, ""), 1);
  EXPECT_EQ(edit->project_path(), *answer);
  // An empty path asks again even now, but the proposal is the project path just taken over.
  EXPECT_EQ(save(*edit, ""), 1);
  EXPECT_EQ(proposals.back(), *answer);
  EXPECT_EQ(folder_files(), std::vector<std::string>{"chosen.zfp"});
}

TEST_F(RoundTrip, SavingReplacesAnExistingProjectWhole) {
  auto edit = make_edit();
  build_rich_edit(*edit);
  const std::string path = dir_.file("p.zfp");
  // This is 20 MiB of filler, far more than the project takes. If the save wrote over the start
  // without cutting off the rest, the file would still be 20 MiB and fail the limit of 1 MiB.
  write_file(path, std::string(20u << 20, 'x'));
  ASSERT_EQ(save(*edit, path), 1);
  EXPECT_LT(std::filesystem::file_size(path), 1u << 20);
  EXPECT_EQ(folder_files(), std::vector<std::string>{"p.zfp"});
  auto second = make_edit();
  EXPECT_EQ(load(*second, path), 1);
}

TEST_F(RoundTrip, HeadIsReadAndRewrittenInPlace) {
  auto edit = make_edit();
  build_rich_edit(*edit);
  edit->image().session_flags |= kSessionBatchFinished;
  const std::string path = dir_.file("job.zfp");
  ASSERT_EQ(save(*edit, path), 1);

  const auto head = read_project_head(path);
  ASSERT_TRUE(head);
  EXPECT_TRUE(std::equal(head->begin(), head->end(), edit->image_bytes().begin()));

  std::array<std::byte, kProjectHeadSize> changed = *head;
  const char out[] = "/out/other.avi";
  // sizeof out counts the closing NUL, so the new path ends there and no remainder of the old one
  // can follow it. The field has to lie within the head for this to reach the file.
  std::memcpy(changed.data() + offsetof(EditSessionImage, output_path), out, sizeof out);
  {
    // The block closes the file before the load opens it by path.
    File file(path, File::Mode::read_write);
    ASSERT_TRUE(rewrite_project_head(file, changed));
  }
  auto second = make_edit();
  ASSERT_EQ(load(*second, path), 1);
  EXPECT_EQ(second->output_path(), "/out/other.avi");
  EXPECT_NE(second->image().session_flags & kSessionBatchFinished, 0u);

  // Foreign files are neither read nor touched.
  const std::string foreign = dir_.file("foreign.zfp");
  const std::string text(600, 'q');
  write_file(foreign, text);
  EXPECT_FALSE(read_project_head(foreign));
  {
    File file(foreign, File::Mode::read_write);
    // The rewrite must check the file before writing: the text is compared afterwards to show that
    // a refusal left it untouched.
    EXPECT_FALSE(rewrite_project_head(file, changed));
  }
  EXPECT_EQ(read_file(foreign), text);
  EXPECT_FALSE(read_project_head(dir_.file("absent.zfp")));
}

TEST_F(RoundTrip, LoadsFromAnOpenHandleWithoutTakingItsPath) {
  auto edit = make_edit();
  build_rich_edit(*edit);
  const std::string path = dir_.file("p.zfp");
  ASSERT_EQ(save(*edit, path), 1);
  File file(path, File::Mode::read);
  // Moves the handle off the start; the load must find the beginning itself and not read from byte
  // 100.
  ASSERT_TRUE(file.seek(100));
  auto second = make_edit();
  ASSERT_EQ(load_project(*second, "", 0, context_, &file), 1);
  EXPECT_EQ(second->project_path(), "");
  EXPECT_EQ(second->frame_count(), 60);
}

TEST_F(RoundTrip, MissingSourceAsksForAReplacement) {
  auto edit = make_edit();
  build_rich_edit(*edit);
  const std::string path = dir_.file("p.zfp");
  ASSERT_EQ(save(*edit, path), 1);
  // The copy is made before the erase, under a path the project does not know, so the one way to
  // it is the replacement.
  synthetic_files()["/moved/b.avi"] = synthetic_files().at("/m/b.avi");
  synthetic_files().erase("/m/b.avi");

  auto second = make_edit();
  answers_ = {kIdOk};
  replacement_ = "/moved/b.avi";
  ASSERT_EQ(load(*second, path), 1);
  EXPECT_EQ(messages_, std::vector<std::string>{message(kStrSourceMissing)});
  EXPECT_EQ(second->source_path(1), "/moved/b.avi");
  EXPECT_NE(second->source_reader(1), nullptr);
  EXPECT_EQ(second->source_file(1).reader.frame_count, 20);
}

TEST_F(RoundTrip, MissingSourceWithoutReplacementClosesTheEditAndLeavesNothing) {
  auto edit = make_edit();
  build_rich_edit(*edit);
  const std::string path = dir_.file("p.zfp");
  ASSERT_EQ(save(*edit, path), 1);
  synthetic_files().erase("/m/b.avi");
  const auto profiles_before = profiles_;

  struct Case {
    const char* what;
    std::deque<int> answers;
    std::optional<std::string> replacement;
    bool quiet;
  };
  // There is one answer for each question, so the number of answers is also the number of messages
  // expected. A replacement that cannot be opened leads to a second question, so the third case
  // has two answers. The quiet case has none and must fail without asking.
  const std::vector<Case> cases = {
      {"Cancel", {kIdCancel}, std::nullopt, false},
      {"dialog cancelled", {kIdOk}, std::nullopt, false},
      {"replacement missing too, then Cancel", {kIdOk, kIdCancel}, "/gone.avi", false},
      {"no boxes (resume)", {}, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    messages_.clear();
    answers_ = c.answers;
    replacement_ = c.replacement;
    context_.settings.quiet = c.quiet;
    auto second = make_edit();
    EXPECT_EQ(load(*second, path), 0);
    EXPECT_EQ(messages_.size(), c.quiet ? 0u : c.answers.size());
    EXPECT_FALSE(second->is_open());
    for (int i = 0; i < kMaxSourceFiles; ++i) {
      EXPECT_EQ(second->source_path(i), "");
      EXPECT_EQ(second->source_reader(i), nullptr);
    }
    EXPECT_EQ(profiles_, profiles_before) << "temporary profiles of the failed load are deleted";
    EXPECT_EQ(second->pasted_image(1), nullptr);
    EXPECT_TRUE(delivered_.empty());
  }
}

}  // namespace
}  // namespace zenfir::test
