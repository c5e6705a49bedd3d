#pragma once

#include <cstdarg>
#include <string>

namespace zenfir {

// The text of string `string_id` formatted with the arguments. A translated text whose
// conversions do not match those of the program's own text is not trusted: the
// program's text is used instead, so that a damaged language file cannot make the
// formatting read arguments that were never passed.
std::string format_string(int string_id, ...);
std::string vformat_string(int string_id, va_list args);

}  // namespace zenfir
