/*
 * Checks what the information menu items put into a message box. A hook stands in for the box,
 * records text, title and style, and answers OK, so nothing waits for a user.
 */
#include "core/about_box.h"

#include <gtest/gtest.h>

#include "resources/message_box.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"

namespace zenfir {
namespace {

struct Shown {
  std::string text;
  std::string title;
  MessageStyle style;
};

class AboutBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_message_box_unattended(false);
    set_message_box_hook([this](std::string_view text, std::string_view title, MessageStyle style) {
      shown_.push_back({std::string(text), std::string(title), style});
      return kIdOk;
    });
  }
  // The hook writes into this fixture, so it must not outlive it.
  void TearDown() override { set_message_box_hook({}); }
  std::vector<Shown> shown_;
};

TEST_F(AboutBoxTest, AboutShowsNameAndVersionUnderString1033) {
  ASSERT_TRUE(show_info_box(kCmdAbout, {}));
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_NE(shown_[0].text.find("Zenfir"), std::string::npos);
  EXPECT_NE(shown_[0].text.find("0.99k2"), std::string::npos);
  EXPECT_EQ(shown_[0].title, string_text(1033));
  EXPECT_FALSE(shown_[0].title.empty());
  EXPECT_TRUE(has_style(shown_[0].style, MessageStyle::icon_information));
}

TEST_F(AboutBoxTest, InfoItemsShowTheirListsUnderTheirTitles) {
  InfoLists lists;
  lists.input_plugins = [] { return std::string("reader A\nreader B"); };
  // The pairs are menu item and title string. A list is supplied for 103 alone; the other items
  // must still show their box, with empty text. Item 106 is not among them and shows none.
  const std::pair<int, int> items[] = {{101, 1029}, {103, 1030}, {105, 1031}, {104, 1032}, {107, 1034}, {110, 1044}};
  for (const auto& [menu, title] : items) {
    shown_.clear();
    ASSERT_TRUE(show_info_box(menu, lists)) << menu;
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].title, string_text(title)) << menu;
    EXPECT_EQ(shown_[0].text, menu == 103 ? "reader A\nreader B" : "") << menu;
  }
  shown_.clear();
  EXPECT_FALSE(show_info_box(106, lists));
  EXPECT_TRUE(shown_.empty());
}

}  // namespace
}  // namespace zenfir
