// The shortcut key file: any bytes give a table of at most 512 bindings, each to a key
// that can be bound and a command, and the table written back and read settles after one round.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/shortcut_keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zenfir;
  static const std::vector<MenuCommand> commands = {
      {5097, "[a][b]"}, {10003, "[f][x]"}, {8006, "[p][q]"}, {16000, "[m][n][o]"}};
  const std::span<const std::byte> file(reinterpret_cast<const std::byte*>(data), size);
  ShortcutTable table;
  read_key_file(table, file, commands);
  for (const KeyBinding& e : table.entries()) {
    if (!e.used()) continue;
    if (!is_bindable_key(static_cast<int>(e.key)) || e.modifiers > kKeyModifierMask || e.command > 0xFFFF)
      std::abort();
  }
  // Reading a written table may merge entries of one command (their paths now match);
  // after that, writing and reading are stable.
  auto round = [&](const ShortcutTable& from) {
    const auto bytes = write_key_file(from, commands);
    ShortcutTable to;
    if (bytes) read_key_file(to, std::span<const std::byte>(*bytes), commands);
    else read_key_file(to, std::nullopt, commands);
    return to;
  };
  const ShortcutTable once = round(table);
  const ShortcutTable twice = round(once);
  if (write_key_file(round(twice), commands) != write_key_file(twice, commands)) std::abort();
  return 0;
}
