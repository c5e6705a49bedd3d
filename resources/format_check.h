#pragma once

// printf helpers for texts of the string table.

#include <cstdarg>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zenfir {

// The kinds of argument a printf format reads, in order: 'i' int, 'l' long, 'q' long
// long, 'z' size_t, 'j' intmax_t, 't' ptrdiff_t, 'h' short-sized ints, 'f' double,
// 'F' long double, 's' string, 'p' pointer, '*' a width or precision. nullopt for
// formats we never pass arguments to: "%n", positional "%1$d", unknown conversions or a
// "%" at the end.
std::optional<std::vector<char>> printf_argument_kinds(std::string_view format);

// vsnprintf into a buffer that grows to the needed size; the format is NUL-terminated
// by the caller's std::string. An encoding error yields an empty text.
std::string format_printf(const std::string& format, va_list args);

}  // namespace zenfir
