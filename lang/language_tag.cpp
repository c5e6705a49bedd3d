/*
 * Derives the user's language tag from the locale variables, grades how well a file's tag fits it
 * and words tags for display. The environment is read in one place and passed on as a plain
 * struct, so the derivation depends on its argument alone. Tags are compared as exact text, which
 * is why the system's value is first brought into the underscore form.
 */
#include "lang/language_tag.h"

#include <array>
#include <cstdlib>
#include <utility>

#include "resources/resource_parser.h"

namespace zenfir {
namespace {

std::string environment_value(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable becomes "", so unset and empty are treated alike from here on.
  return value ? std::string(value) : std::string();
}

// Without an underscore find() gives npos and substr() returns the whole tag, so "en" is its own
// primary part.
std::string_view primary(std::string_view tag) { return tag.substr(0, tag.find('_')); }

}  // namespace

LocaleEnvironment locale_environment() {
  return {environment_value("LC_ALL"), environment_value("LC_MESSAGES"), environment_value("LANG")};
}

std::string system_language_tag(const LocaleEnvironment& environment) {
  for (const std::string* value : {&environment.lc_all, &environment.lc_messages, &environment.lang}) {
    if (value->empty()) continue;
    // The first variable that is set decides, even when it names no language: that is
    // how the C library picks the message locale too.
    std::string_view locale = *value;
    locale = locale.substr(0, locale.find_first_of(".@"));
    std::string tag(locale);
    // Turns "en-US" into "en_US" so that it can equal a file's tag; only the first dash is
    // replaced.
    if (const std::size_t dash = tag.find('-'); dash != std::string::npos) tag[dash] = '_';
    // Returns even for an unusable value: LC_ALL "C" with LANG "de_DE" gives "", not German.
    return is_language_tag(tag) ? tag : std::string();
  }
  return {};
}

LanguageMatch match_language(std::string_view file_tag, std::string_view system_tag) {
  // Tested first because two empty tags would otherwise compare equal and count as exact.
  if (file_tag.empty() || system_tag.empty()) return LanguageMatch::none;
  if (file_tag == system_tag) return LanguageMatch::exact;
  if (primary(file_tag) == primary(system_tag)) return LanguageMatch::same_language;
  return LanguageMatch::none;
}

std::string language_display_name(std::string_view tag) {
  // The order is free, as the search is linear, but the size must match the number of pairs: a
  // spare empty pair would match an empty tag and show it as " ()".
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 32> kNames = {{
      {"ar", "Arabic"},     {"cs", "Czech"},      {"da", "Danish"},     {"de", "German"},
      {"el", "Greek"},      {"en", "English"},    {"es", "Spanish"},    {"fi", "Finnish"},
      {"fr", "French"},     {"he", "Hebrew"},     {"hi", "Hindi"},      {"hu", "Hungarian"},
      {"id", "Indonesian"}, {"it", "Italian"},    {"ja", "Japanese"},   {"ko", "Korean"},
      {"nb", "Norwegian"},  {"nl", "Dutch"},      {"pl", "Polish"},     {"pt", "Portuguese"},
      {"ro", "Romanian"},   {"ru", "Russian"},    {"sk", "Slovak"},     {"sv", "Swedish"},
      {"th", "Thai"},       {"tr", "Turkish"},    {"uk", "Ukrainian"},  {"vi", "Vietnamese"},
      {"zh", "Chinese"},    {"bg", "Bulgarian"},  {"ca", "Catalan"},    {"hr", "Croatian"},
  }};
  const std::string_view language = primary(tag);
  for (const auto& [code, name] : kNames) {
    if (code == language) return std::string(name) + " (" + std::string(tag) + ")";
  }
  return std::string(tag);
}

}  // namespace zenfir
