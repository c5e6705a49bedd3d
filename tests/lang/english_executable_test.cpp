// The program as a user meets it: the language follows the locale (English for every
// language without a file of its own), and a damaged language file is refused with a
// message while the language the locale would have had is not used.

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

TEST(EnglishExecutable, TheLocaleChoosesTheLanguage) {
  test::TempDir home;
  struct Case {
    const char* lang;
    bool english;
  };
  const Case cases[] = {
      {"en_US.UTF-8", true},
      {"en_GB.UTF-8", true},
      {"de_DE.UTF-8", true},  // no file of its own: English
      {"C.UTF-8", true},      // no language at all: English
      {"POSIX", true},
      {"", true},
      {"ja_JP.UTF-8", false},  // the program's own language
      {"ja_JP", false},
  };
  for (const Case& c : cases) {
    const auto result = run_with(home, c.lang, {"-q", home.file("missing.avi")});
    EXPECT_EQ(result.err.find("The file could not be read.") != std::string::npos, c.english) << c.lang << ": " << result.err;
    EXPECT_EQ(result.err.find("ファイルの読み込みに失敗しました。") != std::string::npos, !c.english)
        << c.lang << ": " << result.err;
  }
}

TEST(EnglishExecutable, LcAllThenLcMessagesThenLang) {
  test::TempDir home;
  std::vector<std::string> argv = {test::test_bin_dir() + "/zenfir", "-q", home.file("missing.avi")};
  const auto japanese = test::run_tool(argv, {"LC_ALL=ja_JP.UTF-8", "LC_MESSAGES=en_US.UTF-8", "LANG=en_US.UTF-8",
                                              "ZENFIR_HOME=" + home.path().string(), "QT_QPA_PLATFORM=offscreen"});
  EXPECT_NE(japanese.err.find("ファイルの読み込みに失敗しました。"), std::string::npos) << japanese.err;
  const auto english = test::run_tool(argv, {"LC_ALL", "LC_MESSAGES=C", "LANG=ja_JP.UTF-8",
                                             "ZENFIR_HOME=" + home.path().string(), "QT_QPA_PLATFORM=offscreen"});
  EXPECT_NE(english.err.find("The file could not be read."), std::string::npos) << english.err;
}

TEST(EnglishExecutable, TheSettingWinsOverTheLocale) {
  test::TempDir home;
  test::write_file(home.path() / "zenfir.ini", "[system]\nresource=English\n");
  const auto english = run_with(home, "ja_JP.UTF-8", {"-q", home.file("missing.avi")});
  EXPECT_NE(english.err.find("The file could not be read."), std::string::npos) << english.err;
  test::write_file(home.path() / "zenfir.ini", "[system]\nresource=日本語\n");
  const auto japanese = run_with(home, "en_US.UTF-8", {"-q", home.file("missing.avi")});
  EXPECT_NE(japanese.err.find("ファイルの読み込みに失敗しました。"), std::string::npos) << japanese.err;
}

TEST(EnglishExecutable, ADamagedLanguageFileIsRefusedAndEnglishStandsIn) {
  test::TempDir home;
  std::filesystem::create_directories(home.path() / "plugins");
  test::write_file(home.path() / "plugins" / "french.zfl", "language fr_FR\nstrings\n  0 \"Français\n");
  const auto result = run_with(home, "fr_FR.UTF-8", {"-q", home.file("missing.avi")});
  EXPECT_NE(result.err.find("french.zfl"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("line 3"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("The file could not be read."), std::string::npos) << result.err;
}

}  // namespace
}  // namespace zenfir
