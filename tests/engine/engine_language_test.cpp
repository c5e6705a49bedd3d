// The Engine loads the language at start-up, offers its menu commands and gives the
// program's own resources back at shutdown.

#include <gtest/gtest.h>

#include "resources/formatted_string.h"
#include "resources/resource_ids.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "color/color_plugins.h"
#include "core/shortcut_keys.h"
#include "edit/profiles.h"
#include "engine/engine.h"
#include "input/reader_table.h"
#include "output/codec_fourcc.h"
#include "output/codec_table.h"
#include "filter/filter_table.h"
#include "platform/settings.h"
#include "resources/dialog.h"
#include "resources/message_box.h"
#include "resources/resource_ids.h"
#include "resources/strings.h"
#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace zenfir::test {
namespace {

struct Shown {
  std::string text;
  std::string title;
};

// Follows one language file through the engine's whole life: found in the given folder at the
// start, read by two menu commands, and dropped again by stop().
TEST(EngineLanguage, LoadedAtStartUpUsedByTheCommandsReleasedAtShutdown) {
  TempDir dir;
  // String 0 is the name that the "resource" setting is matched with, 1 is the description the
  // information box prints, and 1034 replaces one of the program's own texts.
  write_file(dir.path() / "english.zfl",
             "language en_US\nstrings\n  0 \"English\"\n  1 \"Test English\"\n  1034 \"Languages\"\nend\n");
  // The options carry only a pointer to the settings, so they are declared before the engine and
  // outlive it.
  IniFile settings;
  settings.set_string("system", "resource", "English");
  EngineOptions options;
  options.user_interface = false;
  options.settings = &settings;
  options.language_folders = std::vector<std::filesystem::path>{dir.path()};
  auto engine = Engine::create(std::move(options));
  ASSERT_TRUE(engine);
  ASSERT_TRUE(engine->start());
  // The table has one entry besides the file's, and the file's stands at index 1.
  EXPECT_EQ(engine->language().table().size(), 2u);
  EXPECT_EQ(engine->language().current(), 1u);
  EXPECT_EQ(string_text(kStrLanguageInfo), "Languages");
  EXPECT_FALSE(engine->interface_font());

  std::vector<Shown> shown;
  // The hook writes into the local `shown`, so it is cleared as soon as the command has run.
  set_message_box_hook([&shown](std::string_view text, std::string_view title, MessageStyle) {
    shown.push_back({std::string(text), std::string(title)});
    return kIdOk;
  });
  EXPECT_TRUE(engine->handle_command(kCmdLanguageInfo));
  set_message_box_hook({});
  ASSERT_EQ(shown.size(), 1u);
  // Only the language read from a file is listed, with its description and file name; the title is
  // the translated string 1034.
  EXPECT_EQ(shown[0].text, "Test English ( english.zfl )\n");
  EXPECT_EQ(shown[0].title, "Languages");

  // Stands in for the user: it picks the first entry of the language list and closes the dialog
  // with OK.
  set_dialog_runner([](const DialogTemplate& tmpl, DialogSlots& slots, std::string_view, const DialogCommandHook&) {
    EXPECT_EQ(tmpl.name, "LANG");
    slots.combo[0].selected = 0;  // automatic
    return kDialogOk;
  });
  EXPECT_TRUE(engine->handle_command(kCmdLanguageSettings));
  set_dialog_runner({});
  // The fallback "?" would come back if the entry were missing, so this also shows that the
  // dialog's choice was written.
  EXPECT_EQ(settings.get_string("system", "resource", "?"), "");
  EXPECT_EQ(string_text(kStrLanguageInfo), "Languages");  // until the next start

  engine->stop();
  // The engine object still exists here, so it is stop(), not the destructor, that brings the
  // program's own text back.
  EXPECT_EQ(string_text(kStrLanguageInfo), program_string_text(kStrLanguageInfo));
}

}  // namespace
}  // namespace zenfir::test

