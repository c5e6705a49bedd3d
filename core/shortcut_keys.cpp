/*
 * Keeps which key press runs which command in a table of fixed size, and turns that table into key
 * file bytes and back. An entry is free when its command is 0, and holes may lie anywhere. The
 * table has a list of defaults beside it, started from kDefaults and lengthened by add_default; it
 * refills the table when there is no usable file and tells write_key_file whether one is needed.
 * Reader and writer share one record layout and must change together.
 */
#include "core/shortcut_keys.h"

#include <algorithm>
#include <cstring>

#include "resources/resource_ids.h"
#include "resources/strings.h"

namespace zenfir {
namespace {

constexpr std::string_view kKeypadMark = "(テ)";

constexpr ShortcutKeyName kKeys[] = {
    {0, "なし"},
    {0x41, "A"}, {0x42, "B"}, {0x43, "C"}, {0x44, "D"}, {0x45, "E"}, {0x46, "F"}, {0x47, "G"},
    {0x48, "H"}, {0x49, "I"}, {0x4A, "J"}, {0x4B, "K"}, {0x4C, "L"}, {0x4D, "M"}, {0x4E, "N"},
    {0x4F, "O"}, {0x50, "P"}, {0x51, "Q"}, {0x52, "R"}, {0x53, "S"}, {0x54, "T"}, {0x55, "U"},
    {0x56, "V"}, {0x57, "W"}, {0x58, "X"}, {0x59, "Y"}, {0x5A, "Z"},
    {0x30, "0"}, {0x31, "1"}, {0x32, "2"}, {0x33, "3"}, {0x34, "4"}, {0x35, "5"}, {0x36, "6"},
    {0x37, "7"}, {0x38, "8"}, {0x39, "9"},
    {0x08, "BS"}, {0x09, "Tab"}, {0x0D, "Enter"}, {0x20, "Space"}, {0x2D, "Ins"}, {0x2E, "Del"},
    {0x24, "Home"}, {0x23, "End"}, {0x21, "PU"}, {0x22, "PD"}, {0x26, "↑"}, {0x28, "↓"},
    {0x25, "←"}, {0x27, "→"},
    {0xBD, "-"}, {0xDE, "^"}, {0xDC, "\\"}, {0xC0, "@"}, {0xDB, "["}, {0xBB, ";"}, {0xBA, ":"},
    {0xDD, "]"}, {0xBC, ","}, {0xBE, "."}, {0xBF, "/"}, {0xE2, "＼"},
    {0x70, "F1"}, {0x71, "F2"}, {0x72, "F3"}, {0x73, "F4"}, {0x74, "F5"}, {0x75, "F6"},
    {0x76, "F7"}, {0x77, "F8"}, {0x78, "F9"}, {0x79, "F10"}, {0x7A, "F11"}, {0x7B, "F12"},
    {0x60, "0(テ)"}, {0x61, "1(テ)"}, {0x62, "2(テ)"}, {0x63, "3(テ)"}, {0x64, "4(テ)"},
    {0x65, "5(テ)"}, {0x66, "6(テ)"}, {0x67, "7(テ)"}, {0x68, "8(テ)"}, {0x69, "9(テ)"},
    {0x6F, "/(テ)"}, {0x6A, "*(テ)"}, {0x6D, "-(テ)"}, {0x6B, "+(テ)"}, {0x6E, ".(テ)"},
};
static_assert(std::size(kKeys) == 90);

// Key, modifiers, command: {0x43, kKeyCtrl, 1020} makes Ctrl+C give command 1020. No pair of key
// and modifiers occurs twice, which the count in only_defaults relies on.
constexpr DefaultBinding kDefaults[] = {
    {0x25, 0, 9001},  {0x27, 0, 9002},  {0x26, 0, 5141},  {0x28, 0, 5142},  {0x21, 0, 5188},
    {0x22, 0, 5187},  {0x24, 0, 5396},  {0x23, 0, 5397},  {0x43, kKeyCtrl, 1020}, {0x56, kKeyCtrl, 5117},
    {0x41, kKeyCtrl, 5112}, {0x47, kKeyCtrl, 5131}, {0x4F, kKeyCtrl, 5097}, {0x53, kKeyCtrl, 1003},
    {0xDB, 0, 5110},  {0xDD, 0, 5111},  {0x60, 0, 5196},  {0x61, 0, 5197},  {0x62, 0, 5198},
    {0x63, 0, 5199},  {0x64, 0, 5200},  {0x65, 0, 5201},  {0x5A, kKeyCtrl, 5147}, {0x6B, 0, 9107},
    {0x6D, 0, 9108},  {0x30, 0, 5206},  {0x31, 0, 5207},  {0x32, 0, 5208},  {0x33, 0, 5209},
    {0x34, 0, 5210},  {0x35, 0, 5211},  {0x36, 0, 5212},  {0x37, 0, 5213},  {0x38, 0, 5214},
    {0x39, 0, 5215},
};

const MenuCommand* command_by_path(std::span<const MenuCommand> commands, std::string_view path) {
  for (const MenuCommand& c : commands)
    if (c.path == path) return &c;
  return nullptr;
}

const MenuCommand* command_by_id(std::span<const MenuCommand> commands, int id) {
  for (const MenuCommand& c : commands)
    if (c.id == id) return &c;
  return nullptr;
}

// Both headers are 36 bytes, closing NUL included, so one size check covers both comparisons and
// records start at the same place in either.
bool header_matches(std::span<const std::byte> file) {
  if (file.size() < kKeyFileHeader.size()) return false;
  const char* text = reinterpret_cast<const char*>(file.data());
  return std::memcmp(text, kKeyFileHeader.data(), kKeyFileHeader.size()) == 0 ||
         std::memcmp(text, kKeyFileHeaderOld.data(), kKeyFileHeaderOld.size()) == 0;
}

}  // namespace

std::span<const ShortcutKeyName> shortcut_key_list() { return kKeys; }

std::string shortcut_key_display_name(const ShortcutKeyName& key) {
  if (key.code == 0) return string_text(kStrNone);
  std::string_view name = key.name;
  // Only the mark is translated: "5(テ)" gives "5" plus the string table's word for the keypad.
  if (!name.ends_with(kKeypadMark)) return std::string(name);
  name.remove_suffix(kKeypadMark.size());
  return std::string(name) + string_text(kStrKeypadMark);
}

bool is_bindable_key(int code) {
  if (code == 0) return false;
  return std::any_of(std::begin(kKeys), std::end(kKeys), [&](const ShortcutKeyName& k) { return k.code == code; });
}

// Modifiers are named in a fixed order: Ctrl and Shift with 0x41 give "Sft+Ctl+A". A key outside
// the list gives an empty text, even with modifiers.
std::string key_binding_text(uint32_t modifiers, int key) {
  if (key == 0) return {};
  std::string text;
  if (modifiers & kKeyShift) text += "Sft+";
  if (modifiers & kKeyCtrl) text += "Ctl+";
  if (modifiers & kKeyAlt) text += "Alt+";
  for (const ShortcutKeyName& k : kKeys)
    if (k.code == key) return text + shortcut_key_display_name(k);
  return {};
}

std::span<const DefaultBinding> builtin_default_bindings() { return kDefaults; }

// Both ends of each range count. Such an id can mean another item in the next run, so
// read_key_file looks it up again by the saved path.
bool is_dynamic_command(int id) {
  auto in = [&](int first, int last) { return id >= first && id <= last; };
  return in(10001, 10128) || in(11001, 11128) || in(14001, 14128) || in(15001, 15128) || in(5296, 5327) ||
         in(5496, 5527) || in(8006, 8101) || in(16000, 16255);
}

ShortcutTable::ShortcutTable() : defaults_(std::begin(kDefaults), std::end(kDefaults)) {}

void ShortcutTable::clear() { entries_.fill(KeyBinding{}); }

// Uses defaults_ and not kDefaults, so defaults that plug-ins added come back too.
void ShortcutTable::fill_from_defaults() {
  clear();
  std::size_t i = 0;
  for (const DefaultBinding& d : defaults_) {
    if (i >= entries_.size()) break;
    entries_[i++] = {d.modifiers, static_cast<uint32_t>(d.key), static_cast<uint32_t>(d.command)};
  }
}

std::optional<int> ShortcutTable::find(int key, uint32_t modifiers) const {
  std::optional<int> chosen;
  for (const KeyBinding& e : entries_) {
    if (!e.used() || e.key != static_cast<uint32_t>(key)) continue;
    // Exact matches overwrite chosen, so the last one wins; a plain entry is taken only while
    // nothing is chosen. With Left alone bound to 9001, Ctrl+Left gives 9001; add a Ctrl+Left
    // entry anywhere and its command wins.
    if (e.modifiers == (modifiers & kKeyModifierMask)) {
      chosen = static_cast<int>(e.command);
    } else if (e.modifiers == 0 && !chosen) {
      chosen = static_cast<int>(e.command);
    }
  }
  return chosen;
}

void ShortcutTable::add_default(int key, uint32_t modifiers, int command) {
  if (!is_bindable_key(key) || command <= 0) return;
  modifiers &= kKeyModifierMask;
  // An entry with the same command or the same keys is left alone, so a plug-in's default does not
  // displace a binding already made.
  const bool taken = std::any_of(entries_.begin(), entries_.end(), [&](const KeyBinding& e) {
    return e.used() && (e.command == static_cast<uint32_t>(command) ||
                        (e.key == static_cast<uint32_t>(key) && e.modifiers == modifiers));
  });
  if (!taken) {
    for (KeyBinding& e : entries_) {
      if (e.used()) continue;
      e = {modifiers, static_cast<uint32_t>(key), static_cast<uint32_t>(command)};
      break;
    }
  }
  // Done even when no entry was made. If command 10001 is already bound to F5 and its plug-in
  // proposes an unused F6, the entry stays F5 while F6 joins the defaults; only_defaults is then
  // false and the F5 binding gets written.
  const bool in_defaults = std::any_of(defaults_.begin(), defaults_.end(), [&](const DefaultBinding& d) {
    return d.key == key && d.modifiers == modifiers;
  });
  if (!in_defaults && defaults_.size() < static_cast<std::size_t>(kMaxKeyBindings))
    defaults_.push_back({key, modifiers, command});
}

int ShortcutTable::entry_of(int command) const {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].used() && entries_[i].command == static_cast<uint32_t>(command)) return static_cast<int>(i);
  return -1;
}

