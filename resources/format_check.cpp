/*
 * Works out which arguments a printf format would read, and formats a text into a string that
 * grows to the length needed. The two functions share no state and do not call each other: a
 * caller can compare the kinds of two formats and then hand over the one it chose. Neither looks
 * at the real arguments, so the format must already suit the list passed with it.
 */
#include "resources/format_check.h"

#include <cstdio>
#include <cstring>

namespace zenfir {

// Reads each conversion as flags, width, precision, size and letter. "%-5.2f of %*ld" gives f, *
// and l; a format without conversions gives an empty list, not nullopt.
std::optional<std::vector<char>> printf_argument_kinds(std::string_view f) {
  std::vector<char> kinds;
  std::size_t i = 0;
  while (i < f.size()) {
    if (f[i++] != '%') continue;
    if (i < f.size() && f[i] == '%') {
      ++i;
      continue;
    }
    while (i < f.size() && std::strchr("-+ #0'", f[i]) != nullptr) ++i;
    // A star takes its own int argument ahead of the value, so it is recorded before the letter.
    if (i < f.size() && f[i] == '*') {
      kinds.push_back('*');
      ++i;
    } else {
      while (i < f.size() && f[i] >= '0' && f[i] <= '9') ++i;
      if (i < f.size() && f[i] == '$') return std::nullopt;
    }
    if (i < f.size() && f[i] == '.') {
      ++i;
      if (i < f.size() && f[i] == '*') {
        kinds.push_back('*');
        ++i;
      } else {
        while (i < f.size() && f[i] >= '0' && f[i] <= '9') ++i;
      }
    }
    // 'i' also stands for "no size given", which is why %s and %p insist on it below.
    char size = 'i';
    if (i < f.size()) {
      switch (f[i]) {
        case 'h':
          size = 'h';
          ++i;
          if (i < f.size() && f[i] == 'h') ++i;
          break;
        case 'l':
          size = 'l';
          ++i;
          if (i < f.size() && f[i] == 'l') {
            size = 'q';
            ++i;
          }
          break;
        case 'z': size = 'z'; ++i; break;
        case 'j': size = 'j'; ++i; break;
        case 't': size = 't'; ++i; break;
        case 'L': size = 'F'; ++i; break;
        default: break;
      }
    }
    if (i >= f.size()) return std::nullopt;
    const char conversion = f[i++];
    switch (conversion) {
      case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': case 'c':
        if (size == 'F') return std::nullopt;
        // Short sizes are passed as int; only the printing differs.
        kinds.push_back(size == 'h' ? 'i' : size);
        break;
      case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
        if (size != 'i' && size != 'l' && size != 'F') return std::nullopt;
        kinds.push_back(size == 'F' ? 'F' : 'f');
        break;
      case 's':
        if (size != 'i') return std::nullopt;
        kinds.push_back('s');
        break;
      case 'p':
        if (size != 'i') return std::nullopt;
        kinds.push_back('p');
        break;
      default:
        return std::nullopt;  // %n among them: it writes through an argument
    }
  }
  return kinds;
}

std::string format_printf(const std::string& format, va_list args) {
  std::string out(256, '\0');
  for (;;) {
    // vsnprintf uses up the list it reads and a second pass may follow, so each pass gets a fresh
    // copy.
    va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(out.data(), out.size(), format.c_str(), copy);
    va_end(copy);
    if (needed < 0) return {};
    // The returned length leaves out the NUL: 255 bytes fit the first buffer, while a text of 256
    // is formatted again in 257.
    if (static_cast<std::size_t>(needed) < out.size()) {
      out.resize(static_cast<std::size_t>(needed));
      return out;
    }
    out.assign(static_cast<std::size_t>(needed) + 1, '\0');
  }
}

}  // namespace zenfir
