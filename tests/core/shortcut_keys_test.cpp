#include <gtest/gtest.h>

#include <cstring>

#include "core/shortcut_keys.h"

namespace zenfir {
namespace {

constexpr int kF5 = 0x74;

std::vector<std::byte> bytes_of(std::string_view text) {
  std::vector<std::byte> out(text.size());
  std::memcpy(out.data(), text.data(), text.size());
  return out;
}

void put_entry(std::vector<std::byte>& file, uint8_t modifiers, uint8_t key, uint16_t command,
               std::string_view path = {}, bool terminate = true) {
  const bool with_path = !path.empty();
  for (uint8_t b : {static_cast<uint8_t>(modifiers | (with_path ? 0x80 : 0)), key, static_cast<uint8_t>(command & 0xFF),
                    static_cast<uint8_t>(command >> 8)})
    file.push_back(static_cast<std::byte>(b));
  if (!with_path) return;
  for (char c : path) file.push_back(static_cast<std::byte>(c));
  if (terminate) file.push_back(std::byte{0});
}

std::vector<std::byte> key_file() { return bytes_of(kKeyFileHeader); }

const std::vector<MenuCommand> kCommands = {
    {5097, "[ファイル][開く (Ctrl+O)]"},
    {9002, "[編集][基本機能][次のフレームに移動 (→)]"},
    {10003, "[フィルタ][シャープ]"},
    {5199, "[編集][現在のフレームのインターレース解除][偶数 (3(テンキー))]"},
};

TEST(ShortcutKeys, EightyNineKeysAndTheirNames) {
  EXPECT_EQ(shortcut_key_list().size(), 90u);  // "なし" and the 89
  EXPECT_TRUE(is_bindable_key(0xE2));
  EXPECT_TRUE(is_bindable_key(0x6E));
  EXPECT_FALSE(is_bindable_key(0x7C));  // F13
  EXPECT_FALSE(is_bindable_key(0));
  EXPECT_EQ(key_binding_text(kKeyShift | kKeyCtrl | kKeyAlt, 0x41), "Sft+Ctl+Alt+A");
  EXPECT_EQ(key_binding_text(0, 0x63), "3(テ)");
  EXPECT_EQ(key_binding_text(0, 0), "");
}

TEST(ShortcutKeys, DefaultsWithoutAKeyFile) {
  ShortcutTable table;
  read_key_file(table, std::nullopt, kCommands);
  EXPECT_EQ(table.find(0x4F, kKeyCtrl), 5097);  // Ctrl+O opens
  EXPECT_EQ(table.find(0x63, 0), 5199);         // keypad 3: even field
  EXPECT_EQ(table.find(0x27, 0), 9002);
  EXPECT_EQ(table.find(0x4F, 0), std::nullopt);
  EXPECT_TRUE(table.only_defaults());
  EXPECT_EQ(write_key_file(table, kCommands), std::nullopt);  // only defaults: no file
}

TEST(ShortcutKeys, PlainBindingFiresForModifiedKeysUnlessTheyHaveTheirOwn) {
  ShortcutTable table;
  table.clear();
  table.entries()[0] = {0, kF5, 100};
  EXPECT_EQ(table.find(kF5, kKeyShift), 100);
  table.entries()[1] = {kKeyShift, kF5, 200};
  EXPECT_EQ(table.find(kF5, kKeyShift), 200);
  EXPECT_EQ(table.find(kF5, 0), 100);
  // A later exact match wins; a plain entry after an exact one does not replace it.
  table.entries()[2] = {kKeyShift, kF5, 300};
  table.entries()[3] = {0, kF5, 400};
  EXPECT_EQ(table.find(kF5, kKeyShift), 300);
  EXPECT_EQ(table.find(kF5, 0), 400);
}

TEST(ShortcutKeys, RoundTripWithPathsForDynamicCommands) {
  ShortcutTable table;
  table.fill_from_defaults();
  ASSERT_TRUE(table.bind(10003, 0x53, kKeyAlt));
  const auto file = write_key_file(table, kCommands);
  ASSERT_TRUE(file);
  EXPECT_EQ(std::memcmp(file->data(), kKeyFileHeader.data(), 36), 0);
  ShortcutTable read;
  read_key_file(read, std::span<const std::byte>(*file), kCommands);
  EXPECT_EQ(read.entries(), table.entries());

  // A new plug-in moved the filter's item: the path finds its new id.
  std::vector<MenuCommand> moved = kCommands;
  moved[2].id = 10004;
  ShortcutTable remapped;
  read_key_file(remapped, std::span<const std::byte>(*file), moved);
  EXPECT_EQ(remapped.find(0x53, kKeyAlt), 10004);
}

TEST(ShortcutKeys, PathRulesAndMalformedFiles) {
  // A path that is found replaces an earlier entry of the same command.
  auto file = key_file();
  put_entry(file, 0, 0x41, 10003);
  put_entry(file, kKeyCtrl, 0x42, 1, "[フィルタ][シャープ]");
  ShortcutTable table;
  read_key_file(table, std::span<const std::byte>(file), kCommands);
  EXPECT_EQ(table.find(0x42, kKeyCtrl), 10003);
  EXPECT_EQ(table.find(0x41, 0), std::nullopt);
  EXPECT_FALSE(table.entries()[1].used());

  // A path that is not found: kept only for a listed id no earlier entry has.
  file = key_file();
  put_entry(file, 0, 0x43, 5097, "[ない][項目]");
  put_entry(file, 0, 0x44, 7777, "[ない][項目]");
  read_key_file(table, std::span<const std::byte>(file), kCommands);
  EXPECT_EQ(table.find(0x43, 0), 5097);
  EXPECT_EQ(table.find(0x44, 0), std::nullopt);

  // Keys outside the 89 are dropped; a path without its terminator ends the read.
  file = key_file();
  put_entry(file, 0, 0x7C, 5097);
  put_entry(file, 0, 0x45, 9002);
  put_entry(file, 0, 0x46, 5097, "[ファイル][開く", false);
  read_key_file(table, std::span<const std::byte>(file), kCommands);
  EXPECT_EQ(table.find(0x7C, 0), std::nullopt);
  EXPECT_EQ(table.find(0x45, 0), 9002);
  EXPECT_EQ(table.find(0x46, 0), std::nullopt);

  // Foreign, empty and truncated files.
  for (std::string_view text : {std::string_view("garbage"), std::string_view(""), kKeyFileHeader,
                                kKeyFileHeader.substr(0, 20)}) {
    const auto bytes = bytes_of(text);
    read_key_file(table, std::span<const std::byte>(bytes), kCommands);
    EXPECT_TRUE(table.only_defaults()) << text.size();
  }
  // The older header reads the same; a trailing partial entry is ignored.
  file = bytes_of(kKeyFileHeaderOld);
  put_entry(file, 0, 0x47, 9002);
  file.push_back(std::byte{1});
  read_key_file(table, std::span<const std::byte>(file), kCommands);
  EXPECT_EQ(table.find(0x47, 0), 9002);
  EXPECT_EQ(table.entries()[1].used(), false);
}

TEST(ShortcutKeys, ReadStopsAtTheLimitAndTheTableSize) {
  auto file = key_file();
  for (int i = 0; i < 6000; ++i) put_entry(file, 0, 0x41, static_cast<uint16_t>(1 + i));
  ShortcutTable table;
  read_key_file(table, std::span<const std::byte>(file), kCommands);
  int used = 0;
  for (const KeyBinding& e : table.entries()) used += e.used();
  EXPECT_EQ(used, kMaxKeyBindings);
}

TEST(ShortcutKeys, PluginDefaultsAndConflicts) {
  ShortcutTable table;
  table.fill_from_defaults();
  table.add_default(0x7C, 0, 16000);  // not a bindable key
  EXPECT_EQ(table.entry_of(16000), -1);
  table.add_default(0x4F, kKeyCtrl, 16001);  // Ctrl+O is taken
  EXPECT_EQ(table.entry_of(16001), -1);
  table.add_default(0x51, kKeyCtrl, 16002);
  EXPECT_EQ(table.find(0x51, kKeyCtrl), 16002);
  EXPECT_TRUE(table.only_defaults());  // the plug-in's default counts as a default
  EXPECT_FALSE(table.first_conflict());
  table.bind(5097, 0x41, kKeyCtrl);  // Ctrl+A twice
  const auto conflict = table.first_conflict();
  ASSERT_TRUE(conflict);
  EXPECT_EQ(table.entries()[static_cast<std::size_t>(conflict->first)].command, 5112u);
  EXPECT_EQ(table.entries()[static_cast<std::size_t>(conflict->second)].command, 5097u);
  table.unbind(5097);
  EXPECT_EQ(table.entry_of(5097), -1);
  EXPECT_FALSE(table.only_defaults());
}

}  // namespace
}  // namespace zenfir
