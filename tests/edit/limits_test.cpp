/*
 * Holds the limits on source size, number of files and number of frames to their exact edges,
 * together with the message each refusal shows. A ShownMessages object is made before the first
 * check of a test, because it catches the boxes through a hook, and the check reports through its
 * `boxes`. The file and frame tests work on the EditSession that the fixture creates anew for each
 * of them.
 */
#include "edit/limits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources/message_box.h"
#include "session_fixture.h"

namespace zenfir {
namespace {

using test::SessionTest;

// Collects every message box shown while it lives; `boxes` is the reporter that shows
// them, as the Engine hands it to the checks.
class ShownMessages {
 public:
  // The hook keeps `this`, so the object must stay where it is until its destructor clears the
  // hook.
  ShownMessages() {
    set_message_box_hook([this](std::string_view text, std::string_view, MessageStyle) {
      texts.emplace_back(text);
      return kIdOk;
    });
  }
  ~ShownMessages() { set_message_box_hook({}); }
  std::vector<std::string> texts;
  const UserMessages boxes = boxed_user_messages();
};

TEST(Limits, SourceSizeAgainstTheMaximumAndTheSmallestImage) {
  SessionGeometry geometry;  // 1280 × 720
  const struct {
    int width, height;
    // Empty means the size is accepted; otherwise the message number and the two limits it quotes.
    std::optional<LimitMessage> problem;
  } cases[] = {
      {33, 32, std::nullopt},
      {32, 32, std::nullopt},
      {1280, 720, std::nullopt},
      {31, 100, LimitMessage{1007, 32, 32}},
      {100, 31, LimitMessage{1007, 32, 32}},
      {1281, 720, LimitMessage{1006, 1280, 720}},
      {1280, 721, LimitMessage{1006, 1280, 720}},
      {2000, 16, LimitMessage{1006, 1280, 720}},  // too large wins, as the loader checks it first
  };
  for (const auto& c : cases) EXPECT_EQ(source_size_problem(c.width, c.height, geometry), c.problem)
                                  << c.width << "x" << c.height;
}

TEST(Limits, RefusedSizeShowsItsMessageWithTheLimits) {
  ShownMessages shown;
  EXPECT_FALSE(check_source_limits(31, 100, SessionGeometry{}, shown.boxes));
  EXPECT_TRUE(check_source_limits(33, 32, SessionGeometry{}, shown.boxes));
  // One text after two calls: the accepted 33x32 showed nothing.
  ASSERT_EQ(shown.texts.size(), 1u);
  EXPECT_NE(shown.texts[0].find("32x32"), std::string::npos) << shown.texts[0];
}

TEST_F(SessionTest, TheSixtyFifthFileIsRefusedWithMessage1005) {
  ShownMessages shown;
  for (int file = 0; file < 63; ++file) ASSERT_TRUE(edit().set_source_path(file, "/media/x"));
  // Files 0 to 62 are taken, so the answer is the next free index, 63; once that is filled too,
  // nothing is left to return.
  EXPECT_EQ(check_file_limit(edit(), shown.boxes), 63);
  ASSERT_TRUE(edit().set_source_path(63, "/media/x"));
  EXPECT_EQ(check_file_limit(edit(), shown.boxes), std::nullopt);
  ASSERT_EQ(shown.texts.size(), 1u);
  EXPECT_NE(shown.texts[0].find("64"), std::string::npos) << shown.texts[0];
}

TEST_F(SessionTest, FramesBeyondTheMaximumAreDroppedWithMessage1008) {
  ShownMessages shown;
  EXPECT_EQ(check_frame_limit(edit(), 0, 1024, shown.boxes), 1024);
  EXPECT_EQ(check_frame_limit(edit(), 1000, 24, shown.boxes), 24);
  EXPECT_TRUE(shown.texts.empty());
  // The result is how many of the new frames still fit: 1000 + 25 passes 1024 by one, so 24 stay,
  // while a full edit takes 0.
  EXPECT_EQ(check_frame_limit(edit(), 1000, 25, shown.boxes), 24);
  EXPECT_EQ(check_frame_limit(edit(), 1024, 1, shown.boxes), 0);
  ASSERT_EQ(shown.texts.size(), 2u);
  EXPECT_NE(shown.texts[0].find("1024"), std::string::npos) << shown.texts[0];
}

}  // namespace
}  // namespace zenfir
