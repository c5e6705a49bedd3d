// Feeds arbitrary bytes to the settings parser, then checks that what it writes parses to
// the same values (a damaged settings file must neither crash nor drift on rewrite).
#include "platform/settings.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zenfir::IniFile ini;
  ini.load_text(std::string_view(reinterpret_cast<const char*>(data), size));
  zenfir::IniFile again;
  again.load_text(ini.text());
  for (const auto& section : ini.section_names()) {
    for (const auto& key : ini.key_names(section)) {
      if (ini.find(section, key) != again.find(section, key)) std::abort();
      (void)ini.get_int(section, key, 0);
    }
  }
  ini.set_string("fuzz", "value", "x");
  return 0;
}
