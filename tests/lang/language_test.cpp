/*
 * Drives a Language through whole loads: a translation file goes into a temporary folder, the
 * setting or the system tag selects it, and load() puts its texts in use. The results are read
 * through free functions such as string_text() and dialog_template(), which take no Language, so
 * what they answer depends on the last load() or release(). Whatever a file lacks or gets wrong is
 * answered from the program's own resources. The StringCache tests need no files and pass in their
 * own lookup function.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "lang/language.h"
#include "platform/guard.h"
#include "platform/settings.h"
#include "resources/dialog.h"
#include "resources/message_box.h"
#include "resources/program_resources.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"
#include "support/temp_dir.h"

namespace zenfir {
namespace {

// A translation with good and bad parts. Strings 0 to 2 describe the file itself: the name the
// setting stores, the information text and the interface font. String 1006 and the menu are there
// to be refused, while string 1005 and the dialog must still be used.
constexpr std::string_view kPartial = R"(language en_US
strings
  0 "English"
  1 "Some English"
  2 "DejaVu Sans"
  1005 "At most %d files at once."
  1006 "Too large: %s"
end
menu CONTEXT
  popup "CONTEXT"
    item 9202 "100%" radio checked
    item 4242 "Not a command"
  end
end
dialog MOVE 160 46
  title "Go to frame"
  edit 32000 "" 7 7 146 12 number
  button 1 "OK" 44 26 52 14 default
  button 2 "Cancel" 101 26 52 14
end
)";

// The members that options_ refers to are declared before language_, so they are destroyed after
// it.
class LanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options_.settings = &ini_;
    options_.folders = std::vector<std::filesystem::path>{dir_.path()};
    options_.system_tag = "ja_JP";  // the program's own language unless a test says otherwise
    // Messages are collected here so that a test can count them and read their words.
    options_.messages.on_tell = [this](const UserMessage& message) { told_.push_back(message); };
  }
  void write(std::string_view name, std::string_view text) { test::write_file(dir_.path() / name, text); }

  test::TempDir dir_;
  IniFile ini_;
  LanguageOptions options_;
  std::vector<UserMessage> told_;
  Language language_;
};

TEST_F(LanguageTest, AChosenFileIsAskedFirstAndTheProgramSecond) {
  write("english.zfl", kPartial);
  ini_.set_string("system", "resource", "English");
  ASSERT_TRUE(language_.load(options_));
  // Entry 0 of the table is the program's own language, so the only file in the folder is entry 1.
  EXPECT_EQ(language_.current(), 1u);
  EXPECT_TRUE(language_.file_in_use());

  EXPECT_EQ(string_text(1005), "At most %d files at once.");
  EXPECT_EQ(format_string(1005, 64), "At most 64 files at once.");
  // Its conversions differ: the program's own text stays.
  EXPECT_EQ(string_text(1006), program_string_text(1006));
  // Not translated: the program's own.
  EXPECT_EQ(string_text(kStrReadFailed), program_string_text(kStrReadFailed));

  ASSERT_NE(dialog_template(kDlgMove), nullptr);
  EXPECT_EQ(dialog_template(kDlgMove)->title, "Go to frame");
  // Compared by address: a dialog the file lacks is the program's own template, not a copy.
  EXPECT_EQ(dialog_template(kDlgSelect), program_resources().find_dialog(kDlgSelect));
  // The menu with a command the program lacks is refused whole.
  EXPECT_EQ(menu_resource(kMenuContext), program_resources().find_menu(kMenuContext));
  EXPECT_EQ(language_.interface_font(), "DejaVu Sans");

  // One message lists what was left out, in the new language where it has the words.
  ASSERT_EQ(told_.size(), 1u);
  EXPECT_EQ(told_[0].string_id, kStrLanguagePartsRefused);
  EXPECT_NE(told_[0].text.find("english.zfl"), std::string::npos);
  EXPECT_NE(told_[0].text.find("4242"), std::string::npos);
  EXPECT_NE(told_[0].text.find("1006"), std::string::npos);

  language_.release();
  EXPECT_EQ(string_text(1005), program_string_text(1005));
  EXPECT_EQ(dialog_template(kDlgMove), program_resources().find_dialog(kDlgMove));
  EXPECT_FALSE(language_.interface_font());
}

// The exception report speaks the language in use; the program's own words are the guard's.
TEST_F(LanguageTest, TheExceptionReportIsWordedInTheLanguageInUse) {
  std::vector<std::string> reports;
  // The hook holds a reference to the local reports, so it has to be removed before the test
  // returns.
  set_fault_report_hook([&reports](const std::string& text) {
    reports.push_back(text);
    return true;
  });
  auto fault = [] {
    return guarded_call("FILTER::func_proc()", "test filter", [] { throw std::runtime_error("broken"); });
  };
  EXPECT_FALSE(fault());

  // In a raw string the backslashes reach the file as they are, so turning \n and \" into
  // characters is left to the reader of the file.
  const std::string english = R"(language en_US
strings
  0 "English"
  1779 "At address \"%s\" the exception \"%s\" occurred.\n\nModule : %s\nNote : %s [%s]\n\nContinue?"
end
)";
  write("english.zfl", english);
  ini_.set_string("system", "resource", "English");
  ASSERT_TRUE(language_.load(options_));
  EXPECT_FALSE(fault());
  // A translation asking for other arguments is not trusted with them.
  write("english.zfl", "language en_US\nstrings\n  0 \"English\"\n  1779 \"%d %s\"\nend\n");
  ASSERT_TRUE(language_.load(options_));
  EXPECT_FALSE(fault());
  language_.release();
  EXPECT_FALSE(fault());
  set_fault_report_hook({});

  // The four faults came before any load, with the English text, with the mismatched text and
  // after release(). Only the second may differ from the program's wording.
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports[0].rfind("アドレス\"0x", 0), 0u) << reports[0];
  EXPECT_EQ(reports[1].rfind("At address \"0x", 0), 0u) << reports[1];
  EXPECT_NE(reports[1].find("Module : Unknown\nNote : FILTER::func_proc() : "), std::string::npos) << reports[1];
  EXPECT_NE(reports[1].find("broken [test filter]"), std::string::npos) << reports[1];
  EXPECT_EQ(reports[2], reports[0]);
  EXPECT_EQ(reports[3], reports[0]);
}

TEST_F(LanguageTest, TheSystemLanguageChoosesWhenTheSettingIsEmpty) {
  write("english.zfl", kPartial);
  // No file is en_GB, so the en_US one is taken for sharing the language.
  options_.system_tag = "en_GB";
  language_.load(options_);
  EXPECT_EQ(language_.current(), 1u);
  EXPECT_EQ(string_text(1005), "At most %d files at once.");
}

TEST_F(LanguageTest, ADeletedChoiceFallsBackToTheSystemLanguageAndEmptiesTheSetting) {
  write("english.zfl", kPartial);
  // No table entry has this name, so the system tag decides, and ja_JP is the program's own entry
  // 0.
  ini_.set_string("system", "resource", "Français");
  options_.system_tag = "ja_JP";
  language_.load(options_);
  EXPECT_EQ(language_.current(), 0u);
  EXPECT_FALSE(language_.file_in_use());
  // The fallback "?" tells an emptied setting from one that is missing.
  EXPECT_EQ(ini_.get_string("system", "resource", "?"), "");
  EXPECT_EQ(string_text(1005), program_string_text(1005));
}

TEST_F(LanguageTest, ADamagedFileIsRefusedWithAMessageAndTheProgramsTextsStay) {
  write("english.zfl", "language en_US\nstrings\n  0 \"English\n");
  options_.system_tag = "en_US";
  language_.load(options_);
  // Only the program's own entry is left: a file refused during the search is not listed.
  EXPECT_EQ(language_.table().size(), 1u);
  EXPECT_FALSE(language_.file_in_use());
  ASSERT_EQ(told_.size(), 1u);
  EXPECT_EQ(told_[0].string_id, kStrLanguageFileRefused);
  EXPECT_NE(told_[0].text.find("english.zfl"), std::string::npos);
  EXPECT_NE(told_[0].text.find("line 3"), std::string::npos);
  EXPECT_EQ(string_text(kStrReadFailed), program_string_text(kStrReadFailed));
}

TEST_F(LanguageTest, AFileDamagedAfterItWasCachedIsRefusedWhenLoaded) {
  // The record stays valid while time and size are unchanged: the file is read whole
  // only when it is used.
  const auto path = dir_.path() / "english.zfl";
  std::string text(kPartial);
  write("english.zfl", text);
  const auto written = std::filesystem::last_write_time(path);
  language_.load(options_);
  language_.release();
  // "e d" is as long as "end", so the file keeps its size while its strings section loses its end.
  text.replace(text.find("end\nmenu"), 3, "e d");
  write("english.zfl", text);
  // Writing changed the file's time, so the old one is put back afterwards; otherwise the cached
  // record would no longer fit.
  std::filesystem::last_write_time(path, written);
  ini_.set_string("system", "resource", "English");
  told_.clear();
  language_.load(options_);
  // Shows that the record was reused, so the damage was found only when the chosen file was read.
  EXPECT_EQ(language_.table()[1].source, LanguageSource::cache);
  EXPECT_FALSE(language_.file_in_use());
  EXPECT_EQ(language_.current(), 0u);
  ASSERT_EQ(told_.size(), 1u);
  EXPECT_EQ(told_[0].string_id, kStrLanguageFileRefused);
}

TEST_F(LanguageTest, TheInformationTextListsTheFiles) {
  EXPECT_EQ(language_.information_text(), program_string_text(kStrNothing));
  write("english.zfl", kPartial);
  language_.load(options_);
  // The file is listed although the system tag ja_JP leaves it unused.
  EXPECT_EQ(language_.information_text(), "Some English ( english.zfl )\n");
}

TEST_F(LanguageTest, TheDialogWritesTheChoiceForTheNextStart) {
  write("english.zfl", kPartial);
  language_.load(options_);
  const LanguageDialogChoice automatic = language_dialog_choice(language_.table(), "");
  ASSERT_EQ(automatic.lines.size(), 3u);
  EXPECT_EQ(automatic.lines[0], program_string_text(kStrAutomatic));
  EXPECT_EQ(automatic.lines[1], "日本語  ( Japanese (ja_JP) )");
  EXPECT_EQ(automatic.lines[2], "English  ( English (en_US) )");
  EXPECT_EQ(automatic.selected, 0);
  EXPECT_EQ(language_dialog_choice(language_.table(), "English").selected, 2);
  EXPECT_EQ(language_dialog_choice(language_.table(), "Gone").selected, 0);

  int pick = 2;
  std::string shown;
  // Stands in for the user: it sets the combo box to pick and answers OK, or Cancel when pick is
  // negative. It refers to locals, so it is removed before the test ends.
  set_dialog_runner([&](const DialogTemplate& tmpl, DialogSlots& slots, std::string_view, const DialogCommandHook&) {
    shown = tmpl.name;
    EXPECT_EQ(slots.combo[0].items, automatic.lines);
    slots.combo[0].selected = pick;
    return pick >= 0 ? kDialogOk : kDialogCancel;
  });
  EXPECT_EQ(run_language_dialog(language_.table(), ini_), kDialogOk);
  EXPECT_EQ(shown, "LANG");
  EXPECT_EQ(ini_.get_string("system", "resource", ""), "English");
  pick = -1;  // Cancel leaves the setting
  EXPECT_EQ(run_language_dialog(language_.table(), ini_), kDialogCancel);
  EXPECT_EQ(ini_.get_string("system", "resource", ""), "English");
  pick = 0;
  EXPECT_EQ(run_language_dialog(language_.table(), ini_), kDialogOk);
  // The automatic choice is stored as an empty string.
  EXPECT_EQ(ini_.get_string("system", "resource", "?"), "");
  set_dialog_runner({});
  // Nothing is reloaded at once.
  EXPECT_EQ(language_.current(), 0u);
}

TEST(StringCache, EachIdIsLookedUpOnceAndEveryTextStaysValid) {
  std::vector<int> asked;
  int generation = 0;
  // The generation in each text shows when it was looked up: id 7 gives "7/0" at first and would
  // give "7/1" after the increment.
  StringCache cache([&](int id) {
    asked.push_back(id);
    return std::to_string(id) + "/" + std::to_string(generation);
  });
  const char* low = cache.text(7);
  const char* high = cache.text(1000);
  ++generation;
  // The same pointer comes back although the lookup would now answer differently, so it was not
  // asked again.
  EXPECT_EQ(cache.text(7), low);
  EXPECT_EQ(cache.text(1000), high);
  // However many other texts are asked for, the ones handed out are not reused.
  for (int i = 0; i < 5000; ++i) cache.text(2000 + i);
  EXPECT_STREQ(low, "7/0");
  EXPECT_STREQ(high, "1000/0");
  // Counted before forget(), after which id 1000 is rightly looked up a second time.
  EXPECT_EQ(std::count(asked.begin(), asked.end(), 1000), 1);

  // A new language is asked again; what callers hold keeps its text.
  cache.forget();
  EXPECT_STREQ(cache.text(1000), "1000/1");
  EXPECT_STREQ(high, "1000/0");
  // A negative id gives an empty text, not the lookup's "-1/1".
  EXPECT_STREQ(cache.text(-1), "");
}

TEST(StringCache, TextsAreCutAt259BytesOnACharacterBoundary) {
  StringCache japanese([](int) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += "日";
    return text;
  });
  // The lookup gives 300 bytes. Byte 259 would be the first of the 87th character, so the cut
  // moves back to 258.
  EXPECT_EQ(std::strlen(japanese.text(1)), 258u);  // 86 characters of 3 bytes
}

}  // namespace
}  // namespace zenfir
