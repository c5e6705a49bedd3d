/*
 * Decides whether a piece of text may serve as a profile name and takes such names apart. One part
 * is scanned byte by byte, with multi-byte characters handed to the UTF-8 decoder; the whole-name
 * parser splits off a bracketed folder and runs that scan on both halves. The prefix helpers only
 * look for brackets, so callers validate the name separately. Views in the results point into the
 * caller's text and last no longer than it does.
 */
#include "edit/profile_name.h"

#include <cstdint>

#include "platform/path.h"

namespace zenfir {

namespace {

bool forbidden(unsigned char c) {
  switch (c) {
    case '\\': case '/': case '.': case ':': case ',': case ';':
    case '*': case '?': case '"': case '<': case '>': case '|':
      return true;
    default:
      return false;
  }
}

// Length of the UTF-8 sequence starting at text[i], or 0 when it is not a valid one
// (overlong forms, surrogates and values above U+10FFFF included).
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
  // Plain char may be signed; without the cast a byte such as 0xE3 could be negative and pass for
  // ASCII below.
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t length = 0;
  std::uint32_t value = 0;
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 could only start overlong forms, and 0x80 to 0xBF are continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char c = byte(i + k);
    if ((c & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E3 83 87 goes 0x3, 0xC3, 0x30C7.
    value = (value << 6) | (c & 0x3F);
  }
  // The lead byte alone cannot rule these out: ED A0 80 is well formed but decodes to the
  // surrogate 0xD800.
  if (length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) return 0;
  if (length == 4 && (value < 0x10000 || value > 0x10FFFF)) return 0;
  return length;
}

}  // namespace

ProfileNameProblem check_profile_name_part(std::string_view part) {
  if (part.empty()) return ProfileNameProblem::empty;
  // The limit counts bytes: 86 three-byte characters (258) fit, 87 (261) do not.
  if (part.size() > kMaxProfileNameBytes) return ProfileNameProblem::too_long;
  for (std::size_t i = 0; i < part.size();) {
    const unsigned char c = static_cast<unsigned char>(part[i]);
    if (c < 0x20 || c == 0x7F) return ProfileNameProblem::control_character;
    if (c < 0x80) {
      if (forbidden(c)) return ProfileNameProblem::forbidden_character;
      ++i;
      continue;
    }
    // Multi-byte characters are taken whole: their bytes never look like ASCII.
    const std::size_t length = utf8_sequence_length(part, i);
    if (length == 0) return ProfileNameProblem::invalid_utf8;
    i += length;
  }
  return ProfileNameProblem::none;
}

std::optional<ProfileNameParts> parse_profile_name(std::string_view name) {
  // The brackets count too, so two parts that pass alone can be too long together.
  if (name.empty() || name.size() > kMaxProfileNameBytes) return std::nullopt;
  ProfileNameParts parts;
  if (name.front() == '<') {
    const std::size_t close = name.find('>');
    if (close == std::string_view::npos) return std::nullopt;
    parts.folder = name.substr(1, close - 1);
    parts.name = name.substr(close + 1);
    if (check_profile_name_part(parts.folder) != ProfileNameProblem::none) return std::nullopt;
    // A temporary profile never lives in a folder: its file is in the private folder.
    if (is_temporary_profile(parts.name)) return std::nullopt;
  } else {
    parts.name = name;
    parts.temporary = is_temporary_profile(name);
  }
  // Also refuses "<a>", whose name part is empty.
  if (check_profile_name_part(parts.name) != ProfileNameProblem::none) return std::nullopt;
  return parts;
}

bool profile_name_valid(std::string_view name) { return parse_profile_name(name).has_value(); }

bool same_profile_name(std::string_view a, std::string_view b) { return ascii_iequal(a, b); }

// Joins without checking; the result still has to pass the whole-name rule.
std::string folder_profile_name(std::string_view folder, std::string_view name) {
  std::string result;
  result.reserve(folder.size() + name.size() + 2);
  result += '<';
  result += folder;
  result += '>';
  result += name;
  return result;
}

std::string_view profile_name_without_folder(std::string_view name) {
  const std::string_view prefix = profile_folder_prefix(name);
  return name.substr(prefix.size());
}

std::string_view profile_folder_prefix(std::string_view name) {
  if (name.empty() || name.front() != '<') return {};
  const std::size_t close = name.find('>');
  if (close == std::string_view::npos) return {};
  return name.substr(0, close + 1);
}

}  // namespace zenfir
