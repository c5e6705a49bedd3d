// The typed results of outputs that fail, and what reaches the user: the reporter of the
// save services (not told with SAVE_SILENT), never a box.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "output/output_progress.h"
#include "output/save_output.h"
#include "resources/message_box.h"
#include "resources/resource_ids.h"
#include "save_fixture.h"
#include "support/recorded_messages.h"
#include "support/required_tools.h"
#include "support/temp_dir.h"

namespace zenfir::test {
namespace {

// Runs outputs of a ten-frame clip with a recording reporter in the services and a counting hook
// on message boxes. Every test therefore also checks, in TearDown, that no box was shown.
class OutputResults : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tools_present({"ffmpeg", "ffprobe"}));
    clip_ = dir_.file("clip.avi");
    ASSERT_TRUE(make_clip(clip_, 10));
    edit_ = open_edit(clip_);
    ASSERT_TRUE(edit_);
    set_message_box_unattended(false);
    // The hook answers OK at once, so a box shown by mistake is counted instead of blocking the
    // run. It holds a pointer to the fixture, which is why TearDown removes it.
    set_message_box_hook([this](std::string_view, std::string_view, MessageStyle) {
      ++boxes_;
      return kIdOk;
    });
    clear_output_abort();
    services_ = test_services();
    services_.skip_dialog = true;
    services_.messages = recorded_.reporter();
    // The short delay keeps the case whose file cannot be created from slowing the test.
    services_.writer_options.create_retry_delay = std::chrono::milliseconds(1);
  }
  void TearDown() override {
    set_message_box_hook({});
    clear_output_abort();
    EXPECT_EQ(boxes_, 0) << "an output showed a box";
  }

  // Members are destroyed in reverse order, so the session that reads the clip goes before the
  // directory that holds it.
  TempDir dir_;
  std::string clip_;
  std::unique_ptr<EditSession> edit_;
  SaveServices services_;
  RecordedMessages recorded_;
  int boxes_ = 0;
};

TEST_F(OutputResults, AFileThatCannotBeCreatedOrWouldReplaceTheSourceIsNamed) {
  // The first path lies in a folder that does not exist; the second is the clip the session itself
  // is reading.
  const struct {
    std::string path;
    OutputFailure failure;
    int message;
  } cases[] = {
      {dir_.file("missing-folder/out.avi"), OutputFailure::not_created, kStrCreateFailed},
      {clip_, OutputFailure::replaces_source, kStrOverwriteSource},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Both modes must return the same failure and message. SAVE_SILENT changes only whether the
    // reporter hears of it.
    for (const uint32_t mode : {uint32_t{0}, uint32_t{SAVE_SILENT}}) {
      // The recorder is shared by all the runs, so old entries would spoil the count of one below.
      recorded_.told.clear();
      ASSERT_TRUE(edit_->set_output_path(c.path));
      const OutputResult result = run_output(*edit_, mode, services_);
      EXPECT_EQ(result.failure, c.failure);
      EXPECT_EQ(result.code, 0);
      ASSERT_TRUE(result.message) << "also kept when nothing is told";
      EXPECT_EQ(result.message->string_id, c.message);
      EXPECT_EQ(result.message->text, format_string(c.message));
      EXPECT_EQ(result.message->style, MessageStyle::ok | MessageStyle::icon_stop);
      if (mode & SAVE_SILENT) {
        EXPECT_TRUE(recorded_.told.empty());
      } else {
        ASSERT_EQ(recorded_.told.size(), 1u);
        EXPECT_EQ(recorded_.told[0], *result.message);
      }
      // save_output gives only the code, so the same failure must come back as 0. It runs silently
      // and after the checks on recorded_.
      EXPECT_EQ(save_output(*edit_, SAVE_SILENT, services_), 0);
    }
  }
  // A failed output must not create the missing folder on its way.
  EXPECT_FALSE(std::filesystem::exists(dir_.file("missing-folder")));
}

TEST_F(OutputResults, AnOutputThatIsWrittenHasNothingToTell) {
  ASSERT_TRUE(edit_->set_output_path(dir_.file("out.avi")));
  const OutputResult result = run_output(*edit_, 0, services_);
  EXPECT_TRUE(result.done());
  EXPECT_EQ(result.code, 1);
  EXPECT_FALSE(result.message);
  EXPECT_TRUE(recorded_.told.empty());
  EXPECT_TRUE(std::filesystem::exists(dir_.file("out.avi")));
}

TEST_F(OutputResults, AnAbortIsNamedWithoutAMessage) {
  // These services ask for an abort while frame 3 of the 10 is rendered. Replacing the whole
  // object drops what SetUp put in it, so the dialog setting and the reporter are set again.
  services_ = test_services(3);
  services_.skip_dialog = true;
  services_.messages = recorded_.reporter();
  ASSERT_TRUE(edit_->set_output_path(dir_.file("aborted.avi")));
  const OutputResult result = run_output(*edit_, 0, services_);
  // An abort has its own failure value, so a caller can tell it from an error although neither the
  // result nor the reporter carries a message.
  EXPECT_EQ(result.failure, OutputFailure::aborted);
  EXPECT_FALSE(result.message);
  EXPECT_TRUE(recorded_.told.empty());
}

}  // namespace
}  // namespace zenfir::test
