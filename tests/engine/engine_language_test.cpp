// The Engine loads the language at start-up, offers its menu commands and gives the
// program's own resources back at shutdown.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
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

TEST(EngineLanguage, LoadedAtStartUpUsedByTheCommandsReleasedAtShutdown) {
  TempDir dir;
  write_file(dir.path() / "english.zfl",
             "language en_US\nstrings\n  0 \"English\"\n  1 \"Test English\"\n  1034 \"Languages\"\nend\n");
  IniFile settings;
  settings.set_string("system", "resource", "English");
  EngineOptions options;
  options.user_interface = false;
  options.settings = &settings;
  options.language_folders = std::vector<std::filesystem::path>{dir.path()};
  auto engine = Engine::create(std::move(options));
  ASSERT_TRUE(engine);
  ASSERT_TRUE(engine->start());
  EXPECT_EQ(engine->language().table().size(), 2u);
  EXPECT_EQ(engine->language().current(), 1u);
  EXPECT_EQ(string_text(kStrLanguageInfo), "Languages");
  EXPECT_FALSE(engine->interface_font());

  std::vector<Shown> shown;
  set_message_box_hook([&shown](std::string_view text, std::string_view title, MessageStyle) {
    shown.push_back({std::string(text), std::string(title)});
    return kIdOk;
  });
  EXPECT_TRUE(engine->handle_command(kCmdLanguageInfo));
  set_message_box_hook({});
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, "Test English ( english.zfl )\n");
  EXPECT_EQ(shown[0].title, "Languages");

  set_dialog_runner([](const DialogTemplate& tmpl, DialogSlots& slots, std::string_view, const DialogCommandHook&) {
    EXPECT_EQ(tmpl.name, "LANG");
    slots.combo[0].selected = 0;  // automatic
    return kDialogOk;
  });
  EXPECT_TRUE(engine->handle_command(kCmdLanguageSettings));
  set_dialog_runner({});
  EXPECT_EQ(settings.get_string("system", "resource", "?"), "");
  EXPECT_EQ(string_text(kStrLanguageInfo), "Languages");  // until the next start

  engine->stop();
  EXPECT_EQ(string_text(kStrLanguageInfo), program_string_text(kStrLanguageInfo));
}

}  // namespace
}  // namespace zenfir::test

namespace zenfir::test {
namespace {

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
  EXPECT_EQ(translated, 1);
  engine->stop();
}

}  // namespace
}  // namespace zenfir::test
