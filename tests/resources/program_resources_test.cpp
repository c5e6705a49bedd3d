/*
 * Checks the resources built into the program: that their text parses, and that the messages,
 * dialogs and menus hold the ids, labels and order expected of them. Most tests read the bundle
 * from program_resources() directly, so a language overlay has no influence on them. The last two
 * tests install overlays for dialogs, menus and strings and check that lookups try the overlay
 * first and then fall back to the program. Overlays outlive the call that sets them, so these
 * tests must clear them again before they end.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "resources/program_resources.h"
#include "resources/resource_parser.h"
#include "resources/strings.h"

namespace zenfir {
namespace {

// Parses the text once more by hand so that a fault is shown with the parser's line and reason.
TEST(ProgramResources, BuiltInTextParses) {
  std::string error;
  EXPECT_TRUE(parse_resources(program_resource_text(), &error)) << error;
}

// The placeholders %d and %s must be stored untouched, and \n must have become a real line break.
// A translated or reworded message fails here.
TEST(ProgramResources, MessagesCarryTheirExactTexts) {
  const std::map<int, std::string> expected = {
      {1000, "ファイルの読み込みに失敗しました。"},
      {1005, "同時に読み込めるファイルは%d個までです。"},
      {1006, "%dx%dを超える画像サイズのファイルは編集できません。\n\n最大画像サイズはシステムの設定で変更出来ます。"},
      {1020, "ありません。"},
      {1035, "メモリが足りません。"},
      {1038, "ファイルの読み込みに失敗しました。\n\nこのファイル形式には対応していないか\n対応するコーデックやプラグインが\n登録されていない可能性があります。"},
      {1042, "\"%s\"を出力中です"},
      {1045, "複数の操作が同じショートカットキーに割り当てられています\n\n%s\n%s\n"},
      {1046, "現在の編集データは破棄されますがよろしいですか？"},
      {11, "自動"},
      {12, "なし"},
  };
  for (const auto& [id, text] : expected) EXPECT_EQ(program_string_text(id), text) << id;
}

// Every message number the program shows has a text.
TEST(ProgramResources, EveryMessageNumberHasAText) {
  // The range has no gaps, so a number left out fails just as an empty text does.
  for (int id = 1000; id <= 1046; ++id) EXPECT_FALSE(program_string_text(id).empty()) << id;
}

TEST(ProgramResources, SystemDialogHasEveryControlInTableOrder) {
  const DialogTemplate* dialog = program_resources().find_dialog("SYSTEM");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title, "システムの設定");

  // Addressed controls in the order of the settings table.
  const std::vector<int> order = {32000, 32001, 32002, 32003, 32103, 32202, 32201, 32203,
                                  32204, 32205, 32216, 32005, 32006, 32007, 32008, 32104,
                                  32101, 32301, 32102, 32302, 32010, 32217, 32009, 32206,
                                  32207, 32208, 32219, 32214, 32209, 32215, 32218, 32220,
                                  32210, 32211, 32212, 32213, 32221, 32222, 1,     2};
  std::vector<int> found;
  for (const DialogControl& c : dialog->controls) {
    // Labels without an id are skipped, as the order concerns only controls that can be addressed.
    if (c.id != kNoControlId) found.push_back(c.id);
  }
  EXPECT_EQ(found, order);

  const std::map<int, std::string> labels = {
      {32202, "プラグインとコーデックの情報をキャッシュする"},
      {32216, "LargeAddressAwareを有効にする"},
      {32217, "個別のCPUを割り当てる"},
      {32208, "zenfir.vfpをVFPlugin登録"},
      {32222, "関連ウィンドウ同士を移動時にスナップする"},
      {32301, "参照"},
      {2, "キャンセル"},
  };
  for (const auto& [id, text] : labels) EXPECT_EQ(dialog->find_control(id)->text, text) << id;

  // Labels may share the id -1, so they are looked up by their text. The set holds a repeated
  // label once; the check asks only that it is present.
  std::set<std::string> statics;
  for (const DialogControl& c : dialog->controls) {
    if (c.type == ControlType::static_text) statics.insert(c.text);
  }
  for (const char* text : {"最大画像サイズ", "幅", "高さ", "最大フレーム数", "キャッシュフレーム数",
                           "リサイズ設定の解像度リスト", "※上記の設定はZenfirの再起動後に有効になります",
                           "任意フレーム数移動", "A", "B", "C", "D", "読み込み時のfps変換リスト",
                           "デフォルトの出力ファイル名", "出力終了時のサウンド",
                           "画像処理のスレッド数(0=自動設定)", "出力時のファイル書き込み単位", "KByte"}) {
    EXPECT_TRUE(statics.contains(text)) << text;
  }
  for (int id = 32000; id <= 32010; ++id) {
    // 32004 is not among the ids of the dialog, so there is no control to look up.
    if (id == 32004) continue;
    EXPECT_EQ(dialog->find_control(id)->type, ControlType::edit) << id;
  }
  for (int id = 32201; id <= 32222; ++id) {
    EXPECT_EQ(dialog->find_control(id)->type, ControlType::check_box) << id;
  }
}

// A control outside its dialog cannot be reached by the user; two addressed controls
// on top of each other hide one another.
TEST(ProgramResources, DialogControlsFitAndDoNotOverlap) {
  // Option areas are panels placed inside the file dialogs, which bring their own buttons.
  const std::set<std::string> panels = {"LOAD_OPTION", "SAVE_OPTION"};
  // The batch list is a window of its own, closed by its one "閉じる" (Cancel) button.
  const std::set<std::string> without_ok = {"BATCH"};
  for (const auto& [name, dialog] : program_resources().dialogs) {
    // Panels need neither the buttons 1 and 2 nor a title, but their controls go through the same
    // position checks below.
    if (!panels.count(name)) {
      if (!without_ok.count(name)) {
        EXPECT_NE(dialog.find_control(1), nullptr) << name;
      }
      EXPECT_NE(dialog.find_control(2), nullptr) << name;
      EXPECT_FALSE(dialog.title.empty()) << name;
    }
    for (const DialogControl& c : dialog.controls) {
      EXPECT_GE(c.x, 0) << name << " " << c.id;
      EXPECT_GE(c.y, 0) << name << " " << c.id;
      // A control may touch the right or lower edge exactly: x 150 with width 50 fits a dialog 200
      // wide.
      EXPECT_LE(c.x + c.w, dialog.width) << name << " " << c.id << " " << c.text;
      // Combo boxes give their dropped-down height; only the closed field must fit.
      const int shown_h = c.type == ControlType::combo_box ? 12 : c.h;
      EXPECT_LE(c.y + shown_h, dialog.height) << name << " " << c.id << " " << c.text;
    }
    for (std::size_t i = 0; i < dialog.controls.size(); ++i) {
      // Starting at i + 1 compares each pair once and never a control with itself.
      for (std::size_t j = i + 1; j < dialog.controls.size(); ++j) {
        const DialogControl& a = dialog.controls[i];
        const DialogControl& b = dialog.controls[j];
        // A group box is a frame drawn around other controls, so lying on top of them is its
        // purpose.
        if (a.type == ControlType::group_box || b.type == ControlType::group_box) continue;
        const int ah = a.type == ControlType::combo_box ? 12 : a.h;
        const int bh = b.type == ControlType::combo_box ? 12 : b.h;
        // The strict comparisons let neighbours touch: a control at x 7 with width 50 ends at 57,
        // and another that starts at 57 does not overlap it. For a combo box at y 34 only the
        // field down to 46 counts, however tall its list is.
        const bool overlap = a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + bh && b.y < a.y + ah;
        EXPECT_FALSE(overlap) << name << ": \"" << a.text << "\" (" << a.id << ") and \"" << b.text
                              << "\" (" << b.id << ")";
      }
    }
  }
}

// Takes the entries of the top level only, in menu order, without going into the popups.
std::vector<std::string> top_popups(const MenuResource& menu) {
  std::vector<std::string> names;
  for (const MenuItem& item : menu.items) names.push_back(item.text);
  return names;
}

TEST(ProgramResources, MainMenuHasItsPopupsAndCommands) {
  const MenuResource* menu = program_resources().find_menu("ZENFIR");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(top_popups(*menu), (std::vector<std::string>{"ファイル", "フィルタ", "設定", "編集",
                                                         "プロファイル", "表示", "その他"}));
  const std::map<int, std::string> commands = {
      {5097, "開く (Ctrl+O)"}, {1003, "AVI出力 (Ctrl+S)"}, {1009, "出力の中断 (Esc)"},
      {1037, "Lowest"},        {1038, "Low"},            {1039, "Normal"},
      {1040, "High"},          {1041, "Highest"},        {1042, "Realtime"},
      {100, "バージョン情報"},  {106, "言語の設定 (Language)"}, {108, "システムの設定"},
      {109, "コーデックの設定"}, {111, "ウィンドウの位置を初期化"}, {1002, "終了"},
      {5183, "すべてのフィルタをOFFにする"}, {9206, "WindowSize"}, {5201, "自動 (5(テンキー))"},
      {5215, "プロファイル[9] (9)"}, {5194, "任意フレーム数前移動D"},
      {1099, "現在のフレームから再生ウィンドウで再生/停止"}, {8000, "現在のプロファイルを初期値に戻す"},
  };
  for (const auto& [id, text] : commands) {
    const MenuItem* item = menu->find_command(id);
    // The assertion ends the test at the first missing command, since the next line reads through
    // the pointer.
    ASSERT_NE(item, nullptr) << id;
    EXPECT_EQ(item->text, text) << id;
  }
}

// Key bindings and the command dispatch identify items by id: one id, one item.
TEST(ProgramResources, MenuCommandIdsAreUnique) {
  for (const auto& [name, menu] : program_resources().menus) {
    // A multiset keeps repeated ids, which a plain set would hide. It is created anew for each
    // menu, so an id may appear in both: 9206 is in the main menu and in the context menu.
    std::multiset<int> ids;
    for_each_menu_item(menu.items, [&](const MenuItem& item, int) {
      if (item.kind == MenuItemKind::command) ids.insert(item.id);
    });
    for (int id : ids) EXPECT_EQ(ids.count(id), 1u) << name << " " << id;
  }
}

TEST(ProgramResources, ContextMenuOffersZoomAndEditItems) {
  const MenuResource* menu = program_resources().find_menu("CONTEXT");
  ASSERT_NE(menu, nullptr);
  std::vector<int> ids;
  // The walk visits items in menu order, so the comparison pins the order as well as the ids.
  // Separators and popups are passed over.
  for_each_menu_item(menu->items, [&](const MenuItem& item, int) {
    if (item.kind == MenuItemKind::command) ids.push_back(item.id);
  });
  EXPECT_EQ(ids, (std::vector<int>{9200, 9201, 9202, 9203, 9204, 9205, 9206, 1020, 5117, 1026,
                                   5123, 1070, 5143, 5101, 5147, 5112, 5130}));
  EXPECT_EQ(menu->find_command(5112)->text, "すべてを選択");
}

TEST(ProgramResources, LookupsPreferTheLanguageOverlay) {
  DialogTemplate translated;
  translated.name = "SYSTEM";
  translated.title = "System settings";
  MenuResource translated_menu;
  translated_menu.name = "CONTEXT";
  // The overlays capture the local templates by reference and return pointers to them, so they
  // must be removed before this function returns. The checks use EXPECT, which continues after a
  // failure, so the reset below is still reached.
  set_dialog_overlay([&](std::string_view name) { return name == "SYSTEM" ? &translated : nullptr; });
  set_menu_overlay([&](std::string_view name) { return name == "CONTEXT" ? &translated_menu : nullptr; });
  EXPECT_EQ(dialog_template("SYSTEM"), &translated);
  // The overlay returns null for this name, which means "not translated" and leads to the
  // program's own template. The pointers are compared, so it has to be the same object and not a
  // copy.
  EXPECT_EQ(dialog_template("MOVE"), program_resources().find_dialog("MOVE"));
  EXPECT_EQ(menu_resource("CONTEXT"), &translated_menu);
  EXPECT_EQ(menu_resource("ZENFIR"), program_resources().find_menu("ZENFIR"));
  EXPECT_EQ(dialog_template("NO_SUCH"), nullptr);
  set_dialog_overlay({});
  set_menu_overlay({});
  EXPECT_EQ(dialog_template("SYSTEM"), program_resources().find_dialog("SYSTEM"));
}

TEST(Strings, OverlayFirstThenProgramThenEmpty) {
  // The return type is spelled out because the two return statements have different types. An
  // empty optional passes the lookup on to the program's text.
  set_string_overlay([](int id) -> std::optional<std::string> {
    if (id == 1035) return std::string("Not enough memory.");
    return std::nullopt;
  });
  EXPECT_EQ(string_text(1035), "Not enough memory.");
  // program_string_text goes past the overlay even while one is set.
  EXPECT_EQ(program_string_text(1035), "メモリが足りません。");
  EXPECT_EQ(string_text(1020), "ありません。");
  // Unknown and negative ids give an empty text rather than an error.
  EXPECT_EQ(string_text(99999), "");
  EXPECT_EQ(string_text(-1), "");
  set_string_overlay({});
  EXPECT_EQ(string_text(1035), "メモリが足りません。");
}

}  // namespace
}  // namespace zenfir
