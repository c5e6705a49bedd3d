/*
 * Ties the named constants to the resources they stand for, and checks how names in a language
 * file are compared with the program's. The first test looks entries up by constant and compares
 * their texts, so a constant that points to another entry is noticed. The second parses small
 * texts and passes the bundles to resource_name_conflicts, the language file first and the program
 * second.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "resources/program_resources.h"
#include "resources/resource_ids.h"
#include "resources/resource_names.h"
#include "resources/resource_parser.h"

namespace zenfir {
namespace {

// The generated constants must address the entries of the program's own resources.
TEST(ResourceIds, AddressTheProgramsOwnEntries) {
  const ResourceBundle& program = program_resources();
  struct Text {
    int id;
    std::string_view text;
  };
  for (const Text& s : {
           Text{kStrReadFailed, "ファイルの読み込みに失敗しました。"},
           Text{kStrDiscardEdit, "現在の編集データは破棄されますがよろしいですか？"},
           Text{kStrTooManyProfiles, "環境は%d個までです。"},
           Text{kStrUncompressed, "未圧縮"},
       }) {
    const std::string* text = program.find_string(s.id);
    // Stops before the null pointer is read; the id tells which constant found nothing.
    ASSERT_NE(text, nullptr) << s.id;
    EXPECT_EQ(*text, s.text);
  }

  const MenuResource* menu = program.find_menu(kMenuZenfir);
  ASSERT_NE(menu, nullptr);
  for (const Text& c : {
           Text{kCmdOpen, "開く (Ctrl+O)"},
           Text{kCmdAbortOutput, "出力の中断 (Esc)"},
           Text{kCmdProfileNew, "新しいプロファイルを作る"},
           Text{kCmdPriorityNormal, "Normal"},
       }) {
    const MenuItem* item = menu->find_command(c.id);
    ASSERT_NE(item, nullptr) << c.id;
    EXPECT_EQ(item->text, c.text);
  }
  EXPECT_NE(program.find_menu(kMenuContext), nullptr);

  // A control is found through its dialog, so the case carries both constants.
  struct Control {
    std::string_view dialog;
    int id;
    std::string_view text;
  };
  for (const Control& c : {
           Control{kDlgSaveOption, kCtlSaveOptionVideoCopy, "ビデオ再圧縮無し"},
           Control{kDlgSystem, kCtlSystemBrowseFinishSound, "参照"},
           Control{kDlgLoadOption, kCtlLoadOptionSelection, "選択範囲に読み込む"},
           Control{kDlgPrioritylist, kCtlPrioritylistUp, "上に移動"},
       }) {
    const DialogTemplate* dialog = program.find_dialog(c.dialog);
    ASSERT_NE(dialog, nullptr) << c.dialog;
    const DialogControl* control = dialog->find_control(c.id);
    ASSERT_NE(control, nullptr) << c.dialog << " " << c.id;
    EXPECT_EQ(control->text, c.text);
  }
}

TEST(ResourceNames, LanguageFileNamesAreComparedWithTheProgramsOwn) {
  std::string error;
  // String 2 and command 6 have no name here. Command 5 is named in menu M but not in menu N.
  const auto program = parse_resources(
      "strings\n1 ONE \"a\"\n2 \"b\"\nend\n"
      "menu M\nitem 5 OPEN \"o\"\nend\nmenu N\nitem 5 \"o\"\nitem 6 \"p\"\nend\n"
      "dialog D 9 9\nedit 32000 WIDTH \"\" 0 0 1 1\nend\n",
      &error);
  ASSERT_TRUE(program) << error;

  // Leaving names out, or repeating them, is fine.
  const auto plain = parse_resources(
      "strings\n1 \"x\"\n2 \"y\"\nend\nmenu N\nitem 5 OPEN \"o\"\nend\n"
      "dialog D 9 9\nedit 32000 WIDTH \"\" 0 0 1 1\nend\n",
      &error);
  ASSERT_TRUE(plain) << error;
  EXPECT_TRUE(resource_name_conflicts(*plain, *program).empty());

  // These names are valid as such, so parsing succeeds; only the comparison with the program finds
  // the conflicts.
  const auto other = parse_resources(
      "strings\n1 FIRST \"x\"\n2 TWO \"y\"\nend\nmenu M\nitem 6 OPEN \"o\"\nend\n"
      "dialog D 9 9\nedit 32000 HEIGHT \"\" 0 0 1 1\nend\n",
      &error);
  ASSERT_TRUE(other) << error;
  // The order is fixed too: strings, then commands, then controls. A name for an entry that the
  // program leaves unnamed is a conflict with its own wording.
  const std::vector<std::string> expected = {
      "string 1 is named FIRST; the program's name is ONE",
      "string 2 is named TWO; the program gives it no name",
      "command 6 is named OPEN; the program gives it no name",
      "control 32000 of dialog \"D\" is named HEIGHT; the program's name is WIDTH",
  };
  EXPECT_EQ(resource_name_conflicts(*other, *program), expected);
}

}  // namespace
}  // namespace zenfir
