#pragma once

// A fixture for project tests: edits built through the synthetic reader, an in-memory
// profile store, recorded message boxes and filter blocks.

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "edit/edit_session.h"
#include "edit/load.h"
#include "edit/project_file.h"
#include "loading/synthetic_reader.h"
#include "support/temp_dir.h"

namespace zenfir::test {

class ProjectTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<EditSession> make_edit(int max_frames = 2048, int max_width = 1280, int max_height = 720);
  // Two files, a.avi (40 frames) and b.avi (20 frames), with flags, profiles, a
  // compression slot, a pasted image, a selection and info texts.
  void build_rich_edit(EditSession& edit);
  // An open edit of one other file, to see that a refused project leaves it alone.
  void open_bystander(EditSession& edit);
  void expect_bystander_intact(const EditSession& edit);

  int save(EditSession& edit, const std::string& path) { return save_project(edit, path, context_); }
  int load(EditSession& edit, const std::string& path, uint32_t flags = 0) {
    return load_project(edit, path, flags, context_);
  }
  // Files in the temporary folder (names only), sorted.
  std::vector<std::string> folder_files() const;
  std::string message(int id, int a = 0, int b = 0) const;

  SyntheticTable table_;
  TempDir dir_;
  LoadContext load_context_;
  ProjectContext context_;
  std::map<std::string, std::vector<std::byte>, std::less<>> profiles_;
  std::vector<std::string> deleted_profiles_;
  std::string current_profile_ = "Default";
  int profile_saves_ = 0;
  std::vector<ProjectFilterBlock> filter_blocks_;
  std::vector<ProjectFilterBlock> delivered_;
  std::vector<std::string> messages_;
  std::deque<int> answers_;  // answers of OK/Cancel boxes, in order; empty: Cancel
  std::vector<std::string> history_;
  std::optional<std::string> replacement_;
  int loaded_calls_ = 0;
};

std::vector<std::byte> bytes_of(std::string_view text);
std::vector<std::byte> pasted_bitmap(int width, int height, uint8_t seed);

}  // namespace zenfir::test
