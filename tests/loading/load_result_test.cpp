// The typed result of a load that fails, and what reaches the user: only the reporter of
// the load's hooks, never a box.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "edit/edit_session.h"
#include "edit/limits.h"
#include "edit/load.h"
#include "loading/synthetic_reader.h"
#include "resources/message_box.h"
#include "resources/resource_ids.h"
#include "support/recorded_messages.h"

namespace zenfir::test {
namespace {

// Gives each test a closed edit limited to 1280 × 720 and 1024 frames, readers that serve the
// entries of synthetic_files(), and a recorder as the load's reporter. Message boxes are counted
// separately, so a load that goes round the reporter fails the test in TearDown.
class LoadResults : public ::testing::Test {
 protected:
  void SetUp() override {
    // The table of files lives outside the fixture, so entries of an earlier test in the same
    // process would still be there.
    synthetic_files().clear();
    set_message_box_unattended(false);
    set_message_box_hook([this](std::string_view, std::string_view, MessageStyle) {
      ++boxes_;
      return kIdOk;
    });
    SessionGeometry geometry;
    geometry.max_width = 1280;
    geometry.max_height = 720;
    geometry.max_frames = 1024;
    edit_ = EditSession::create(geometry);
    ASSERT_TRUE(edit_);
    context_.readers = &table_.table();
    context_.hooks.messages = recorded_.reporter();
  }
  void TearDown() override {
    // The edit closes while the counting hook is still set, so a box shown during closing is
    // caught too. The hook holds this fixture's address and must be gone before the fixture is.
    edit_.reset();
    set_message_box_hook({});
    EXPECT_EQ(boxes_, 0) << "a load below the engine showed a box";
  }

  // Declared before the edit, so it is destroyed after it; context_ keeps a pointer to its table.
  SyntheticTable table_;
  std::unique_ptr<EditSession> edit_;
  LoadContext context_;
  RecordedMessages recorded_;
  int boxes_ = 0;
};

TEST_F(LoadResults, EachRefusalNamesWhatFailedAndLeavesTheTellingToTheCaller) {
  SyntheticMedia tiny;
  tiny.width = 16;
  tiny.height = 16;
  synthetic_files()["/m/tiny.avi"] = tiny;
  // A readable clip of default size: its case fails only because audio is asked for while no edit
  // is open.
  synthetic_files()["/m/clip.avi"] = SyntheticMedia{};

  const struct {
    const char* name;
    uint32_t flags;
    LoadFailure failure;
    int message;
  } cases[] = {
      {"/m/nobody-reads-this.avi", 0, LoadFailure::no_reader, kStrNoReader},
      {"/m/tiny.avi", 0, LoadFailure::source_limit, kStrImageTooSmall},
      {"/m/clip.avi", kLoadAudio, LoadFailure::not_supported, kStrNotSupported},  // no edit to add to
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The load_file call of the previous round left its message here.
    recorded_.told.clear();
    const LoadResult result = try_load_file(*edit_, c.name, c.flags, context_);
    EXPECT_FALSE(result.loaded());
    EXPECT_EQ(result.failure, c.failure);
    ASSERT_TRUE(result.message);
    EXPECT_EQ(result.message->string_id, c.message);
    EXPECT_EQ(result.message->style, MessageStyle::ok | MessageStyle::icon_warning);
    EXPECT_EQ(result.message->text, format_string(c.message, kMinImageSide, kMinImageSide));
    EXPECT_TRUE(recorded_.told.empty()) << "the failure is the caller's to tell";

    // The same failure through load_file: it returns 0 and passes on, exactly once, the message
    // that try_load_file only returned.
    EXPECT_EQ(load_file(*edit_, c.name, c.flags, context_), 0);
    ASSERT_EQ(recorded_.told.size(), 1u);
    EXPECT_EQ(recorded_.told[0], *result.message);
    // Also keeps the rounds independent, since the audio case needs an edit that is still closed.
    EXPECT_FALSE(edit_->is_open());
  }
}

TEST_F(LoadResults, AudioFromAFileWithoutAudioIsNotSupportedAndKeepsTheEdit) {
  synthetic_files()["/m/clip.avi"] = SyntheticMedia{};  // video only
  // With an edit open, the refusal below can only come from the clip's lack of audio, unlike the
  // audio case of the previous test.
  ASSERT_EQ(load_file(*edit_, "/m/clip.avi", 0, context_), 1);
  const LoadResult result = try_load_file(*edit_, "/m/clip.avi", kLoadAudio, context_);
  EXPECT_EQ(result.failure, LoadFailure::not_supported);
  ASSERT_TRUE(result.message);
  EXPECT_EQ(result.message->string_id, kStrNotSupported);
  EXPECT_TRUE(recorded_.told.empty());
  EXPECT_TRUE(edit_->is_open());
  EXPECT_EQ(edit_->frame_count(), 30);
}

TEST_F(LoadResults, ACancelledDialogAndAFailedProjectHaveNothingToTell) {
  // An empty name makes the load ask this hook for a file; nullopt is the user's cancel.
  context_.hooks.choose_file = [](LoadDialogRequest&) -> std::optional<std::string> { return std::nullopt; };
  LoadResult result = try_load_file(*edit_, "", 0, context_);
  EXPECT_EQ(result.failure, LoadFailure::cancelled);
  EXPECT_FALSE(result.message);

  context_.hooks.load_project = [](const std::string&, uint32_t) { return false; };
  result = try_load_file(*edit_, "/m/p.zfp", kLoadProject, context_);
  EXPECT_EQ(result.failure, LoadFailure::project);
  EXPECT_FALSE(result.message) << "project loading tells its own failure";
  // With no message in the result, load_file has nothing to pass on and just returns 0.
  EXPECT_EQ(load_file(*edit_, "/m/p.zfp", kLoadProject, context_), 0);
  EXPECT_TRUE(recorded_.told.empty());
}

TEST_F(LoadResults, FramesBeyondTheMaximumAreToldWhileTheLoadGoesOn) {
  SyntheticMedia long_clip;
  // Six more than the session's 1024: the load succeeds with the first limit's worth of frames,
  // and the notice goes to the reporter, as a successful result carries no message.
  long_clip.frames = 1030;
  synthetic_files()["/m/long.avi"] = long_clip;
  const LoadResult result = try_load_file(*edit_, "/m/long.avi", 0, context_);
  EXPECT_TRUE(result.loaded());
  EXPECT_FALSE(result.message);
  EXPECT_EQ(recorded_.told_ids(), std::vector<int>{kStrTooManyFrames});
  EXPECT_EQ(edit_->frame_count(), 1024);
}

TEST_F(LoadResults, WithoutAReporterNothingIsShown) {
  // An empty reporter must be tolerated, and TearDown checks that no box takes its place.
  context_.hooks.messages = {};
  EXPECT_EQ(load_file(*edit_, "/m/nobody-reads-this.avi", 0, context_), 0);
  EXPECT_TRUE(recorded_.told.empty());
}

}  // namespace
}  // namespace zenfir::test
