#pragma once

// Job files made by a windowless engine over a small clip made with ffmpeg.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "edit/edit_session.h"
#include "engine/engine.h"
#include "output/batch_jobs.h"
#include "resources/message_box.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace zenfir::test {

// Project files made by a windowless engine over a small clip, each with its output name.
class BatchJobs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static TempDir media;
    clip_ = media.file("clip.avi");
    const ToolResult made = run_tool({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=32x32:rate=10",
                                      "-frames:v", "5", "-c:v", "rawvideo", "-pix_fmt", "bgr24", clip_});
    ffmpeg_error_ = made.exit_code == 0 ? "" : "ffmpeg (Debian package ffmpeg) is needed: " + made.err;
  }
  void SetUp() override { ASSERT_TRUE(ffmpeg_error_.empty()) << ffmpeg_error_; }

  // Job files in `folder` with these numbers; output names out<N>.avi in out_ (none for
  // numbers in `nameless`).
  void make_jobs(const std::filesystem::path& folder, const std::vector<int>& numbers, std::set<int> nameless = {}) {
    EngineOptions options;
    options.user_interface = false;
    auto engine = Engine::create(std::move(options));
    ASSERT_TRUE(engine);
    ASSERT_TRUE(engine->start());
    set_message_box_unattended(true);
    ASSERT_EQ(engine->load(clip_, 0), 1);
    set_message_box_unattended(false);
    for (int n : numbers) {
      engine->edit()->set_output_path(nameless.count(n) ? "" : output(n));
      ASSERT_EQ(engine->save_project(batch_job_path(folder, n).string()), 1);
    }
    engine->stop();
  }
  std::string output(int n) const { return out_.file("out" + std::to_string(n) + ".avi"); }

  static inline std::string clip_;
  static inline std::string ffmpeg_error_;
  TempDir dir_;
  TempDir out_;
};


}  // namespace zenfir::test
