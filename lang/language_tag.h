#pragma once

// Languages as the system and the language files name them: tags such as "ja_JP" or
// "en". The system's language comes from the locale variables in the order the C library
// reads them for messages.

#include <string>
#include <string_view>

namespace zenfir {

struct LocaleEnvironment {
  std::string lc_all;       // LC_ALL
  std::string lc_messages;  // LC_MESSAGES
  std::string lang;         // LANG
};

// The variables of this process.
LocaleEnvironment locale_environment();

// The tag of the first variable that is set and not empty ("en_US.UTF-8@euro" gives
// "en_US"); "" when it names no language ("C", "POSIX", or nothing usable).
std::string system_language_tag(const LocaleEnvironment& environment);

enum class LanguageMatch {
  none,
  same_language,  // "en_GB" and "en_US", "en" and "en_US"
  exact,
};

LanguageMatch match_language(std::string_view file_tag, std::string_view system_tag);

// How the language dialog shows a tag: "English (en_US)"; the tag alone for a language
// we have no name for.
std::string language_display_name(std::string_view tag);

}  // namespace zenfir
