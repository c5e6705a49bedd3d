// Language files come from users: whatever the bytes, reading one and checking it against
// the program's resources must end cleanly, and what the checks keep must fit the program.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lang/language_check.h"
#include "lang/language_table.h"
#include "resources/program_resources.h"
#include "resources/resource_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  std::optional<zenfir::ResourceBundle> bundle = zenfir::parse_resources(text, &error);
  if (!bundle) {
    if (error.rfind("line ", 0) != 0) std::abort();
    return 0;
  }
  (void)zenfir::describe_language(*bundle, "fuzz.zfl");
  const zenfir::ResourceBundle& program = zenfir::program_resources();
  const zenfir::CheckedLanguage checked = zenfir::check_language(std::move(*bundle), program);
  // A second check keeps everything: the first left out all that does not fit.
  if (!zenfir::check_language(checked.usable, program).refusals.empty()) std::abort();
  for (const zenfir::LanguageRefusal& refusal : checked.refusals) (void)refusal.describe();
  return 0;
}
