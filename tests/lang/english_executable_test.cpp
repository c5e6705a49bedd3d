// The program as a user meets it: the language follows the locale, and a damaged
// language file is refused with a message while the program's own texts are used.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace zenfir {
namespace {

test::ToolResult run_with(const test::TempDir& home, const std::string& lang, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {test::test_bin_dir() + "/zenfir"};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::run_tool(argv, {"LC_ALL", "LC_MESSAGES", "LANG=" + lang, "ZENFIR_HOME=" + home.path().string(),
                               "QT_QPA_PLATFORM=offscreen"});
}

TEST(EnglishExecutable, AnEnglishLocaleGetsEnglishMessages) {
  test::TempDir home;
  const auto result = run_with(home, "en_US.UTF-8", {"-q", home.file("missing.avi")});
  EXPECT_NE(result.err.find("The file could not be read."), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("ファイルの読み込みに失敗しました。"), std::string::npos) << result.err;
}

TEST(EnglishExecutable, TheProgramsOwnLanguageOtherwise) {
  test::TempDir home;
  for (const char* lang : {"ja_JP.UTF-8", "C.UTF-8", "de_DE.UTF-8"}) {
    const auto result = run_with(home, lang, {"-q", home.file("missing.avi")});
    EXPECT_NE(result.err.find("ファイルの読み込みに失敗しました。"), std::string::npos) << lang << ": " << result.err;
  }
}

TEST(EnglishExecutable, TheSettingWinsOverTheLocale) {
  test::TempDir home;
  test::write_file(home.path() / "zenfir.ini", "[system]\nresource=English\n");
  const auto english = run_with(home, "ja_JP.UTF-8", {"-q", home.file("missing.avi")});
  EXPECT_NE(english.err.find("The file could not be read."), std::string::npos) << english.err;
}

TEST(EnglishExecutable, ADamagedLanguageFileIsRefusedAndTheProgramsTextsAreUsed) {
  test::TempDir home;
  std::filesystem::create_directories(home.path() / "plugins");
  test::write_file(home.path() / "plugins" / "french.zfl", "language fr_FR\nstrings\n  0 \"Français\n");
  const auto result = run_with(home, "fr_FR.UTF-8", {"-q", home.file("missing.avi")});
  EXPECT_NE(result.err.find("french.zfl"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("line 3"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("ファイルの読み込みに失敗しました。"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace zenfir