// A bound command keeps its entry and so its place in the search order. Clashes are not checked
// here; first_conflict finds them afterwards. command must not be 0, which marks a free entry.
bool ShortcutTable::bind(int command, int key, uint32_t modifiers) {
  int index = entry_of(command);
  if (index < 0) {
    for (std::size_t i = 0; i < entries_.size() && index < 0; ++i)
      if (!entries_[i].used()) index = static_cast<int>(i);
  }
  if (index < 0) return false;
  entries_[static_cast<std::size_t>(index)] = {modifiers & kKeyModifierMask, static_cast<uint32_t>(key),
                                               static_cast<uint32_t>(command)};
  return true;
}

void ShortcutTable::unbind(int command) {
  const int index = entry_of(command);
  if (index >= 0) entries_[static_cast<std::size_t>(index)] = KeyBinding{};
}

// The lowest first index wins: with clashes between 1 and 9 and between 2 and 5, (1, 9) is
// returned. Free entries are skipped, as they would match each other.
std::optional<std::pair<int, int>> ShortcutTable::first_conflict() const {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (!entries_[i].used()) continue;
    for (std::size_t j = i + 1; j < entries_.size(); ++j) {
      if (entries_[j].used() && entries_[j].key == entries_[i].key && entries_[j].modifiers == entries_[i].modifiers)
        return std::make_pair(static_cast<int>(i), static_cast<int>(j));
    }
  }
  return std::nullopt;
}