namespace zenfir::test {
namespace {

// Loads the shipped English file and looks for one filter by its translated name. The key must
// still be the Japanese name, as stored data finds the filter by it.
TEST(EngineLanguage, EnglishNamesTheBuiltInFiltersWhileTheirKeysStayTheirOwn) {
  IniFile settings;
  settings.set_string("system", "resource", "English");
  EngineOptions options;
  options.user_interface = false;
  options.settings = &settings;
  // The shipped translation, copied into the built program's "lang" folder.
  options.language_folders = std::vector<std::filesystem::path>{std::filesystem::path(test_bin_dir()) / "lang"};
  auto engine = Engine::create(std::move(options));
  ASSERT_TRUE(engine);
  ASSERT_TRUE(engine->start());
  ASSERT_EQ(engine->language().current(), 1u);
  // A refused entry would leave a text untranslated without failing the start, so the list is
  // checked by itself.
  EXPECT_TRUE(engine->language().refusals().empty());
  int translated = 0;
  for (const FilterRecord* record : filter_table().filters()) {
    const std::string_view name = FilterTable::name(*record);
    const std::string_view key = filter_table().key_name(*record);
    if (name == "Change frame rate") {
      EXPECT_EQ(key, "フレームレートの変更");
      ++translated;
    }
  }
  // Counting the matches makes the test fail when no filter bears the English name, which the
  // check inside the loop alone would let pass.
  EXPECT_EQ(translated, 1);
  engine->stop();
}

}  // namespace
}  // namespace zenfir::test

namespace zenfir::test {
namespace {

// Words the program puts together itself, in the language chosen at start-up; the default
// profile of a first start is named in it too.
TEST(EngineLanguage, BuiltWordsAndTheDefaultProfileFollowTheLanguage) {
  // One language setting and the texts expected under it; `settings_item` is only a part of a menu
  // text, the others are compared whole.
  struct Case {
    const char* setting;
    const char* profile;
    const char* key;
    const char* none;
    const char* settings_item;
    const char* yc48;
    const char* show_item;
  };
  const Case cases[] = {
      {"English", "Default", "Sft+3(Num)", "None.", "Settings of ", "YC48 (uncompressed)", "Show X"},
      {"日本語", "デフォルト", "Sft+3(テ)", "ありません。", "の設定", "YC48 (非圧縮)", "Xの表示"},
  };
  // Copied into a string because the setenv calls below may overwrite what getenv points to.
  const std::string own_home = std::getenv("ZENFIR_HOME") ? std::getenv("ZENFIR_HOME") : "";
  for (const Case& c : cases) {
    // A settings folder of its own each: the default profile is made at the first start.
    TempDir home;
    // Declared after `home` and before the engine, so at the end of each pass the engine goes
    // first, then the settings, then the folder.
    IniFile settings;
    settings.set_string("system", "resource", c.setting);
    EngineOptions options;
    options.user_interface = false;
    options.settings = &settings;
    options.language_folders = std::vector<std::filesystem::path>{std::filesystem::path(test_bin_dir()) / "lang"};
    ::setenv("ZENFIR_HOME", home.path().c_str(), 1);
    // ZENFIR_HOME must already point to the new folder here, or the engine could find a profile
    // made earlier under another language's name.
    auto engine = Engine::create(std::move(options));
    ASSERT_TRUE(engine);
    ASSERT_TRUE(engine->start());
    ASSERT_NE(engine->profiles(), nullptr);
    EXPECT_EQ(engine->profiles()->current(), c.profile) << c.setting;
    // The same key with Shift reads "Sft+3(Num)" in English and "Sft+3(テ)" in Japanese.
    EXPECT_EQ(key_binding_text(kKeyShift, 0x63), c.key) << c.setting;
    EXPECT_EQ(color_list_plugins(), c.none) << c.setting;
    EXPECT_EQ(codec_name(fourcc_from_text("YC48")), c.yc48) << c.setting;
    EXPECT_EQ(format_string(kStrFilterMenuShow, "X"), c.show_item) << c.setting;
    const std::vector<ReaderMenuItem> items = input_settings_menu_items();
    // With an empty list the loop below would check nothing and pass.
    ASSERT_FALSE(items.empty());
    // Searched for rather than compared, since each item also names its reader: English puts the
    // words before the name, Japanese after it.
    for (const ReaderMenuItem& item : items) EXPECT_NE(item.text.find(c.settings_item), std::string::npos) << item.text;
    engine->stop();
  }
  ::setenv("ZENFIR_HOME", own_home.c_str(), 1);
}

}  // namespace
}  // namespace zenfir::test
