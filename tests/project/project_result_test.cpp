// The typed results of project loads and saves that fail, and what reaches the user: the
// reporter of the project hooks, never a box.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "edit/project_file.h"
#include "project_test_support.h"
#include "resources/message_box.h"
#include "resources/resource_ids.h"
#include "support/recorded_messages.h"

namespace zenfir::test {
namespace {

// Swaps the message hooks of both contexts for a recorder, so a test can read what was told and
// what was asked. messages_ still belongs to the fixture's own boxes and has to stay empty until
// TearDown.
class ProjectResults : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    // Set after ProjectTest::SetUp() so that the base cannot put its own hooks over the reporter.
    context_.hooks.messages = recorded_.reporter();
    load_context_.hooks.messages = recorded_.reporter();
  }
  void TearDown() override {
    EXPECT_TRUE(messages_.empty()) << "a project operation showed a box: " << messages_.front();
    ProjectTest::TearDown();
  }
  // A saved project whose second source has gone.
  std::string project_with_missing_source() {
    auto edit = make_edit();
    build_rich_edit(*edit);
    const std::string path = dir_.file("p.zfp");
    EXPECT_EQ(save(*edit, path), 1);
    // The source goes after the save, since the rich edit is built with it and the stored project
    // must still refer to it.
    synthetic_files().erase("/m/b.avi");
    return path;
  }

  RecordedMessages recorded_;
};

TEST_F(ProjectResults, AFileThatCannotBeReadIsNamedAndToldByTheCaller) {
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the loads open it.
  std::ofstream(dir_.file("damaged.zfp")) << "not a project at all, but long enough to be read as one";
  const struct {
    std::string name;
    ProjectFailure failure;
    int message;
  } cases[] = {
      {"absent.zfp", ProjectFailure::unreadable, kStrReadFailed},
      {"damaged.zfp", ProjectFailure::refused, kStrNotSupported},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    recorded_.told.clear();
    auto edit = make_edit();
    open_bystander(*edit);
    const ProjectResult result = try_load_project(*edit, dir_.file(c.name), 0, context_);
    EXPECT_EQ(result.failure, c.failure);
    ASSERT_TRUE(result.message);
    EXPECT_EQ(result.message->string_id, c.message);
    EXPECT_EQ(result.message->text, message(c.message));
    EXPECT_EQ(result.message->style, MessageStyle::ok | MessageStyle::icon_warning);
    EXPECT_TRUE(recorded_.told.empty()) << "the failure is the caller's to tell";
    expect_bystander_intact(*edit);

    // load() on the same file must tell exactly the message that try_load_project() merely
    // returned.
    EXPECT_EQ(load(*edit, dir_.file(c.name)), 0);
    ASSERT_EQ(recorded_.told.size(), 1u);
    EXPECT_EQ(recorded_.told[0], *result.message);

    recorded_.told.clear();
    context_.settings.quiet = true;
    EXPECT_EQ(load(*edit, dir_.file(c.name)), 0);
    EXPECT_TRUE(recorded_.told.empty()) << "a quiet load tells nothing";
    // context_ outlives the loop pass, so quiet has to be reset or the next case would expect a
    // message that is not told.
    context_.settings.quiet = false;
  }
}

TEST_F(ProjectResults, AMissingSourceIsAskedThroughTheReporter) {
  const std::string path = project_with_missing_source();
  bool chooser_asked = false;
  context_.hooks.choose_replacement_source = [&](std::string_view) -> std::optional<std::string> {
    chooser_asked = true;
    return std::nullopt;
  };
  // The second and third cases give the same answer, OK, and differ in whether somebody is there:
  // unattended skips the chooser, otherwise it is called and returns nothing. Both end as
  // source_missing.
  const struct {
    int answer;
    bool unattended;
    bool chooser;
  } cases[] = {
      {kIdCancel, false, false},
      {kIdOk, true, false},  // nobody there to choose a file
      {kIdOk, false, true},  // the chooser is cancelled
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    recorded_.asked.clear();
    recorded_.answers = {c.answer};
    recorded_.unattended = c.unattended;
    chooser_asked = false;
    auto edit = make_edit();
    const ProjectResult result = try_load_project(*edit, path, 0, context_);
    EXPECT_EQ(result.failure, ProjectFailure::source_missing);
    // No message is handed back because the question has already told the user what is missing.
    EXPECT_FALSE(result.message);
    ASSERT_EQ(recorded_.asked_ids(), std::vector<int>{kStrSourceMissing});
    EXPECT_EQ(recorded_.asked[0].style, MessageStyle::ok_cancel | MessageStyle::icon_question);
    EXPECT_EQ(chooser_asked, c.chooser);
    EXPECT_FALSE(edit->is_open());
  }
  EXPECT_TRUE(recorded_.told.empty());
}

TEST_F(ProjectResults, AProjectThatCannotBeCreatedIs1002) {
  auto edit = make_edit();
  build_rich_edit(*edit);
  const std::string target = dir_.file("missing-folder/x.zfp");
  const ProjectResult result = try_save_project(*edit, target, context_);
  EXPECT_EQ(result.failure, ProjectFailure::not_created);
  ASSERT_TRUE(result.message);
  EXPECT_EQ(result.message->string_id, kStrCreateFailed);
  EXPECT_EQ(result.message->style, MessageStyle::ok | MessageStyle::icon_stop);
  EXPECT_TRUE(recorded_.told.empty());
  // The try_ form has told nothing so far, so the one recorded message must come from this save().
  EXPECT_EQ(save(*edit, target), 0);
  EXPECT_EQ(recorded_.told_ids(), std::vector<int>{kStrCreateFailed});
}

}  // namespace
}  // namespace zenfir::test
