#include "resources/formatted_string.h"

#include <optional>
#include <vector>

#include "resources/format_check.h"
#include "resources/strings.h"

namespace zenfir {
namespace {

// The format the arguments will be read with: the current language's text only when it
// asks for exactly the arguments the program's own text asks for.
std::string trusted_format(int string_id) {
  std::string own = program_string_text(string_id);
  std::string current = string_text(string_id);
  if (current == own) return own;
  const std::optional<std::vector<char>> own_args = printf_argument_kinds(own);
  const std::optional<std::vector<char>> current_args = printf_argument_kinds(current);
  if (current_args && current_args == own_args) return current;
  return own;
}

}  // namespace

std::string format_string(int string_id, ...) {
  va_list args;
  va_start(args, string_id);
  std::string text = vformat_string(string_id, args);
  va_end(args);
  return text;
}

std::string vformat_string(int string_id, va_list args) {
  const std::string format = trusted_format(string_id);
  return format_printf(format, args);
}

}  // namespace zenfir
