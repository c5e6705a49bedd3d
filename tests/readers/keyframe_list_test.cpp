// Keyframe list files: export of the marks as shown frame numbers, import of hand-made
// and hostile lists, and the failures that are reported.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/edit_session.h"
#include "edit/frame_flags.h"
#include "edit/keyframe_list.h"
#include "resources/resource_ids.h"
#include "support/temp_dir.h"

using namespace std::string_literals;

namespace zenfir {
namespace {

// Checks keyframe lists both as text and as files. A session from edit_of gets its flag column set
// by hand, an export or import runs on it, and marks turns the column back into frame indices to
// compare. A list holds shown numbers, which are the frame index plus startframe, so the same text
// means different frames under another startframe. The file tests also record what the chooser was
// offered and which message ids were told.
std::unique_ptr<EditSession> edit_of(int frames) {
  SessionGeometry geometry;
  geometry.max_width = 64;
  geometry.max_height = 64;
  geometry.max_frames = 1000;
  auto edit = EditSession::create(geometry);
  if (edit) edit->set_frame_count(frames);
  return edit;
}

// Tests the keyframe bit alone, so a frame holding only FRAME_MARK is left out. The result is in
// ascending order whatever order the list had, and expected vectors must be written that way.
std::vector<int> marks(const EditSession& edit) {
  std::vector<int> frames;
  for (int i = 0; i < edit.frame_count(); ++i)
    if (edit.columns().flags[i] & FRAME_KEYFRAME) frames.push_back(i);
  return frames;
}

TEST(KeyframeList, ExportWritesShownNumbersWithCrLf) {
  auto edit = edit_of(20);
  ASSERT_TRUE(edit);
  edit->columns().flags[0] = FRAME_KEYFRAME;
  edit->columns().flags[10] = FRAME_KEYFRAME | FRAME_MARK;
  edit->columns().flags[11] = FRAME_MARK;
  // Frames 0 and 10 become 1 and 11 with startframe 1. Frame 11 has no keyframe bit and so gets no
  // line.
  EXPECT_EQ(keyframe_list_text(*edit, 1), "1\r\n11\r\n");
  EXPECT_EQ(keyframe_list_text(*edit, 0), "0\r\n10\r\n");
  EXPECT_EQ(keyframe_list_text(*edit_of(0), 1), "");
}

// Each text goes into an edit that already has a keyframe at 50, so a leftover 50 in the result
// would show that the import added to the old keyframes instead of replacing them.
TEST(KeyframeList, ImportTable) {
  struct Case {
    const char* what;
    std::string text;
    int startframe;
    std::vector<int> want;
  } cases[] = {
      {"the exported list with startframe 0", "1\r\n11\r\n", 0, {1, 11}},
      {"the exported list with startframe 1", "1\r\n11\r\n", 1, {0, 10}},
      {"blanks before the number", " 12\n\t13\n", 1, {}},
      {"text after the number", "12 abc\n13abc\n", 1, {11, 12}},
      {"a tab after the number", "5\t6\n", 1, {4}},
      {"a 20-digit run saturates", "99999999999999999999\n3\n", 1, {2}},
      {"out of range", "0\n21\n20\n-1\n", 1, {19}},
      {"LF only, no last newline", "2\n4", 1, {1, 3}},
      {"CR alone is dropped", "2\r4\n", 1, {23}},
      {"a zero byte ends the file", "2\n\0" "4\n"s, 1, {1}},
      {"control characters dropped", "\x01" "7\x02" "8\n", 1, {77}},
      {"empty lines and letters", "\n\nx\n9\n", 1, {8}},
      {"the same number twice", "3\n3\n", 1, {2}},
      {"nothing valid clears all", "abc\n", 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto edit = edit_of(100);
    ASSERT_TRUE(edit);
    // Only the out-of-range case expects {19}, and it needs exactly 20 frames: 20 maps to index 19
    // and is kept, while 21 maps to 20 and 0 maps to -1, both outside the edit.
    edit->set_frame_count(c.want.size() == 1 && c.want[0] == 19 ? 20 : 100);
    edit->columns().flags[50] = FRAME_KEYFRAME | FRAME_MARK;  // replaced by the import
    apply_keyframe_list(*edit, c.text, c.startframe);
    EXPECT_EQ(marks(*edit), c.want);
    if (edit->frame_count() > 50) {
      // The import may clear the keyframe bit but must leave the other flag bits of the frame as
      // they were.
      EXPECT_TRUE(edit->columns().flags[50] & FRAME_MARK);
    }
  }
}

TEST(KeyframeList, ALongLineIsOneLine) {
  auto edit = edit_of(100);
  // The 200000 letters belong to the line of the 5, and the 6 must still be found after them,
  // giving indices 4 and 5.
  const std::string text = "5" + std::string(200000, 'x') + "\n6\n";
  apply_keyframe_list(*edit, text, 1);
  EXPECT_EQ(marks(*edit), (std::vector<int>{4, 5}));
}

TEST(KeyframeList, FilesRoundTripAndRememberTheExtension) {
  test::TempDir dir;
  auto edit = edit_of(30);
  ASSERT_TRUE(edit);
  ASSERT_TRUE(edit->set_file_path(dir.file("movie.avi")));
  edit->columns().flags[0] = FRAME_KEYFRAME;
  edit->columns().flags[10] = FRAME_KEYFRAME;
  std::string remembered = ".txt";
  std::string proposed, filter;
  std::vector<int> messages;
  KeyframeListContext context;
  context.startframe = 1;
  context.remembered_extension = &remembered;
  context.messages.on_tell = [&](const UserMessage& m) { messages.push_back(m.string_id); };
  context.choose_file = [&](const std::string& p, std::string_view f, bool) -> std::optional<std::string> {
    proposed = p;
    filter = f;
    return dir.file("marks.key");
  };
  EXPECT_EQ(keyframe_list_export(*edit, context), KeyframeListResult::done);
  // The proposal is the edit's own path with its extension replaced by the remembered one.
  EXPECT_EQ(proposed, dir.file("movie.txt"));
  EXPECT_EQ(filter, "TextFile (*.txt)\0*.txt\0AllFile (*.*)\0*.*\0"s);
  EXPECT_EQ(remembered, ".key");
  EXPECT_EQ(test::read_file(dir.file("marks.key")), "1\r\n11\r\n");

  // The file still says 1 and 11. Reading it with startframe 0 gives frames 1 and 11 instead of
  // the exported 0 and 10, which proves that the marks came from the file.
  context.startframe = 0;
  EXPECT_EQ(keyframe_list_import(*edit, context), KeyframeListResult::done);
  EXPECT_EQ(proposed, dir.file("movie.key"));
  // With .key remembered by the export, the text entry is gone from the filter and only the
  // all-files pair remains.
  EXPECT_EQ(filter, "AllFile (*.*)\0*.*\0"s);
  EXPECT_EQ(marks(*edit), (std::vector<int>{1, 11}));
  EXPECT_TRUE(messages.empty());

  // An empty optional stands for a closed dialog; the import then returns cancelled and keeps the
  // marks.
  context.choose_file = [](const std::string&, std::string_view, bool) { return std::optional<std::string>{}; };
  EXPECT_EQ(keyframe_list_import(*edit, context), KeyframeListResult::cancelled);
  EXPECT_EQ(marks(*edit), (std::vector<int>{1, 11}));
}

// The dot counts towards the length: 14 letters make 15 characters and are refused, 13 make 14 and
// are stored. A dot in a folder name is no extension, so /a.d/b stores an empty one.
TEST(KeyframeList, ExtensionsOfFifteenOrMoreAreNotRemembered) {
  std::string remembered = ".txt";
  remember_keyframe_extension(remembered, "/a/b." + std::string(14, 'x'));
  EXPECT_EQ(remembered, ".txt");
  remember_keyframe_extension(remembered, "/a/b." + std::string(13, 'x'));
  EXPECT_EQ(remembered, "." + std::string(13, 'x'));
  remember_keyframe_extension(remembered, "/a.d/b");
  EXPECT_EQ(remembered, "");
  EXPECT_EQ(keyframe_list_filter(".TXT"), "TextFile (*.txt)\0*.txt\0AllFile (*.*)\0*.*\0"s);
}

TEST(KeyframeList, FailuresAreReported) {
  test::TempDir dir;
  auto edit = edit_of(10);
  edit->columns().flags[3] = FRAME_KEYFRAME;
  std::vector<int> messages;
  KeyframeListContext context;
  context.messages.on_tell = [&](const UserMessage& m) { messages.push_back(m.string_id); };
  context.path = dir.file("missing/folder/list.txt");
  EXPECT_EQ(keyframe_list_export(*edit, context), KeyframeListResult::create_failed);
  EXPECT_EQ(keyframe_list_import(*edit, context), KeyframeListResult::read_failed);
  EXPECT_EQ(marks(*edit), (std::vector<int>{3}));  // a list that cannot be read changes nothing
  // A full device: the write fails and says so with the creation message.
  context.path = "/dev/full";
  // On Linux /dev/full can be opened but refuses the written data, so this reaches write_failed
  // where the missing folder gave create_failed.
  EXPECT_EQ(keyframe_list_export(*edit, context), KeyframeListResult::write_failed);
  EXPECT_EQ(messages, (std::vector<int>{kStrCreateFailed, kStrReadFailed, kStrCreateFailed}));
}

}  // namespace
}  // namespace zenfir
