/*
 * Tests the language statement of the resource text: a table of accepted and refused spellings
 * goes through parse_resources, one bundle makes the round trip through format_resources, and the
 * built-in resources are checked for their own language.
 */
#include <gtest/gtest.h>

#include "resources/program_resources.h"
#include "resources/resource_parser.h"

namespace zenfir {
namespace {

TEST(LanguageStatement, NamesTheLanguageOnceOutsideTheBlocks) {
  struct Case {
    const char* text;
    const char* language;  // nullptr: refused
  };
  const Case cases[] = {
      {"language en_US\n", "en_US"},
      {"language ja\n", "ja"},
      {"language fil_PH\n", "fil_PH"},
      {"language es_419\n", "es_419"},
      {"strings\nend\nlanguage de_DE # after the blocks is fine\n", "de_DE"},
      {"", ""},
      {"language\n", nullptr},
      {"language en_US fr_FR\n", nullptr},
      {"language \"en_US\"\n", nullptr},
      {"language EN_us\n", nullptr},
      {"language english\n", nullptr},
      {"language en_USA\n", nullptr},
      {"language en-US\n", nullptr},
      {"language en_US.UTF-8\n", nullptr},
      {"language e\n", nullptr},
      {"language en\nlanguage en\n", nullptr},
      {"strings\n  language en\nend\n", nullptr},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto bundle = parse_resources(c.text, &error);
    // A null language demands a failed parse. The empty text is a different case: it parses, and
    // the bundle's language is then empty.
    if (!c.language) {
      EXPECT_FALSE(bundle) << c.text;
      continue;
    }
    ASSERT_TRUE(bundle) << c.text << error;
    EXPECT_EQ(bundle->language, c.language);
  }
}

TEST(LanguageStatement, SurvivesWritingAndReading) {
  ResourceBundle bundle;
  bundle.language = "en_GB";
  // A string beside the language makes the bundle have a block as well, so a writer that put the
  // statement inside it would fail here.
  bundle.strings[0] = "English";
  const auto again = parse_resources(format_resources(bundle), nullptr);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, bundle);
}

TEST(LanguageStatement, TheProgramSpeaksJapanese) { EXPECT_EQ(program_resources().language, "ja_JP"); }

}  // namespace
}  // namespace zenfir
