// The program as a user meets it: the language follows the locale (English for every
// language without a file of its own), and a damaged language file is refused with a
// message while the language the locale would have had is not used.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "support/run_tool.h"
#include "support/temp_dir.h"

namespace zenfir {
namespace {

// Starts the built program with a home folder of the test's own, so settings and language files
// come from there, and with Qt's offscreen platform, so no display is needed. LC_ALL and
// LC_MESSAGES are passed as bare names without a value, which leaves LANG to decide the language.
test::ToolResult run_with(const test::TempDir& home, const std::string& lang, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {test::test_bin_dir() + "/zenfir"};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::run_tool(argv, {"LC_ALL", "LC_MESSAGES", "LANG=" + lang, "ZENFIR_HOME=" + home.path().string(),
                               "QT_QPA_PLATFORM=offscreen"});
}

// Opening a file that does not exist is the quickest way to make the program print a message found
// in both languages.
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
    // Both texts are looked for in every run and must be found in opposite ways, so output with
    // both languages or with neither fails. For de_DE the English text has to be there and the
    // Japanese one absent.
    EXPECT_EQ(result.err.find("The file could not be read.") != std::string::npos, c.english) << c.lang << ": " << result.err;
    EXPECT_EQ(result.err.find("ファイルの読み込みに失敗しました。") != std::string::npos, !c.english)
        << c.lang << ": " << result.err;
  }
}

// In each run the variable that should win names a different language from LANG. First LC_ALL asks
// for Japanese against two English values, then LC_MESSAGES=C, with LC_ALL given no value, has to
// beat a Japanese LANG.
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

// UTF-8 writes every character beyond ASCII with bytes of 0x80 and above, so a single Japanese
// character left in a text is enough to fail. The cast matters where char is signed: such a byte
// would be negative there and pass the comparison. Empty text passes.
bool only_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The command line speaks the chosen language too: its progress lines come from the string
// table, and its own messages and help are English.
TEST(EnglishExecutable, TheCommandLineFollowsTheLanguage) {
  test::TempDir home;
  const std::string clip = home.file("clip.avi");
  // Five small uncompressed frames are enough for a complete save that reaches 100%.
  const auto made = test::run_tool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x48:rate=10",
                                    "-frames:v", "5", "-c:v", "rawvideo", "-pix_fmt", "bgr24", clip});
  // Every later step reads this clip, so the test stops here if it could not be made.
  ASSERT_EQ(made.exit_code, 0) << "ffmpeg (Debian package ffmpeg) is needed: " << made.err;

  const auto english = run_with(home, "de_DE.UTF-8", {"-o", home.file("out.avi"), "-q", clip});
  EXPECT_EQ(english.exit_code, 0) << english.err;
  EXPECT_NE(english.err.find("Saving 100%"), std::string::npos) << english.err;
  EXPECT_TRUE(only_ascii(english.out + english.err)) << english.err;
  // The clip has only five frames, so 50 lies beyond its end and brings out one of the command
  // line's own messages.
  const auto refused = run_with(home, "en_US.UTF-8", {"-r", "50", "-o", home.file("out.avi"), "-q", clip});
  EXPECT_NE(refused.err.find("is outside the edit"), std::string::npos) << refused.err;
  EXPECT_TRUE(only_ascii(refused.out + refused.err)) << refused.err;

  const auto japanese = run_with(home, "ja_JP.UTF-8", {"-o", home.file("out.avi"), "-q", clip});
  EXPECT_EQ(japanese.exit_code, 0) << japanese.err;
  EXPECT_NE(japanese.err.find("出力中 100%"), std::string::npos) << japanese.err;

  // The help names the output plug-in by its own name, which no language changes.
  std::string help = run_with(home, "en_US.UTF-8", {"--help"}).out;
  EXPECT_NE(help.find("Usage: zenfir"), std::string::npos);
  // Each pass removes one occurrence, so the loop ends once find() returns npos. The length is
  // counted in bytes, 17 here: 11 for the ASCII part and 3 for each of the two Japanese
  // characters.
  for (std::size_t at; (at = help.find("MP4/MKV/MOV出力")) != std::string::npos;) help.erase(at, std::string_view("MP4/MKV/MOV出力").size());
  EXPECT_TRUE(only_ascii(help)) << help;
}

// The setting holds a language's own name, not a tag such as en_US. Both runs use a locale of the
// other language, so the expected text can only come from the setting.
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
  // The quote opened on the third line is never closed. The message must name the file and that
  // line, and the run still goes on to report the missing video, in English.
  test::write_file(home.path() / "plugins" / "french.zfl", "language fr_FR\nstrings\n  0 \"Français\n");
  const auto result = run_with(home, "fr_FR.UTF-8", {"-q", home.file("missing.avi")});
  EXPECT_NE(result.err.find("french.zfl"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("line 3"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("The file could not be read."), std::string::npos) << result.err;
}

}  // namespace
}  // namespace zenfir
