#pragma once

// Shortcut keys: the binding table with its built-in defaults, the 89 keys that can be
// bound, the dispatch rule, and the key file "%szenfir.key". Key codes are the virtual
// key numbers of a Japanese keyboard, so that key files are interchangeable.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zenfir {

inline constexpr uint32_t kKeyShift = 0x1;
inline constexpr uint32_t kKeyCtrl = 0x2;
inline constexpr uint32_t kKeyAlt = 0x4;
inline constexpr uint32_t kKeyModifierMask = 0x7;

inline constexpr int kMaxKeyBindings = 512;
inline constexpr std::size_t kKeyFileReadLimit = 22528;
inline constexpr std::string_view kKeyFileHeader{"Zenfir KeyConfigFile version 0.3   \0", 36};
inline constexpr std::string_view kKeyFileHeaderOld{"Zenfir KeyConfigFile version 0.2   \0", 36};

struct KeyBinding {
  uint32_t modifiers = 0;
  uint32_t key = 0;
  uint32_t command = 0;  // 0 = free entry
  bool used() const { return command != 0; }
  friend bool operator==(const KeyBinding&, const KeyBinding&) = default;
};

struct DefaultBinding {
  int key = 0;
  uint32_t modifiers = 0;
  int command = 0;
  friend bool operator==(const DefaultBinding&, const DefaultBinding&) = default;
};

struct ShortcutKeyName {
  int code;  // 0 for "なし"
  const char* name;
};

// "なし" and the 89 keys, in the order the dialog lists them.
std::span<const ShortcutKeyName> shortcut_key_list();
// A key's name as the current language shows it: "なし" and the keypad mark "(テ)" are
// words of the string table, the rest the keys' own.
std::string shortcut_key_display_name(const ShortcutKeyName& key);
bool is_bindable_key(int code);
// "Sft+", "Ctl+", "Alt+" as needed and the key's shown name; "" for a free entry.
std::string key_binding_text(uint32_t modifiers, int key);

std::span<const DefaultBinding> builtin_default_bindings();

// Commands whose ids are made at run time: stored with their menu path.
bool is_dynamic_command(int command_id);

// A command of the main menu with its path "[top][item]" or "[top][popup][item]".
struct MenuCommand {
  int id = 0;
  std::string path;
};

class ShortcutTable {
 public:
  ShortcutTable();

  std::array<KeyBinding, kMaxKeyBindings>& entries() { return entries_; }
  const std::array<KeyBinding, kMaxKeyBindings>& entries() const { return entries_; }
  const std::vector<DefaultBinding>& defaults() const { return defaults_; }

  void clear();
  void fill_from_defaults();
  // The command a key press posts: an exact modifier match (the last one in the table),
  // else an entry without modifiers that comes before any exact match; nullopt for none.
  std::optional<int> find(int key, uint32_t modifiers) const;
  // A plug-in's default: ignored for keys outside the list; put in the first free entry
  // unless an entry has that command or that key and modifiers; the default table gets it
  // unless it has that key and modifiers.
  void add_default(int key, uint32_t modifiers, int command);
  // The entry of a command, or -1.
  int entry_of(int command) const;
  // Binds a command (its entry, else the first free one); false when the table is full.
  bool bind(int command, int key, uint32_t modifiers);
  void unbind(int command);
  // The first two used entries with the same key and modifiers.
  std::optional<std::pair<int, int>> first_conflict() const;
  // Every default is present and nothing else is bound.
  bool only_defaults() const;

 private:
  std::array<KeyBinding, kMaxKeyBindings> entries_{};
  std::vector<DefaultBinding> defaults_;
};

// Reads a key file into the table (cleared first); a missing, foreign or empty file
// gives the defaults. Entries whose keys cannot be bound are dropped; a path that runs
// to the end of the bytes without its terminator ends the read.
void read_key_file(ShortcutTable& table, std::optional<std::span<const std::byte>> file,
                   std::span<const MenuCommand> commands);
// The file's bytes, or nullopt when it should not exist (only the defaults are bound).
std::optional<std::vector<std::byte>> write_key_file(const ShortcutTable& table, std::span<const MenuCommand> commands);

}  // namespace zenfir
