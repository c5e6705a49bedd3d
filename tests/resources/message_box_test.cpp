/*
 * Drives the message boxes without a real window: a hook records text, title and style and returns
 * a chosen answer. The same calls are then made with no hook and in unattended mode, where the
 * answer follows from the style and, when unattended, the text goes to stderr. Further tests cover
 * the string overlay, the classification of printf conversions and the UserMessages reporter built
 * on the same messages. Hook, overlay and unattended flag live outside the fixture, so it resets
 * them around each of its tests.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "resources/format_check.h"
#include "resources/message_box.h"
#include "resources/strings.h"

namespace zenfir {
namespace {

struct Shown {
  std::string text;
  std::string title;
  MessageStyle style;
};

// Every test starts and ends without UI, language or unattended mode.
class MessageBoxTest : public testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  // The recorded boxes need no clearing: each test gets a new fixture object with an empty list.
  static void reset() {
    set_message_box_hook({});
    set_message_box_unattended(false);
    set_string_overlay({});
  }
  // The hook holds this, so it must be removed before the fixture is destroyed, which TearDown
  // does. A second call replaces the answer and keeps the boxes recorded so far.
  void capture(int answer) {
    set_message_box_hook([this, answer](std::string_view text, std::string_view title,
                                        MessageStyle style) {
      // The hook gets views, so the texts are copied to stay valid after the call.
      shown.push_back({std::string(text), std::string(title), style});
      return answer;
    });
  }
  std::vector<Shown> shown;
};

TEST_F(MessageBoxTest, FormatsTheStringWithItsArguments) {
  capture(kIdOk);
  EXPECT_EQ(message_box(1005, MessageStyle::ok, 64), kIdOk);
  // An assertion, because the next lines index the list and would read past its end if no box had
  // arrived.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "同時に読み込めるファイルは64個までです。");
  EXPECT_EQ(shown[0].title, "Zenfir");

  message_box(1007, MessageStyle::ok, 32, 32);
  EXPECT_EQ(shown[1].text, "32x32より小さい画像サイズのファイルは編集できません。");
  // The last argument is another program string; its temporary lives until the whole call ends, so
  // the pointer is valid while the text is formatted.
  message_box(1009, MessageStyle::ok_cancel | MessageStyle::icon_question, 15,
              program_string_text(1013).c_str());
  EXPECT_EQ(shown[2].text,
            "再圧縮するフレームがありますがよろしいですか？\n\n※フレーム15がキーフレームから続いていない。");
  EXPECT_EQ(shown[2].style, MessageStyle::ok_cancel | MessageStyle::icon_question);

  message_box_titled(1028, "情報", MessageStyle::icon_information);
  EXPECT_EQ(shown[3].title, "情報");
  EXPECT_EQ(shown[3].text, "ファイルの情報");
}

TEST_F(MessageBoxTest, LongArgumentsAreNotCut) {
  // Lengths of 3000 and 5000 would overrun a buffer of a few kilobytes. Comparing the whole text
  // also shows that what follows each argument is kept.
  const std::string a(3000, 'a');
  const std::string b(5000, 'b');
  const std::string text = format_string(1045, a.c_str(), b.c_str());
  EXPECT_EQ(text, "複数の操作が同じショートカットキーに割り当てられています\n\n" + a + "\n" + b + "\n");
  EXPECT_EQ(format_string(1042, "out.avi"), "\"out.avi\"を出力中です");
  EXPECT_EQ(format_string(99999), "");
}

struct AnswerCase {
  MessageStyle style;
  bool unattended;
  int answer;
};

TEST_F(MessageBoxTest, AnswersWithoutUserInterfaceAndUnattended) {
  // Without a user interface the answer is the declining button where there is one: Cancel or No,
  // otherwise OK. Unattended, it is the default button, so ok_cancel gives OK, but Cancel with
  // default_second.
  const AnswerCase cases[] = {
      {MessageStyle::ok, false, kIdOk},
      {MessageStyle::ok_cancel, false, kIdCancel},
      {MessageStyle::ok_cancel | MessageStyle::icon_question, false, kIdCancel},
      {MessageStyle::yes_no | MessageStyle::icon_stop, false, kIdNo},
      {MessageStyle::ok | MessageStyle::icon_warning, true, kIdOk},
      {MessageStyle::ok_cancel, true, kIdOk},
      {MessageStyle::ok_cancel | MessageStyle::default_second, true, kIdCancel},
      {MessageStyle::yes_no, true, kIdYes},
      {MessageStyle::yes_no | MessageStyle::default_second, true, kIdNo},
  };
  for (const AnswerCase& c : cases) {
    set_message_box_unattended(c.unattended);
    const auto style = static_cast<uint32_t>(c.style);
    EXPECT_EQ(message_box_default_answer(c.style, c.unattended), c.answer) << style;
    testing::internal::CaptureStderr();
    // SetUp removed the hook, so the box must reach the same answer by itself.
    EXPECT_EQ(message_box(1018, c.style), c.answer) << style;
    const std::string err = testing::internal::GetCapturedStderr();
    if (c.unattended) {
      EXPECT_EQ(err, "Zenfir: 出力を中断しますか？\n");
    } else {
      EXPECT_EQ(err, "");
    }
  }
}

TEST_F(MessageBoxTest, UnattendedModeShowsNoBox) {
  // The hook would answer Cancel; getting OK below shows that it was not asked.
  capture(kIdCancel);
  set_message_box_unattended(true);
  testing::internal::CaptureStderr();
  EXPECT_EQ(message_box(1005, MessageStyle::ok_cancel, 64), kIdOk);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Zenfir: 同時に読み込めるファイルは64個までです。\n");
  EXPECT_TRUE(shown.empty());
}

TEST_F(MessageBoxTest, AnswerThatTheBoxCannotGiveIsReplaced) {
  capture(kIdYes);  // not a button of an OK/Cancel box
  EXPECT_EQ(message_box(1046, MessageStyle::ok_cancel), kIdCancel);
  // Zero is no button either. The replacement is the answer used without a user interface, so here
  // OK, while the OK/Cancel box above gave Cancel.
  capture(0);
  EXPECT_EQ(message_box(1035, MessageStyle::ok), kIdOk);
  capture(kIdNo);
  EXPECT_EQ(message_box_text("continue?", "Zenfir : Application Exception",
                             MessageStyle::yes_no | MessageStyle::icon_stop),
            kIdNo);
  EXPECT_EQ(shown.back().title, "Zenfir : Application Exception");
}

// A language file is user input: a translation that asks for other arguments than the
// caller passes must not be used as a format.
TEST_F(MessageBoxTest, TranslationWithOtherConversionsIsNotTrusted) {
  std::optional<std::string> translation;
  // The overlay refers to the local variable, so each round of the loop changes the translation
  // without installing a new overlay.
  set_string_overlay([&](int id) -> std::optional<std::string> {
    if (id == 1005) return translation;
    return std::nullopt;
  });
  struct Case {
    const char* translated;
    const char* expected;
  };
  // The built-in text takes one integer. A width or a %% leaves that argument list unchanged, so
  // %5d is accepted and pads 64 with three spaces; a different type, count or form brings back the
  // built-in text.
  const Case cases[] = {
      {"At most %d files.", "At most 64 files."},
      {"At most %5d files (100%%).", "At most    64 files (100%)."},
      {"At most %s files.", "同時に読み込めるファイルは64個までです。"},
      {"At most %d files %d.", "同時に読み込めるファイルは64個までです。"},
      {"At most files.", "同時に読み込めるファイルは64個までです。"},
      {"At most %n files.", "同時に読み込めるファイルは64個までです。"},
      {"At most %1$d files.", "同時に読み込めるファイルは64個までです。"},
      {"At most %*d files.", "同時に読み込めるファイルは64個までです。"},
      {"At most %d files %", "同時に読み込めるファイルは64個までです。"},
  };
  for (const Case& c : cases) {
    translation = c.translated;
    EXPECT_EQ(format_string(1005, 64), c.expected) << c.translated;
  }
}

TEST(PrintfArgumentKinds, ClassifiesConversions) {
  struct Case {
    const char* format;
    std::optional<std::vector<char>> kinds;
  };
  using K = std::vector<char>;
  // One letter stands for each argument consumed. A star takes an int of its own ahead of the
  // value, so "%*d" gives two entries, and %% gives none. An empty list is a valid format without
  // arguments, while nullopt is a refused one.
  const Case cases[] = {
      {"plain 100%%", K{}},
      {"%d %i %u %x %X %o %c", K{'i', 'i', 'i', 'i', 'i', 'i', 'i'}},
      {"%hd %hhu", K{'i', 'i'}},
      {"%ld %lld %zu %jd %td", K{'l', 'q', 'z', 'j', 't'}},
      {"%s %-20s %.3s", K{'s', 's', 's'}},
      {"%f %.2lf %Lg %e", K{'f', 'f', 'F', 'f'}},
      {"%*d %.*s %p", K{'*', 'i', '*', 's', 'p'}},
      {"%08x %+d %#o % d", K{'i', 'i', 'i', 'i'}},
      {"%n", std::nullopt},
      {"%2$s", std::nullopt},
      {"%q", std::nullopt},
      {"%ls", std::nullopt},
      {"%Ld", std::nullopt},
      {"end %", std::nullopt},
      {"end %l", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(printf_argument_kinds(c.format), c.kinds) << c.format;
}

// The reporter operations are handed: empty it shows nothing and answers as a run without
// user interface; the boxed one is the boxes, with their unattended lines and answers.
TEST_F(MessageBoxTest, AReporterWithoutHooksTellsNothingAndAnswersAsNoUserInterface) {
  // Installed only to show that it is not reached: it would answer OK and record a box.
  capture(kIdOk);
  const UserMessages nobody;
  nobody.tell(user_message(1005, MessageStyle::ok, 64));
  EXPECT_EQ(nobody.ask(user_message(1018, MessageStyle::ok_cancel)), kIdCancel);
  EXPECT_EQ(nobody.ask(user_message(1018, MessageStyle::yes_no)), kIdNo);
  EXPECT_EQ(nobody.ask(user_message(1018, MessageStyle::ok)), kIdOk);
  EXPECT_FALSE(nobody.unattended());
  EXPECT_TRUE(shown.empty());
}

TEST_F(MessageBoxTest, TheBoxedReporterShowsWhatTheBoxWouldShow) {
  capture(kIdOk);
  const UserMessages boxes = boxed_user_messages();
  // The text is formatted when the message is made, so it can be checked before anything is shown.
  const UserMessage told = user_message(1007, MessageStyle::ok | MessageStyle::icon_warning, 32, 32);
  EXPECT_EQ(told.string_id, 1007);
  EXPECT_EQ(told.text, "32x32より小さい画像サイズのファイルは編集できません。");
  boxes.tell(told);
  // OK comes from the hook; without one this style would give Cancel.
  EXPECT_EQ(boxes.ask(user_message_titled(1028, "情報", MessageStyle::ok_cancel)), kIdOk);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, told.text);
  EXPECT_EQ(shown[0].title, "Zenfir");
  EXPECT_EQ(shown[0].style, MessageStyle::ok | MessageStyle::icon_warning);
  EXPECT_EQ(shown[1].title, "情報");
  EXPECT_FALSE(boxes.unattended());

  // The reporter was made before this switch, so it has to look up the mode at the time of the
  // call. The list of boxes must then stay at two.
  set_message_box_unattended(true);
  EXPECT_TRUE(boxes.unattended());
  testing::internal::CaptureStderr();
  EXPECT_EQ(boxes.ask(user_message(1018, MessageStyle::ok_cancel)), kIdOk);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Zenfir: 出力を中断しますか？\n");
  EXPECT_EQ(shown.size(), 2u);
}

}  // namespace
}  // namespace zenfir
