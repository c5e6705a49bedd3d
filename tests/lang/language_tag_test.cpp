/*
 * Checks how a language tag is taken from the locale variables, how closely two tags match, and
 * how a tag is worded for display. Each test calls one function on literal values and shares no
 * state. An empty tag means no language: it matches nothing and is displayed as nothing.
 */
#include <gtest/gtest.h>

#include "lang/language_tag.h"

namespace zenfir {
namespace {

TEST(SystemLanguageTag, TakesTheFirstVariableThatIsSet) {
  struct Case {
    LocaleEnvironment environment;
    std::string tag;
  };
  // The strings stand in order of precedence, so a set one hides those after it. An encoding or
  // modifier is cut off ("de_DE@euro" gives "de_DE") and a hyphen becomes an underscore.
  const Case cases[] = {
      {{"", "", "en_US.UTF-8"}, "en_US"},
      {{"", "", "ja_JP.eucJP"}, "ja_JP"},
      {{"", "", "de_DE@euro"}, "de_DE"},
      {{"", "", "fr"}, "fr"},
      {{"", "", "es_419.UTF-8"}, "es_419"},
      {{"", "", "en-GB"}, "en_GB"},
      {{"", "fr_FR.UTF-8", "en_US.UTF-8"}, "fr_FR"},
      {{"ja_JP.UTF-8", "fr_FR.UTF-8", "en_US.UTF-8"}, "ja_JP"},
      // The first set variable decides even when it names no language.
      {{"C", "", "en_US.UTF-8"}, ""},
      {{"", "POSIX", "en_US.UTF-8"}, ""},
      {{"", "", "C.UTF-8"}, ""},
      {{"", "", ""}, ""},
      {{"", "", "EN_us"}, ""},
      {{"", "", "english"}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(system_language_tag(c.environment), c.tag)
        << c.environment.lc_all << "|" << c.environment.lc_messages << "|" << c.environment.lang;
  }
}

TEST(MatchLanguage, ExactThenSameLanguage) {
  EXPECT_EQ(match_language("en_US", "en_US"), LanguageMatch::exact);
  EXPECT_EQ(match_language("en_US", "en_GB"), LanguageMatch::same_language);
  EXPECT_EQ(match_language("en", "en_AU"), LanguageMatch::same_language);
  EXPECT_EQ(match_language("ja_JP", "en_US"), LanguageMatch::none);
  EXPECT_EQ(match_language("", "en_US"), LanguageMatch::none);
  EXPECT_EQ(match_language("en_US", ""), LanguageMatch::none);
}

TEST(LanguageDisplayName, NamesKnownLanguagesAndKeepsTheTag) {
  EXPECT_EQ(language_display_name("en_US"), "English (en_US)");
  EXPECT_EQ(language_display_name("ja_JP"), "Japanese (ja_JP)");
  // A language without a known name gets the bare tag, without brackets.
  EXPECT_EQ(language_display_name("xx_YY"), "xx_YY");
  EXPECT_EQ(language_display_name(""), "");
}

}  // namespace
}  // namespace zenfir
