/*
 * Checks how language files become a numbered table and how one entry is chosen from it. add()
 * writes a file and notes its path, build() hands the noted paths to LanguageTable::build() and
 * collects the files it refuses, and choose_language() picks an entry from the setting and the
 * system's language. Entry 0 is the program itself, so accepted files count from 1 in the order
 * they were added, and the expected numbers depend on that order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/plugin_cache.h"
#include "lang/language_table.h"
#include "platform/settings.h"
#include "resources/program_resources.h"
#include "support/temp_dir.h"

namespace zenfir {
namespace {

// String 0 becomes the entry's name and string 1 its information. An empty tag leaves the language
// line out. The texts go between quotes unchanged, so they must not contain a quote themselves.
std::string language_file(std::string_view tag, std::string_view name, std::string_view information = "info") {
  std::string text;
  if (!tag.empty()) text += "language " + std::string(tag) + "\n";
  text += "strings\n  0 \"" + std::string(name) + "\"\n  1 \"" + std::string(information) + "\"\nend\n";
  return text;
}

struct Refusal {
  std::filesystem::path path;
  std::string reason;
};

class LanguageTableTest : public ::testing::Test {
 protected:
  // Each call lists its path once more. A test that wants to change a listed file writes to it
  // directly, so that the table does not see it twice.
  std::filesystem::path add(std::string_view file, const std::string& text) {
    const auto path = dir_.path() / file;
    test::write_file(path, text);
    files_.push_back(path);
    return path;
  }
  LanguageTable build(PluginCache* cache = nullptr) {
    // refusals_ describes the latest build only, while files_ stays, so a second build sees the
    // same files.
    refusals_.clear();
    return LanguageTable::build(program_resources(), files_, cache,
                                [this](const std::filesystem::path& p, const std::string& r) { refusals_.push_back({p, r}); });
  }

  test::TempDir dir_;
  std::vector<std::filesystem::path> files_;
  std::vector<Refusal> refusals_;
};

TEST_F(LanguageTableTest, WithoutFilesOnlyTheProgramIsListed) {
  const LanguageTable table = build();
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].source, LanguageSource::program);
  EXPECT_EQ(table[0].name, "日本語");
  EXPECT_EQ(table[0].language, "ja_JP");
  EXPECT_TRUE(table[0].path.empty());
  // With no file to describe, the caller's own text comes back unchanged.
  EXPECT_EQ(table.information_text("ありません。"), "ありません。");
  EXPECT_EQ(choose_language(table, "", "en_US").entry, 0u);
}

TEST_F(LanguageTableTest, FilesAreDescribedByStringsZeroAndOne) {
  const auto english = add("english.zfl", language_file("en_US", "English", "English texts"));
  add("german.zfl", language_file("de", "Deutsch", "Deutsche Texte"));
  const LanguageTable table = build();
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[1], (LanguageEntry{LanguageSource::file, "en_US", "English", english, "English texts"}));
  EXPECT_EQ(table[2].language, "de");
  // Each file gives one line with its information and file name. The program's entry adds none.
  EXPECT_EQ(table.information_text("none"),
            "English texts ( english.zfl )\nDeutsche Texte ( german.zfl )\n");
  EXPECT_TRUE(refusals_.empty());
}

// A file that cannot be parsed is refused with the line, one without string 0 with an empty
// reason. Neither takes up a number, so the third file added becomes entry 1.
TEST_F(LanguageTableTest, DamagedAndNamelessFilesAreRefusedAndLeftOut) {
  const auto damaged = add("damaged.zfl", "strings\n  0 \"broken\n");
  const auto nameless = add("nameless.zfl", "language fr\nstrings\n  1 \"sans nom\"\nend\n");
  add("english.zfl", language_file("en_US", "English"));
  const LanguageTable table = build();
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[1].name, "English");
  ASSERT_EQ(refusals_.size(), 2u);
  EXPECT_EQ(refusals_[0].path, damaged);
  EXPECT_EQ(refusals_[0].reason.rfind("line 2:", 0), 0u);
  EXPECT_EQ(refusals_[1].path, nameless);
  EXPECT_TRUE(refusals_[1].reason.empty());
}

// The program takes one of the 16 places, so files L1 to L15 fill entries 1 to 15 and L16 is
// dropped.
TEST_F(LanguageTableTest, ASeventeenthFileIsIgnored) {
  for (int i = 1; i <= 16; ++i) add("l" + std::to_string(100 + i) + ".zfl", language_file("en", "L" + std::to_string(i)));
  const LanguageTable table = build();
  ASSERT_EQ(table.size(), kLanguageTableSize);
  EXPECT_EQ(table[15].name, "L15");
  EXPECT_FALSE(table.find_by_name("L16"));
}

TEST_F(LanguageTableTest, TheCacheAnswersUntilTheFileChanges) {
  IniFile ini;
  PluginCache cache(ini);
  const auto path = add("english.zfl", language_file("en_US", "English"));
  EXPECT_EQ(build(&cache)[1].source, LanguageSource::file);
  // The second build gives the same description as the first; only the source tells that it came
  // from the cache.
  const LanguageTable cached = build(&cache);
  EXPECT_EQ(cached[1], (LanguageEntry{LanguageSource::cache, "en_US", "English", path, "info"}));

  // A file of another size no longer matches its record.
  test::write_file(path, language_file("en_GB", "British English"));
  const LanguageTable reread = build(&cache);
  EXPECT_EQ(reread[1].source, LanguageSource::file);
  EXPECT_EQ(reread[1].name, "British English");
  EXPECT_EQ(reread[1].language, "en_GB");
  // Reading the changed file also renewed its record, so the next build is answered from the cache
  // again.
  EXPECT_EQ(build(&cache)[1].source, LanguageSource::cache);
}

TEST_F(LanguageTableTest, TheSettingChoosesByName) {
  add("english.zfl", language_file("en_US", "English"));
  add("french.zfl", language_file("fr_FR", "Français"));
  const LanguageTable table = build();
  struct Case {
    const char* setting;
    const char* system;
    std::size_t entry;
    bool clear;
  };
  // The entries are 0 for the program, 1 for English and 2 for French. A setting that names an
  // entry wins whatever the system says. Otherwise the system's language is tried, then English.
  // For "english" with ja_JP no name matches, so the setting is to be cleared and the system's
  // language gives entry 0.
  const Case cases[] = {
      {"Français", "en_US", 2, false},
      {"日本語", "en_US", 0, false},  // the program by its own name
      {"English", "", 1, false},
      {"English", "ja_JP", 1, false},
      {"", "fr_FR", 2, false},        // automatic: the system's language
      {"", "fr_CA", 2, false},        // the same language in another region
      {"", "en_US", 1, false},
      {"", "en_GB", 1, false},
      {"", "ja_JP", 0, false},        // the program's own language
      {"", "ja", 0, false},
      {"", "de_DE", 1, false},        // no file speaks it: English
      {"", "", 1, false},             // "C", "POSIX" or no locale: English
      {"Deleted", "fr_FR", 2, true},  // a name no entry has is emptied, then the system decides
      {"Deleted", "de_DE", 1, true},
      {"english", "ja_JP", 0, true},  // names compare exactly
  };
  for (const Case& c : cases) {
    const LanguageChoice choice = choose_language(table, c.setting, c.system);
    EXPECT_EQ(choice.entry, c.entry) << c.setting << " / " << c.system;
    EXPECT_EQ(choice.clear_setting, c.clear) << c.setting << " / " << c.system;
  }
}

// en_US takes entry 2 although a British file comes first. en_AU has no exact match and takes the
// first English file, entry 1.
TEST_F(LanguageTableTest, AnExactRegionWinsOverAnEarlierFileOfTheLanguage) {
  add("british.zfl", language_file("en_GB", "British English"));
  add("american.zfl", language_file("en_US", "American English"));
  const LanguageTable table = build();
  EXPECT_EQ(choose_language(table, "", "en_US").entry, 2u);
  EXPECT_EQ(choose_language(table, "", "en_AU").entry, 1u);
  // Where English stands in for a language without a file, American English is taken.
  EXPECT_EQ(choose_language(table, "", "de_DE").entry, 2u);
}

// With no English file to fall back on, the last resort is entry 0. fr_BE still finds the French
// file through its language.
TEST_F(LanguageTableTest, WithoutAnEnglishFileTheProgramsOwnStandsIn) {
  add("french.zfl", language_file("fr_FR", "Français"));
  const LanguageTable table = build();
  EXPECT_EQ(choose_language(table, "", "de_DE").entry, 0u);
  EXPECT_EQ(choose_language(table, "", "").entry, 0u);
  EXPECT_EQ(choose_language(table, "", "fr_BE").entry, 1u);
}

TEST(LanguageFolders, ProgramItsLangAndPluginsShareAndTheSettingsPlugins) {
  // The order is part of the result, since whole vectors are compared. The share folder is found
  // beside bin, not inside it.
  const std::vector<std::filesystem::path> expected = {"/opt/z/bin", "/opt/z/bin/lang", "/opt/z/bin/plugins",
                                                       "/opt/z/share/zenfir/lang", "/home/u/.config/zenfir/plugins"};
  EXPECT_EQ(language_folders("/opt/z/bin", "/home/u/.config/zenfir"), expected);
  // A settings folder that is the program folder adds nothing twice.
  EXPECT_EQ(language_folders("/opt/z/bin", "/opt/z/bin").size(), 4u);
}

}  // namespace
}  // namespace zenfir
