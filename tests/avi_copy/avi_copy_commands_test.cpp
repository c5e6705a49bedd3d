// The join and mix commands through their dialogs, with a scripted user.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "edit/edit_session.h"
#include "input/avi_reader.h"
#include "input/reader_table.h"
#include "output/avi_copy_commands.h"
#include "resources/dialog.h"
#include "resources/resource_ids.h"
#include "support/required_tools.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace zenfir {
namespace {

// Records what is told and asked as (string id, text).
UserMessages recorder(std::vector<std::pair<int, std::string>>& shown, int answer = kIdOk) {
  UserMessages messages;
  // The vector is captured by reference, so it must outlive the returned messages. The answer is
  // captured by value and stays fixed for the life of the object.
  messages.on_tell = [&shown](const UserMessage& m) { shown.emplace_back(m.string_id, m.text); };
  messages.on_ask = [&shown, answer](const UserMessage& m) {
    shown.emplace_back(m.string_id, m.text);
    return answer;
  };
  return messages;
}

// True only when exactly one message has been shown since the vector was last empty, so it also
// proves that the earlier calls were silent. The text must name the limit, 32.
bool full_list_message(const std::vector<std::pair<int, std::string>>& shown) {
  return shown.size() == 1 && shown[0].first == kStrJoinListFull && shown[0].second.find("32") != std::string::npos;
}

// The paths name no real files, so add() has to accept them without opening anything. Entries 0 to
// 31 fit and the 33rd call is refused with a message, which leaves last_added() at the last
// accepted path.
TEST(JoinList, HoldsAtMost32Files) {
  std::vector<std::pair<int, std::string>> shown;
  JoinList list;
  for (int i = 0; i < 32; ++i) EXPECT_TRUE(list.add("/f" + std::to_string(i) + ".avi", recorder(shown)));
  EXPECT_TRUE(shown.empty());
  EXPECT_FALSE(list.add("/f32.avi", recorder(shown)));
  EXPECT_EQ(list.paths().size(), 32u);
  EXPECT_TRUE(full_list_message(shown));
  EXPECT_EQ(list.last_added(), "/f31.avi");
  list.remove(0);
  // An index past the end must be harmless: the front is still "/f1.avi", which moved up when
  // entry 0 was removed.
  list.remove(99);
  EXPECT_EQ(list.paths().front(), "/f1.avi");
}

// The number counts up with its width kept, 08, 09, 10, and the gap at 11 ends the series, so
// clip12 is not reached. The result counts the starting file too. The files hold just "x", so
// members are found by existence, not by content.
TEST(JoinList, SeriesAddStopsAtTheFirstMissingMember) {
  test::TempDir dir;
  for (const char* name : {"clip08.avi", "clip09.avi", "clip10.avi", "clip12.avi"}) test::write_file(dir.file(name), "x");
  std::vector<std::pair<int, std::string>> shown;
  JoinList list;
  EXPECT_EQ(list.add_series(dir.file("clip08.avi"), recorder(shown)), 3);
  EXPECT_EQ(list.paths(), (std::vector<std::string>{dir.file("clip08.avi"), dir.file("clip09.avi"), dir.file("clip10.avi")}));
  // Near the limit the series is cut where the list is full.
  JoinList nearly_full;
  // The same path 31 times gives 31 entries, since duplicates are not merged. One slot is left:
  // clip08 takes it and clip09 triggers the message, so the result is 1.
  for (int i = 0; i < 31; ++i) nearly_full.add("/f.avi", recorder(shown));
  EXPECT_EQ(nearly_full.add_series(dir.file("clip08.avi"), recorder(shown)), 1);
  EXPECT_TRUE(full_list_message(shown));
}

// Gives each test an AVI reader table, an idle edit session and a command context whose messages
// land in messages_. A test scripts the user by installing a dialog runner before it calls
// avi_join or avi_mix.
class AviCopyCommands : public testing::Test {
 protected:
  void SetUp() override {
    // A failed assertion here skips the test body, but gtest still runs TearDown.
    ASSERT_TRUE(test::tools_present({"ffmpeg", "ffprobe"}));
    ReaderTableConfig config;
    config.builtins = {&avi_file_reader()};
    config.use_cache = false;
    table_.startup(std::move(config));
    SessionGeometry geometry;
    geometry.max_width = 64;
    geometry.max_height = 64;
    geometry.max_frames = 1000;
    edit_ = EditSession::create(geometry);
    ASSERT_TRUE(edit_);
    context_.copy.table = &table_;
    context_.copy.messages = recorder(messages_);
    context_.copy.abort_check = [] { return false; };
  }
  void TearDown() override {
    // The runner is installed through a free function and outlives the test body, while its
    // lambdas hold references to that body's locals. Clearing it keeps a later test from calling
    // into them.
    set_dialog_runner({});
    table_.shutdown();
  }
  // Makes a 30 fps MJPEG clip without sound. A failed run is recorded as a test failure and the
  // path is returned anyway, so the caller carries on.
  std::string make_avi(const std::string& name, int frames) {
    const std::string path = dir_.file(name);
    const test::ToolResult r = test::run_tool({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
                                               "testsrc2=size=64x48:rate=30", "-frames:v", std::to_string(frames),
                                               "-c:v", "mjpeg", path});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return path;
  }
  test::TempDir dir_;
  ReaderTable table_;
  std::unique_ptr<EditSession> edit_;
  AviCopyCommandContext context_;
  std::vector<std::pair<int, std::string>> messages_;
};

TEST_F(AviCopyCommands, JoinThroughTheDialog) {
  make_avi("part1.avi", 10);
  make_avi("part2.avi", 5);
  make_avi("part3.avi", 7);
  // Stands in for the file picker. The hook's add-series command gets part1.avi from it and
  // expands that to all three parts.
  context_.choose_file = [&](const std::string&, std::string_view, bool) -> std::optional<std::string> {
    return dir_.file("part1.avi");
  };
  std::vector<std::string> listed;
  set_dialog_runner([&](const DialogTemplate&, DialogSlots& slots, std::string_view, const DialogCommandHook& hook) {
    // The hook edits a working copy, and the command sees the result only once the copy is
    // assigned back to slots before OK is returned.
    DialogSlots working = slots;
    hook(kCtlAvichainAddSeries, working);
    listed = working.list[kCtlAvichainFiles - kDialogListBase].items;
    working.set_text(4, dir_.file("joined.avi"));
    working.set_text(0, "a title");
    slots = working;
    return kDialogOk;
  });
  EXPECT_EQ(avi_join(*edit_, context_), 1);
  EXPECT_EQ(listed.size(), 3u);
  const test::ToolResult r = test::run_tool({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                             "stream=nb_read_frames", "-of", "csv=p=0", dir_.file("joined.avi")});
  // 10 + 5 + 7 frames. The clips have no sound, so ffprobe prints a single line and no stream
  // selection is needed.
  EXPECT_EQ(r.out, "22\n");
  EXPECT_FALSE(edit_->is_busy());
}

// Covers two ways to do nothing: the user cancels, or presses OK with an output path but an empty
// file list. Both return 0 without a message, and the second must not create the output.
TEST_F(AviCopyCommands, CancelledOrEmptyWritesNothing) {
  set_dialog_runner([&](const DialogTemplate&, DialogSlots&, std::string_view, const DialogCommandHook&) {
    return kDialogCancel;
  });
  EXPECT_EQ(avi_join(*edit_, context_), 0);
  EXPECT_EQ(avi_mix(*edit_, context_), 0);
  set_dialog_runner([&](const DialogTemplate&, DialogSlots& slots, std::string_view, const DialogCommandHook&) {
    slots.set_text(4, dir_.file("o.avi"));
    return kDialogOk;
  });
  EXPECT_EQ(avi_join(*edit_, context_), 0);
  EXPECT_TRUE(messages_.empty());
  EXPECT_FALSE(std::filesystem::exists(dir_.file("o.avi")));
}

// The edit's file does not exist on disk, so the proposals come from its name alone: the file
// itself as video, the same stem with .wav as audio, and its directory with a trailing slash as
// output. The runner copies the slots before it cancels.
TEST_F(AviCopyCommands, MixProposesFromTheEditsFile) {
  ASSERT_TRUE(edit_->set_file_path(dir_.file("movie.avi")));
  std::string video, audio, output;
  set_dialog_runner([&](const DialogTemplate&, DialogSlots& slots, std::string_view, const DialogCommandHook&) {
    video = slots.text[5];
    audio = slots.text[6];
    output = slots.text[4];
    return kDialogCancel;
  });
  EXPECT_EQ(avi_mix(*edit_, context_), 0);
  EXPECT_EQ(video, dir_.file("movie.avi"));
  EXPECT_EQ(audio, dir_.file("movie.wav"));
  EXPECT_EQ(output, dir_.path().string() + "/");
}

}  // namespace
}  // namespace zenfir
