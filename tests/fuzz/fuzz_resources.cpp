// Language files come from users: the resource parser must refuse any damage cleanly.
// Whatever it accepts must also survive being written and read again unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "resources/resource_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const auto bundle = zenfir::parse_resources(text, &error);
  if (!bundle) {
    if (error.rfind("line ", 0) != 0) std::abort();  // every refusal names its line
    return 0;
  }
  // The writer indents and adds default title and font lines, so give it some room.
  zenfir::ResourceLimits roomy;
  roomy.max_line_bytes *= 2;
  roomy.max_input_bytes *= 2;
  const auto again = zenfir::parse_resources(zenfir::format_resources(*bundle), &error, roomy);
  if (!again || !(*again == *bundle)) std::abort();
  return 0;
}