bool ShortcutTable::only_defaults() const {
  const auto used = std::count_if(entries_.begin(), entries_.end(), [](const KeyBinding& e) { return e.used(); });
  for (const DefaultBinding& d : defaults_) {
    const KeyBinding wanted{d.modifiers, static_cast<uint32_t>(d.key), static_cast<uint32_t>(d.command)};
    if (std::find(entries_.begin(), entries_.end(), wanted) == entries_.end()) return false;
  }
  // Every default was found above and no two are equal, so an equal count leaves no room for
  // another binding: 35 built-in defaults and one extra entry make 36, which gives false.
  return static_cast<std::size_t>(used) == defaults_.size();
}

void read_key_file(ShortcutTable& table, std::optional<std::span<const std::byte>> file,
                   std::span<const MenuCommand> commands) {
  table.clear();
  if (!file || !header_matches(*file) || file->size() <= kKeyFileHeader.size()) {
    table.fill_from_defaults();
    return;
  }
  const std::span<const std::byte> bytes = file->first(std::min(file->size(), kKeyFileReadLimit));
  auto& entries = table.entries();
  std::size_t pos = kKeyFileHeader.size();
  std::size_t kept = 0;
  auto earlier_with = [&](uint32_t command) -> int {
    for (std::size_t i = 0; i < kept; ++i)
      if (entries[i].command == command) return static_cast<int>(i);
    return -1;
  };
  // A record starts with four bytes: modifiers, key, command low byte, command high byte. Bytes 02
  // 43 FC 03 read as Ctrl+C for 0x03FC, which is 1020. Fewer than four bytes left, or a full
  // table, end the read.
  while (pos + 4 <= bytes.size() && kept < entries.size()) {
    const auto byte_at = [&](std::size_t i) { return std::to_integer<uint32_t>(bytes[i]); };
    uint32_t modifiers = byte_at(pos);
    const uint32_t key = byte_at(pos + 1);
    uint32_t command = byte_at(pos + 2) | (byte_at(pos + 3) << 8);
    pos += 4;
    // Bit 0x80 of the first byte says that a NUL-terminated menu path follows; it is taken off
    // before the modifiers are kept.
    const bool has_path = (modifiers & 0x80) != 0;
    modifiers &= ~0x80u;
    const KeyBinding read{modifiers & kKeyModifierMask, key, command};
    if (!has_path) {
      if (command != 0 && is_bindable_key(static_cast<int>(key))) entries[kept++] = read;
      continue;
    }
    const std::byte* start = bytes.data() + pos;
    const std::byte* end = std::find(start, bytes.data() + bytes.size(), std::byte{0});
    if (end == bytes.data() + bytes.size()) break;  // a path without its terminator ends the file
    const std::string_view path(reinterpret_cast<const char*>(start), static_cast<std::size_t>(end - start));
    // Steps over the path and its NUL before anything can skip the record, or the next one would
    // be read from the wrong place.
    pos += path.size() + 1;
    if (!is_bindable_key(static_cast<int>(key))) continue;
    // The path decides, not the stored id: an item saved as 10003 that is 10001 in this run is
    // bound as 10001.
    if (const MenuCommand* found = command_by_path(commands, path)) {
      KeyBinding entry = read;
      entry.command = static_cast<uint32_t>(found->id);
      if (entry.command == 0) continue;
      // A command met again keeps its one entry, which takes the later keys.
      const int earlier = earlier_with(entry.command);
      if (earlier >= 0) entries[static_cast<std::size_t>(earlier)] = entry;
      else entries[kept++] = entry;
    } else {
      // The menu has no such path, so the stored id serves only if the menu has that id and no
      // earlier entry took it.
      if (command != 0 && earlier_with(command) < 0 && command_by_id(commands, static_cast<int>(command)))
        entries[kept++] = read;
    }
  }
}

std::optional<std::vector<std::byte>> write_key_file(const ShortcutTable& table,
                                                     std::span<const MenuCommand> commands) {
  if (table.only_defaults()) return std::nullopt;
  std::vector<std::byte> out;
  auto put = [&](uint32_t v) { out.push_back(static_cast<std::byte>(v & 0xFF)); };
  for (char c : kKeyFileHeader) out.push_back(static_cast<std::byte>(c));
  for (const KeyBinding& e : table.entries()) {
    if (!e.used()) continue;
    // A dynamic command that the menu does not hold now is written by its id alone, without path
    // or flag.
    const MenuCommand* command = is_dynamic_command(static_cast<int>(e.command))
                                     ? command_by_id(commands, static_cast<int>(e.command))
                                     : nullptr;
    put((e.modifiers & kKeyModifierMask) | (command ? 0x80u : 0u));
    put(e.key);
    put(e.command);
    // put() keeps the low eight bits, so the two bytes hold ids up to 65535; the highest dynamic
    // id, 16255, is 0x3F7F.
    put(e.command >> 8);
    if (command) {
      for (char c : command->path) out.push_back(static_cast<std::byte>(c));
      out.push_back(std::byte{0});
    }
  }
  return out;
}

}  // namespace zenfir
