/*
 * Takes paths apart as plain text, without asking the file system. name_of() and extension_dot()
 * decide where the name and its extension begin, and the public functions build on them, so that
 * reading, removing and matching an extension agree. The helpers return views into the caller's
 * text, the public functions strings of their own.
 */
#include "platform/path.h"

#include <algorithm>

namespace zenfir {

namespace {

// Independent of the locale; bytes outside A to Z, UTF-8 sequences included, pass unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A path that ends in a slash has an empty name.
std::string_view name_of(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Offset of the extension's dot within the name, or npos.
std::size_t extension_dot(std::string_view name) {
  if (name == "." || name == "..") return std::string_view::npos;
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string_view::npos;
  return dot;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string path_filename(std::string_view path) { return std::string(name_of(path)); }

std::string path_folder(std::string_view path) {
  auto slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string path_extension(std::string_view path) {
  std::string_view name = name_of(path);
  auto dot = extension_dot(name);
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

std::string path_remove_extension(std::string_view path) {
  std::string_view name = name_of(path);
  auto dot = extension_dot(name);
  if (dot == std::string_view::npos) return std::string(path);
  // The dot's offset counts from the start of the name, so the folder's length is added:
  // "/a.b/c.avi" gives 10 - 5 + 1 = 6 characters, "/a.b/c".
  return std::string(path.substr(0, path.size() - name.size() + dot));
}

std::string path_replace_extension(std::string_view path, std::string_view ext) {
  std::string result = path_remove_extension(path);
  result += ext;
  return result;
}

bool path_equal(std::string_view a, std::string_view b) { return a == b; }

bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool extension_equal(std::string_view a, std::string_view b) { return ascii_iequal(a, b); }

bool path_matches_patterns(std::string_view path, std::string_view patterns) {
  std::string_view name = name_of(path);
  std::string ext = path_extension(path);
  while (true) {
    auto semicolon = patterns.find(';');
    std::string_view pattern = trim_blanks(patterns.substr(0, semicolon));
    if (pattern == "*" || pattern == "*.*") return true;
    if (pattern.size() > 1 && pattern.substr(0, 2) == "*.") {
      // "*.avi" names the extension ".avi"; "*." stands for names without one.
      std::string_view wanted = pattern.substr(1);
      if (wanted == "." ? ext.empty() : extension_equal(ext, wanted)) return true;
    } else if (!pattern.empty() && ascii_iequal(name, pattern)) {
      return true;
    }
    // An empty list is one empty pattern, which matches nothing, so the answer is false.
    if (semicolon == std::string_view::npos) return false;
    patterns.remove_prefix(semicolon + 1);
  }
}

}  // namespace zenfir
