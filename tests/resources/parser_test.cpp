/*
 * Feeds resource texts to parse_resources and checks the bundle, the symbol list or the error
 * message that comes back. Well-formed texts are inspected through the bundle's maps and find
 * methods, and some bundles are written by format_resources and parsed again to compare the two.
 * Malformed texts run through a table that pins the reported line and part of the reason. The
 * limit tests tighten ResourceLimits so that short texts reach the bounds. The tests share only
 * constant texts, so they do not depend on the order they run in.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "resources/program_resources.h"
#include "resources/resource_parser.h"

namespace zenfir {
namespace {

// The raw string hands backslashes and quotes to the parser unchanged, so \t below arrives as two
// characters. The title "情報 #1" has a # inside quotes, which must not start a comment. The string
// ids come in the order 0, 1005, 2, as the format asks for no ascending order.
constexpr std::string_view kSample = R"zrc(# every construct once
strings
  0 "日本語"
  1005 "同時に読み込めるファイルは%d個までです。"
  2 "a\tb\nc \"q\" \\"   # comment after a text
end

menu ZENFIR
  popup "ファイル"
    item 5097 "開く (Ctrl+O)"
    separator
    popup "深い" grayed
      item 1041 "Highest" radio checked
      item 1042 "Realtime" grayed
    end
  end
end

dialog "Ex.info" 200 100
  title "情報 #1"
  font "Sans" 10
  static -1 "ラベル" 7 7 50 8
  edit 32000 "" 60 5 40 12 number right
  check 32200 "box" 7 20 50 10 group
  combo 32500 "" 7 34 90 80 vscroll editable sort
  list 32600 "" 100 34 90 40 multiselect notify
  trackbar 32001 "" 7 50 90 14 vertical
  group -1 "枠" 0 0 200 100 border
  radio 32201 "r" 7 70 30 10 hidden disabled
  button 1 "OK" 140 80 50 14 default
end
)zrc";

TEST(ResourceParser, ReadsEveryConstruct) {
  std::string error;
  const auto bundle = parse_resources(kSample, &error);
  ASSERT_TRUE(bundle) << error;

  EXPECT_EQ(bundle->strings.at(0), "日本語");
  // The parser has turned the two-character escapes of the sample into single characters. The
  // escapes in this ordinary literal are resolved by the compiler, so both sides hold a real tab
  // and newline.
  EXPECT_EQ(bundle->strings.at(2), "a\tb\nc \"q\" \\");

  const MenuResource* menu = bundle->find_menu("ZENFIR");
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->items.size(), 1u);
  const MenuItem& file = menu->items[0];
  ASSERT_TRUE(file.is_popup());
  // The three children are item 5097, the separator and the nested popup; the two commands inside
  // that popup belong to its own list.
  ASSERT_EQ(file.items.size(), 3u);
  EXPECT_EQ(file.items[0].id, 5097);
  EXPECT_EQ(file.items[0].text, "開く (Ctrl+O)");
  EXPECT_TRUE(file.items[1].is_separator());
  EXPECT_TRUE(file.items[2].grayed);
  // find_command searches down through popups, as 1041 sits two popups below the menu. Its grayed
  // flag must stay clear although the enclosing popup and its neighbour 1042 are both grayed.
  const MenuItem* highest = menu->find_command(1041);
  ASSERT_NE(highest, nullptr);
  EXPECT_TRUE(highest->radio && highest->checked && !highest->grayed);
  EXPECT_TRUE(menu->find_command(1042)->grayed);
  EXPECT_EQ(menu->find_command(1), nullptr);

  const DialogTemplate* dialog = bundle->find_dialog("Ex.info");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title, "情報 #1");
  EXPECT_EQ(dialog->font_name, "Sans");
  EXPECT_EQ(dialog->font_size, 10);
  EXPECT_EQ(dialog->width, 200);
  // Controls without an id count too: seven lines have an id, and the static text and the group
  // box have -1.
  ASSERT_EQ(dialog->controls.size(), 9u);
  const DialogControl* edit = dialog->find_control(32000);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->type, ControlType::edit);
  // Comparing the whole style shows that no further flag is set, while has() below tests for one
  // flag only. The numbers 60 5 40 12 of the sample line are x, y, width and height, so x is 60
  // and h is 12.
  EXPECT_EQ(edit->style, control_style::number | control_style::align_right);
  EXPECT_EQ(edit->x, 60);
  EXPECT_EQ(edit->h, 12);
  // The written id -1 is read as kNoControlId, so the label is reached by its position in the
  // list.
  EXPECT_EQ(dialog->controls[0].id, kNoControlId);
  EXPECT_EQ(dialog->find_control(32201)->style, control_style::hidden | control_style::disabled);
  EXPECT_TRUE(dialog->find_control(1)->has(control_style::default_button));
}

// Writing and reading again must give the same bundle, for a sample and for everything
// the program carries.
TEST(ResourceParser, WrittenTextReadsBackTheSame) {
  std::string error;
  const auto sample = parse_resources(kSample, &error);
  ASSERT_TRUE(sample) << error;
  // Pointers let the loop visit the parsed sample and the program's own bundle without copying
  // either.
  for (const ResourceBundle* bundle : {&*sample, &program_resources()}) {
    const std::string written = format_resources(*bundle);
    const auto again = parse_resources(written, &error);
    ASSERT_TRUE(again) << error << "\n" << written;
    // Bundles are compared and not texts, so the writer may choose its own layout: the comments
    // and spacing of the sample need not survive.
    EXPECT_TRUE(*again == *bundle);
  }
}

// The hex escape \xBF ends at the s of strings because s is no hex digit. The \r after the closing
// quote must count as part of the line end, not as one more token. A text with no blocks at all is
// a success with an empty bundle, not an error.
TEST(ResourceParser, AcceptsByteOrderMarkCrLfAndAnEmptyText) {
  std::string error;
  const auto bundle =
      parse_resources("\xEF\xBB\xBFstrings\r\n  7 \"x\"\r\nend\r\n", &error);
  ASSERT_TRUE(bundle) << error;
  EXPECT_EQ(bundle->strings.at(7), "x");
  EXPECT_TRUE(parse_resources("", &error));
  EXPECT_TRUE(parse_resources("# nothing\n\n", &error));
}

// Pins the accepted ends of the ranges: 0x10 is read as 16, 65535 is the highest string id, and
// positions run from -32768 to 32767. A control may have width 0, whereas a dialog of width 0 is
// refused in the table of malformed texts.
TEST(ResourceParser, NumbersInEveryWrittenForm) {
  std::string error;
  const auto bundle = parse_resources(
      "strings\n0x10 \"hex\"\n65535 \"max\"\nend\n"
      "dialog D 10 10\nstatic -1 \"\" -32768 32767 0 32767\nend\n",
      &error);
  ASSERT_TRUE(bundle) << error;
  EXPECT_EQ(bundle->strings.at(16), "hex");
  EXPECT_EQ(bundle->strings.at(65535), "max");
  EXPECT_EQ(bundle->find_dialog("D")->controls[0].x, -32768);
}

// Shows how far a name reaches. Command 5097 is named OPEN in two menus, which is allowed because
// the id is the same, and it may also appear without the name. VIDEO_COPY stands for 32200 in one
// dialog and 32201 in the other, as control names count per dialog.
constexpr std::string_view kNamed = R"zrc(strings
  1000 READ_FAILED "読めません"
  1001 "名前なし"
end
menu MAIN
  popup "ファイル"
    item 5097 OPEN "開く" grayed
    item 5098 "閉じる"
  end
end
menu CONTEXT
  item 5097 OPEN "開く"
  item 5097 "開く"
end
dialog SAVE_OPTION 100 50
  check 32200 VIDEO_COPY "コピー" 1 2 3 4 disabled
  static -1 "ラベル" 0 0 1 1
end
dialog OTHER 100 50
  check 32201 VIDEO_COPY "別のダイアログ" 1 2 3 4
end
)zrc";

TEST(ResourceParser, ReadsSymbolicNamesAndListsThem) {
  std::string error;
  std::vector<ResourceSymbol> symbols;
  const auto bundle = parse_resources(kNamed, &error, {}, &symbols);
  ASSERT_TRUE(bundle) << error;
  EXPECT_EQ(bundle->strings.at(1000), "読めません");
  // Only named strings get an entry in string_names; 1001 has a text but no name.
  EXPECT_EQ(bundle->string_names, (std::map<int, std::string>{{1000, "READ_FAILED"}}));
  const MenuItem* open = bundle->find_menu("MAIN")->find_command(5097);
  EXPECT_EQ(open->name, "OPEN");
  EXPECT_EQ(open->text, "開く");
  EXPECT_TRUE(open->grayed);
  EXPECT_EQ(bundle->find_menu("MAIN")->find_command(5098)->name, "");
  const DialogControl* copy = bundle->find_dialog("SAVE_OPTION")->find_control(32200);
  EXPECT_EQ(copy->name, "VIDEO_COPY");
  EXPECT_EQ(copy->text, "コピー");
  EXPECT_EQ(copy->h, 4);
  EXPECT_TRUE(copy->has(control_style::disabled));

  using K = ResourceSymbolKind;
  // The fields are kind, owning dialog, name, id and line. Symbols come in text order, menus and
  // dialogs have id 0, and only controls fill in the owner. OPEN is listed once for each line that
  // names it, here 7 and 12, while unnamed entries are left out.
  const std::vector<ResourceSymbol> expected = {
      {K::string, "", "READ_FAILED", 1000, 2},
      {K::menu, "", "MAIN", 0, 5},
      {K::command, "", "OPEN", 5097, 7},
      {K::menu, "", "CONTEXT", 0, 11},
      {K::command, "", "OPEN", 5097, 12},
      {K::dialog, "", "SAVE_OPTION", 0, 15},
      {K::control, "SAVE_OPTION", "VIDEO_COPY", 32200, 16},
      {K::dialog, "", "OTHER", 0, 19},
      {K::control, "OTHER", "VIDEO_COPY", 32201, 20},
  };
  EXPECT_EQ(symbols, expected);

  // The names survive writing; a refused text adds no symbols.
  const auto again = parse_resources(format_resources(*bundle), &error);
  ASSERT_TRUE(again) << error;
  EXPECT_TRUE(*again == *bundle);
  // A is well formed and is read before the second entry for id 1 fails, so symbols may be handed
  // over only after the whole text is accepted.
  EXPECT_FALSE(parse_resources("strings\n1 A \"a\"\n1 B \"b\"\nend\n", &error, {}, &symbols));
  EXPECT_EQ(symbols, expected);
}

// A name starts with an upper-case letter and goes on with upper-case letters, digits or
// underscores. A trailing underscore is allowed, a leading one is not.
TEST(ResourceParser, SymbolicNameForm) {
  for (const char* good : {"A", "READ_FAILED", "SSE2", "LOAD_29_97", "A_"}) {
    EXPECT_TRUE(is_symbolic_name(good)) << good;
  }
  for (const char* bad : {"", "_A", "1A", "Open", "A-B", "A.B", "a"}) {
    EXPECT_FALSE(is_symbolic_name(bad)) << bad;
  }
}

struct Malformed {
  const char* name;
  // A std::string and not a C string, because one case contains a NUL byte.
  std::string text;
  // Counted from 1, blank lines included: UnknownBlock has two empty lines first and expects 3.
  int line;
  const char* message_part;
};

// GoogleTest finds this overload by its argument type and prints the case name in failure
// messages, not the raw bytes of the struct.
void PrintTo(const Malformed& c, std::ostream* os) { *os << c.name; }

class ResourceParserRefuses : public testing::TestWithParam<Malformed> {};

TEST_P(ResourceParserRefuses, WithTheLineAndReason) {
  const Malformed& c = GetParam();
  std::string error;
  EXPECT_FALSE(parse_resources(c.text, &error));
  // rfind with position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(error.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << error;
  EXPECT_NE(error.find(c.message_part), std::string::npos) << error;
}

// The length must be given, since the constructor from a plain C string would stop at the NUL. The
// 19 bytes reach to the end of the word end.
const std::string kNul("strings\n1 \"a\0b\"\nend\n", 19);

INSTANTIATE_TEST_SUITE_P(
    Cases, ResourceParserRefuses,
    testing::Values(
        Malformed{"UnknownBlock", "\n\nstringz\n", 3, "expected strings, menu or dialog"},
        Malformed{"UnclosedText", "strings\n1 \"abc\nend\n", 2, "closing quote"},
        Malformed{"BackslashAtEnd", "strings\n1 \"abc\\", 2, "closing quote"},
        Malformed{"UnknownEscape", "strings\n1 \"a\\qb\"\nend\n", 2, "unknown escape \\q"},
        Malformed{"RawTabInText", "strings\n1 \"a\tb\"\nend\n", 2, "control character"},
        Malformed{"NulInText", kNul, 2, "control character"},
        Malformed{"DuplicateString", "strings\n1 \"a\"\n\n1 \"b\"\nend\n", 4, "defined twice"},
        Malformed{"StringIdTooLarge", "strings\n65536 \"a\"\nend\n", 2, "outside 0..65535"},
        Malformed{"NegativeStringId", "strings\n-1 \"a\"\nend\n", 2, "outside"},
        Malformed{"DoubleSign", "strings\n--5 \"a\"\nend\n", 2, "expected a number"},
        Malformed{"HugeNumber", "strings\n99999999999999999999 \"a\"\nend\n", 2,
                  "expected a number"},
        Malformed{"TextNotQuoted", "strings\n1 abc\nend\n", 2, "quoted text"},
        Malformed{"ExtraToken", "strings\n1 \"a\" \"b\"\nend\n", 2, "unexpected"},
        Malformed{"MissingEnd", "strings\n1 \"a\"\n", 3, "\"end\" missing for the strings block opened at line 1"},
        Malformed{"StrayEnd", "end\n", 1, "without an open block"},
        Malformed{"PopupLeftOpen", "menu M\npopup \"p\"\nitem 1 \"x\"\nend\n", 5,
                  "opened at line 1"},
        Malformed{"UnknownItemFlag", "menu M\nitem 1 \"x\" bold\nend\n", 2, "unknown item flag"},
        Malformed{"FlagTwice", "menu M\nitem 1 \"x\" grayed grayed\nend\n", 2, "given twice"},
        Malformed{"DuplicateMenu", "menu M\nend\nmenu M\nend\n", 3, "defined twice"},
        Malformed{"BadNameChar", "menu M!\nend\n", 1, "invalid character"},
        Malformed{"EmptyQuotedName", "dialog \"\" 1 1\nend\n", 1, "empty dialog name"},
        Malformed{"ZeroDialogWidth", "dialog D 0 10\nend\n", 1, "outside 1..32767"},
        Malformed{"ControlTooFewValues", "dialog D 10 10\nedit 32000 \"\" 1 2 3\nend\n", 2,
                  "needs an id"},
        Malformed{"UnknownControl", "dialog D 10 10\nslider 1 \"\" 0 0 1 1\nend\n", 2,
                  "expected a control type"},
        Malformed{"UnknownControlFlag", "dialog D 10 10\nedit 1 \"\" 0 0 1 1 big\nend\n", 2,
                  "unknown control flag"},
        Malformed{"DuplicateControlId",
                  "dialog D 10 10\nedit 5 \"\" 0 0 1 1\ncheck 5 \"\" 0 0 1 1\nend\n", 3,
                  "used twice"},
        Malformed{"ControlIdBelowMinusOne", "dialog D 10 10\nedit -2 \"\" 0 0 1 1\nend\n", 2,
                  "outside -1..65535"},
        Malformed{"NegativeWidth", "dialog D 10 10\nedit 1 \"\" 0 0 -1 1\nend\n", 2, "outside"},
        Malformed{"TitleAfterControls",
                  "dialog D 10 10\nedit 1 \"\" 0 0 1 1\ntitle \"t\"\nend\n", 3, "before"},
        Malformed{"NonAsciiOutsideText", "strings\n1 \"a\" é\nend\n", 2, "non-ASCII"},
        Malformed{"InvalidUtf8Lead", "strings\n1 \"\xFF\"\nend\n", 2, "UTF-8"},
        Malformed{"Utf8Overlong", "strings\n1 \"\xC0\xAF\"\nend\n", 2, "UTF-8"},
        Malformed{"Utf8Surrogate", "strings\n1 \"\xED\xA0\x80\"\nend\n", 2, "UTF-8"},
        Malformed{"Utf8Truncated", "strings\n1 \"\xE3\x81\"\nend\n", 2, "UTF-8"},
        Malformed{"Utf8AboveMax", "strings\n1 \"\xF4\x90\x80\x80\"\nend\n", 2, "UTF-8"},
        Malformed{"LowerCaseSymbol", "strings\n1 load \"a\"\nend\n", 2, "invalid symbolic name"},
        Malformed{"MixedCaseItemSymbol", "menu M\nitem 1 Open \"x\"\nend\n", 2,
                  "invalid symbolic name"},
        Malformed{"SymbolAndTwoTexts", "strings\n1 A \"a\" \"b\"\nend\n", 2, "unexpected"},
        Malformed{"StringNameTwice", "strings\n1 A \"a\"\n2 A \"b\"\nend\n", 3,
                  "the name A is given to string 1 at line 2 already"},
        Malformed{"CommandNameOnTwoIds",
                  "menu M\nitem 1 A \"a\"\nend\nmenu N\nitem 2 A \"b\"\nend\n", 5,
                  "the name A is given to command 1 at line 2 already"},
        Malformed{"CommandWithTwoNames", "menu M\nitem 1 A \"a\"\nitem 1 B \"b\"\nend\n", 3,
                  "command 1 is named A at line 2 already"},
        Malformed{"NamedItemTooManyFlags",
                  "menu M\nitem 1 A \"a\" grayed checked radio grayed\nend\n", 2, "unexpected"},
        Malformed{"ControlNameTwice",
                  "dialog D 9 9\nedit 1 A \"\" 0 0 1 1\nedit 2 A \"\" 0 0 1 1\nend\n", 3,
                  "the name A is given to control 1 at line 2 already"},
        Malformed{"NamedControlWithoutId", "dialog D 9 9\nstatic -1 A \"\" 0 0 1 1\nend\n", 2,
                  "without an id cannot have a name"},
        Malformed{"NamedControlTooFewValues", "dialog D 9 9\nedit 1 A \"\" 0 0 1\nend\n", 2,
                  "needs an id"}),
    [](const testing::TestParamInfo<Malformed>& info) { return info.param.name; });

TEST(ResourceParser, EnforcesItsLimits) {
  ResourceLimits limits;
  limits.max_text_bytes = 8;
  limits.max_menu_depth = 2;
  limits.max_controls = 2;
  limits.max_line_bytes = 40;
  limits.max_input_bytes = 200;
  limits.max_strings = 2;
  limits.max_menu_items = 3;

  struct Case {
    std::string text;
    const char* message_part;
  };
  // Each text must fail on its own limit, and the message part proves which one it was. Three
  // nested popups are within the three allowed items but one deeper than the two allowed levels.
  // The line with fifty letters also breaks the text limit of 8 bytes, so line length has to be
  // checked first. Separators count as menu items, so the fourth one is refused.
  const Case cases[] = {
      {"strings\n1 \"123456789\"\nend\n", "text longer than 8 bytes"},
      {"menu M\npopup \"a\"\npopup \"b\"\npopup \"c\"\nend\nend\nend\nend\n", "nested deeper"},
      {"dialog D 9 9\nedit 1 \"\" 0 0 1 1\nedit 2 \"\" 0 0 1 1\nedit 3 \"\" 0 0 1 1\nend\n",
       "too many controls"},
      {"strings\n1 \"" + std::string(50, 'a') + "\"\nend\n", "line is longer"},
      {std::string(201, '\n'), "larger than 200 bytes"},
      {"strings\n1 \"a\"\n2 \"b\"\n3 \"c\"\nend\n", "too many strings"},
      {"menu M\nseparator\nseparator\nseparator\nseparator\nend\n", "too many items"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(parse_resources(c.text, &error, limits)) << c.text;
    EXPECT_NE(error.find(c.message_part), std::string::npos) << error;
  }
  // Exactly at the limits is still fine.
  std::string error;
  EXPECT_TRUE(parse_resources("strings\n1 \"12345678\"\nend\n", &error, limits)) << error;
  EXPECT_TRUE(parse_resources("menu M\npopup \"a\"\npopup \"b\"\nend\nend\nend\n", &error, limits))
      << error;
}

// The text is about 1 MB of popups that are never closed. The expected message shows that the
// depth check stops the parser on the way down, before the missing ends or the size of the input
// are reported.
TEST(ResourceParser, DeepNestingWithDefaultLimitsFailsCleanly) {
  std::string text = "menu M\n";
  for (int i = 0; i < 100000; ++i) text += "popup \"p\"\n";
  std::string error;
  EXPECT_FALSE(parse_resources(text, &error));
  EXPECT_NE(error.find("nested deeper"), std::string::npos) << error;
}

}  // namespace
}  // namespace zenfir
