/*
 * Checks which parts of a translation are accepted and how language files are read from disk.
 * parse() turns text into a bundle, check_language() compares a translated bundle with the
 * program's own and returns a list of refusals beside the parts that may be used. kProgram plays
 * the program's side in those tests, so a change to its ids or controls shifts their expected
 * results. The last two tests go through real files, where read_language_file() gives either a
 * bundle or an error text.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "lang/language_check.h"
#include "resources/resource_parser.h"
#include "support/temp_dir.h"

namespace zenfir {
namespace {

// A text that does not parse is recorded as a failure and gives an empty bundle, so the caller
// carries on without touching an empty optional. ASSERT_TRUE cannot be used here, because it needs
// a function that returns void.
ResourceBundle parse(std::string_view text) {
  std::string error;
  std::optional<ResourceBundle> bundle = parse_resources(text, &error);
  EXPECT_TRUE(bundle) << error;
  return bundle ? std::move(*bundle) : ResourceBundle{};
}

// The tests lean on these details: string 5 takes one number, string 6 a string and then a number,
// command 10 is only in MAIN and 20 only in OTHER, and ASK has an edit 32000 and a button 1 beside
// a label with id -1.
constexpr std::string_view kProgram = R"(language ja_JP
strings
  0 "日本語"
  5 "%d個まで"
  6 "%s を %d 回"
  7 "100%"
  8 "ラベル"
end
menu MAIN
  popup "ファイル"
    item 10 "開く"
    item 11 "閉じる"
  end
end
menu OTHER
  item 20 "その他"
end
dialog ASK 100 40
  title "質問"
  static -1 "ラベル" 1 1 50 8
  edit 32000 "" 1 10 50 12
  button 1 "OK" 1 24 40 14 default
end
)";

TEST(ConversionsMatch, SameArgumentsInTheSameOrder) {
  struct Case {
    const char* translated;
    const char* own;
    bool match;
  };
  // The program passes the same arguments whatever the language, so a translation must consume
  // them alike. "%d times %s" would take the string for a number, and "%d %d" would read an
  // argument that was not passed. Leaving a conversion out, %n and numbered arguments are refused
  // too.
  const Case cases[] = {
      {"up to %d", "%d個まで", true},
      {"up to %5d", "%d個まで", true},
      {"up to %u", "%d個まで", true},  // the same argument, printed otherwise
      {"up to %s", "%d個まで", false},
      {"up to", "%d個まで", false},
      {"%d %d", "%d個まで", false},
      {"%d times %s", "%s を %d 回", false},
      {"%s, %d times", "%s を %d 回", true},
      {"100 %", "100%", true},        // neither is a format
      {"%n", "%d個まで", false},
      {"%1$d", "%d個まで", false},
      {"100%%", "100%", false},        // a format now, which the program's text is not
  };
  for (const Case& c : cases) EXPECT_EQ(conversions_match(c.translated, c.own), c.match) << c.translated;
}

TEST(CheckLanguage, LeavesOutWhatDoesNotFitAndKeepsTheRest) {
  const ResourceBundle program = parse(kProgram);
  const CheckedLanguage checked = check_language(parse(R"(language en_US
strings
  0 "English"
  5 "up to %s"
  6 "%s, %d times"
  9 "a string the program lacks"
end
menu MAIN
  popup "File"
    item 10 "Open"
    item 99 "Format the disk"
  end
end
menu OTHER
  item 20 "Other"
end
menu EXTRA
  item 10 "Open"
end
dialog ASK 120 40
  title "Question"
  static -1 "Label" 1 1 50 8
  static -1 "Another label" 1 30 50 8
  edit 32000 "" 1 10 50 12
  button 1 "OK" 1 24 40 14 default
end
dialog MISSING_CONTROL 100 40
  button 1 "OK" 1 24 40 14 default
end
)"),
                                               program);
  using Kind = LanguageRefusal::Kind;
  // The comparison includes the order: strings first, then menus, then dialogs. EXTRA comes before
  // MAIN although the translation lists MAIN first.
  const std::vector<LanguageRefusal> expected = {
      {Kind::conversions, "", 5},
      {Kind::unknown_menu, "EXTRA", 0},
      {Kind::unknown_command, "MAIN", 99},
      {Kind::unknown_dialog, "MISSING_CONTROL", 0},
  };
  // String 5 falls out alone and its neighbours stay, even string 9, which the program does not
  // have. Menus and dialogs are different: one bad entry costs the whole of them.
  EXPECT_EQ(checked.refusals, expected);
  EXPECT_EQ(checked.usable.find_string(5), nullptr);
  ASSERT_NE(checked.usable.find_string(6), nullptr);
  EXPECT_EQ(*checked.usable.find_string(9), "a string the program lacks");
  EXPECT_EQ(checked.usable.find_menu("MAIN"), nullptr);  // a menu is taken whole or not at all
  ASSERT_NE(checked.usable.find_menu("OTHER"), nullptr);
  // Labels without ids may differ; the addressed controls are the program's.
  ASSERT_NE(checked.usable.find_dialog("ASK"), nullptr);
  // ASK is accepted although it is 120 wide instead of 100 and has a second label.
  EXPECT_EQ(checked.usable.find_dialog("ASK")->title, "Question");
}

// Each variant breaks the match in one way and must give exactly one refusal, with the dialog
// dropped whole.
TEST(CheckLanguage, DialogControlsMustBeTheProgramsByIdAndType) {
  const ResourceBundle program = parse(kProgram);
  const std::string_view variants[] = {
      // the edit is missing
      "dialog ASK 100 40\n  button 1 \"OK\" 1 24 40 14\nend\n",
      // a control the program does not have
      "dialog ASK 100 40\n  edit 32000 \"\" 1 10 50 12\n  button 1 \"OK\" 1 24 40 14\n  button 3 \"?\" 1 1 9 9\nend\n",
      // the right id as another type
      "dialog ASK 100 40\n  check 32000 \"\" 1 10 50 12\n  button 1 \"OK\" 1 24 40 14\nend\n",
  };
  for (std::string_view text : variants) {
    const CheckedLanguage checked = check_language(parse(text), program);
    // The next line reads the first refusal, so the count has to be certain before it.
    ASSERT_EQ(checked.refusals.size(), 1u) << text;
    EXPECT_EQ(checked.refusals[0].kind, LanguageRefusal::Kind::controls);
    EXPECT_TRUE(checked.usable.dialogs.empty());
  }
}

// Command 10 does exist in the program, but in MAIN. Ids are looked up in the menu of the same
// name, so OTHER may not offer it.
TEST(CheckLanguage, ACommandFromAnotherMenuIsUnknownInThisOne) {
  const ResourceBundle program = parse(kProgram);
  const CheckedLanguage checked = check_language(parse("menu OTHER\n  item 10 \"Open\"\nend\n"), program);
  ASSERT_EQ(checked.refusals.size(), 1u);
  EXPECT_EQ(checked.refusals[0], (LanguageRefusal{LanguageRefusal::Kind::unknown_command, "OTHER", 10}));
}

// Only the id or name has to appear in the description; the wording around it is free to change.
TEST(CheckLanguage, RefusalsSayWhatWasLeftOut) {
  using Kind = LanguageRefusal::Kind;
  EXPECT_NE(LanguageRefusal({Kind::unknown_command, "ZENFIR", 4242}).describe().find("4242"), std::string::npos);
  EXPECT_NE(LanguageRefusal({Kind::unknown_command, "ZENFIR", 4242}).describe().find("ZENFIR"), std::string::npos);
  EXPECT_NE(LanguageRefusal({Kind::conversions, "", 1005}).describe().find("1005"), std::string::npos);
  EXPECT_NE(LanguageRefusal({Kind::controls, "SYSTEM", 0}).describe().find("SYSTEM"), std::string::npos);
}

// What format_resources() writes must read back as an equal bundle, with its Japanese texts,
// nested popup and dialog controls.
TEST(ReadLanguageFile, RoundTripsThroughTheFile) {
  test::TempDir dir;
  const ResourceBundle bundle = parse(kProgram);
  const auto path = dir.path() / "round.zfl";
  test::write_file(path, format_resources(bundle));
  const LanguageFileRead read = read_language_file(path);
  ASSERT_TRUE(read.bundle) << read.error;
  EXPECT_EQ(*read.bundle, bundle);
  EXPECT_EQ(read.bundle->language, "ja_JP");
}

TEST(ReadLanguageFile, RefusesDamageWithTheLine) {
  test::TempDir dir;
  struct Case {
    std::string text;
    std::string error_start;
  };
  const Case cases[] = {
      {"strings\n  0 \"English\n", "line 2:"},
      {"strings\n  0 \"English\"\n", "line 3:"},  // block left open
      {"language english\n", "line 1:"},
      {"language en\nlanguage fr\n", "line 2:"},
      {"strings\n  0 \"\xff\"\nend\n", "line 2:"},
      {"strings\n  0 \"a\"\n  0 \"b\"\nend\n", "line 3:"},
      {std::string("strings\n  0 \"a\0b\"\nend\n", 20), "line 2:"},
      {"menu M\n" + std::string(10, ' ') + std::string(9 * 2, 'x') + "\n", "line 2:"},
      {std::string(9u << 20, '#'), "line 1:"},
  };
  for (const Case& c : cases) {
    const auto path = dir.path() / "damaged.zfl";
    test::write_file(path, c.text);
    const LanguageFileRead read = read_language_file(path);
    EXPECT_FALSE(read.bundle) << c.text.substr(0, 40);
    // rfind() with position 0 can match only at the start, so this asks whether the error begins
    // with the expected line.
    EXPECT_EQ(read.error.rfind(c.error_start, 0), 0u) << read.error;
  }
  const LanguageFileRead missing = read_language_file(dir.path() / "missing.zfl");
  EXPECT_FALSE(missing.bundle);
  // Neither a pipe nor a folder under the name is read (a pipe would block for ever).
  const auto pipe = dir.path() / "pipe.zfl";
  // Mode 0600 lets the test's own user read the pipe, so the refusal is not a matter of
  // permissions.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_FALSE(read_language_file(pipe).bundle);
  std::filesystem::create_directory(dir.path() / "folder.zfl");
  EXPECT_FALSE(read_language_file(dir.path() / "folder.zfl").bundle);
  EXPECT_FALSE(missing.error.empty());
}

}  // namespace
}  // namespace zenfir
