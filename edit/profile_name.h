#pragma once

// Profile names. A profile name becomes part of a file path, so every name, wherever it
// comes from (the new-profile dialog, the command line, the settings file, a project, a
// plug-in), passes the same rule before it is used:
//   plain profile       "Name"
//   folder profile      "<Folder>Name"   (file Folder/Name in the profiles folder)
//   temporary profile   "#Name"          (file in the private temporary folder)
// Name and Folder are non-empty and contain none of  \ / . : , ; * ? " < > |  nor control
// characters; the whole name is valid UTF-8 and shorter than 260 bytes. The rule leaves
// no way to climb out of the profiles folder ("..", "/", absolute paths).

#include <optional>
#include <string>
#include <string_view>

namespace zenfir {

inline constexpr std::size_t kMaxProfileNameBytes = 259;

// The characters named by message 1022, as the message lists them.
inline constexpr std::string_view kProfileForbiddenList = "\\ / . : , ; * ? < > |";

inline constexpr char kTemporaryProfileMark = '#';

// Why a name is refused.
enum class ProfileNameProblem {
  none,
  empty,
  too_long,
  forbidden_character,  // one of the characters of message 1022 (or a double quote)
  control_character,
  invalid_utf8,
};

// The new-profile dialog's rule for one part of a name (a profile name without folder,
// or a folder name): not empty, no forbidden or control character, valid UTF-8.
ProfileNameProblem check_profile_name_part(std::string_view part);

struct ProfileNameParts {
  std::string_view folder;  // empty unless a folder profile
  std::string_view name;    // the profile's own name (for "#x" names the whole text)
  bool temporary = false;
};

// Splits a name that passes the rule; nullopt for any other name.
std::optional<ProfileNameParts> parse_profile_name(std::string_view name);

// Whether a name passes the rule (see the top of this file).
bool profile_name_valid(std::string_view name);

inline bool is_temporary_profile(std::string_view name) {
  return !name.empty() && name.front() == kTemporaryProfileMark;
}

// Names are the same profile regardless of letter case.
bool same_profile_name(std::string_view a, std::string_view b);

// "<folder>name" for a folder profile.
std::string folder_profile_name(std::string_view folder, std::string_view name);

// The name without its bracketed folder part ("<a>b" → "b"); the name itself otherwise.
std::string_view profile_name_without_folder(std::string_view name);

// The bracketed folder part of a folder profile ("<a>b" → "<a>"); "" otherwise.
std::string_view profile_folder_prefix(std::string_view name);

}  // namespace zenfir
