/*
 * Builds the list of bindable commands from the window's menus and turns key presses into posted
 * command messages. A press goes to the filters, then to the table lookup, and returns as a
 * command message. The pending bits link the two ends, so command_arrived must be given that
 * message or a held key stops repeating. The dialog edits the live table: OK saves it once no
 * conflict is left, any other result reloads it from the key file.
 */
#include "ui/shortcut_keys_binding.h"

#include <fstream>
#include <iterator>

#include "edit/edit_session.h"
#include "edit/history.h"
#include "filter/filter_registry.h"
#include "platform/gui/menu.h"
#include "resources/dialog.h"
#include "resources/message_box.h"
#include "resources/resource_ids.h"
#include "sdk/zenfir_filter.h"

namespace zenfir {
namespace {

constexpr int kCommandList = 0;  // list slots
constexpr int kKeyList = 1;
constexpr int kBoundKeys = 2;
constexpr int kRestoreDefaults = 32700;
constexpr int kCommandListId = kDialogListBase + kCommandList;
constexpr int kKeyListId = kDialogListBase + kKeyList;
constexpr int kBoundKeysId = kDialogListBase + kBoundKeys;

// Goes depth first and stops at kMaxKeyBindings, a limit shared by all the menus because `out` is
// shared. Only the innermost popup is kept as holder: an item two popups below the top menu is
// named by the top and the second popup, without the first.
void walk(gui::Menu& menu, const std::string& top, const std::string& holder, std::vector<MenuCommand>& out) {
  for (int i = 0; i < menu.count() && out.size() < static_cast<std::size_t>(kMaxKeyBindings); ++i) {
    if (gui::Menu* popup = menu.popup_at(i)) {
      walk(*popup, top, menu.text_at(i), out);
      continue;
    }
    const int id = menu.id_at(i);
    if (id <= 0) continue;
    if ((id >= kHistoryCommandBase && id < kHistoryCommandBase + 11) || id == kCmdClearHistory) continue;
    const std::string item = menu.text_at(i);
    out.push_back({id, holder.empty() ? "[" + top + "][" + item + "]" : "[" + top + "][" + holder + "][" + item + "]"});
  }
}

// nullopt means the file could not be opened, while an empty file gives an empty vector; load
// passes the two on differently. Bytes past kKeyFileReadLimit are ignored.
std::optional<std::vector<std::byte>> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<char> bytes(kKeyFileReadLimit);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  std::vector<std::byte> out(bytes.size());
  std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

std::vector<std::string> key_names() {
  std::vector<std::string> names;
  for (const ShortcutKeyName& k : shortcut_key_list()) names.push_back(shortcut_key_display_name(k));
  return names;
}

// Row 0 is also the answer for a code that is not in the list; the dialog takes row 0 as no key
// and unbinds on it.
int key_list_index(int code) {
  const auto keys = shortcut_key_list();
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i].code == code) return static_cast<int>(i);
  return 0;
}

}  // namespace

std::vector<MenuCommand> menu_command_list(gui::Menu& bar) {
  std::vector<MenuCommand> out;
  for (int i = 0; i < bar.count(); ++i) {
    if (gui::Menu* popup = bar.popup_at(i)) walk(*popup, bar.text_at(i), "", out);
  }
  return out;
}

uint32_t current_key_modifiers() {
  uint32_t m = 0;
  if (gui::key_is_down(gui::kVkShift)) m |= kKeyShift;
  if (gui::key_is_down(gui::kVkControl)) m |= kKeyCtrl;
  if (gui::key_is_down(gui::kVkMenu)) m |= kKeyAlt;
  return m;
}

ShortcutKeys::ShortcutKeys(gui::Window& window, std::filesystem::path key_file)
    : window_(window), key_file_(std::move(key_file)) {}

void ShortcutKeys::load() {
  // Comes before the key file is read, because read_key_file takes the command list.
  if (gui::Menu* bar = window_.menu_bar()) commands_ = menu_command_list(*bar);
  const auto bytes = read_file(key_file_);
  if (bytes) read_key_file(table_, std::span<const std::byte>(*bytes), commands_);
  else read_key_file(table_, std::nullopt, commands_);
}

bool ShortcutKeys::save() {
  const auto bytes = write_key_file(table_, commands_);
  std::error_code ec;
  // Without bytes to write the file is removed, so that the next load does not pick up old
  // bindings.
  if (!bytes) {
    std::filesystem::remove(key_file_, ec);
    return true;
  }
  std::ofstream out(key_file_, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  return static_cast<bool>(out);
}

bool ShortcutKeys::key_down(uint32_t msg, int key, intptr_t lparam, EditSession* edit, bool output_running) {
  // The range keeps `key` a valid index into the 256 pending bits, whose test and set throw beyond
  // it.
  if (output_running || key <= 0 || key > 255) return false;
  // The filters also get the repeats of a held key, since this runs before the pending test.
  if (msg == gui::kWmKeyDown && send_main_event(FM_MAIN_KEY_DOWN, static_cast<ZF_WPARAM>(key), 0, edit)) return true;
  const bool repeat = (static_cast<uint32_t>(lparam) & (1u << 30)) != 0;
  // Auto-repeat does not pile up behind a command that has not run yet.
  if (repeat && pending_.test(static_cast<std::size_t>(key))) return true;
  const auto command = table_.find(key, modifiers_());
  if (!command) return false;
  // Stays set until command_arrived sees the message, which carries the key in lparam for that. A
  // fresh press posts even while the bit is set; only repeats are held back.
  pending_.set(static_cast<std::size_t>(key));
  gui::post_message(window_, gui::kWmCommand, gui::make_wparam(static_cast<uint16_t>(*command), gui::kCommandFromAccelerator),
                    key);
  return true;
}

void ShortcutKeys::command_arrived(uintptr_t wparam, intptr_t lparam) {
  // A menu pick has another high word and must not release a key whose own command is still
  // queued.
  if (gui::hiword(wparam) != gui::kCommandFromAccelerator) return;
  if (lparam > 0 && lparam < 256) pending_.reset(static_cast<std::size_t>(lparam));
}

// Row n of the command list and row n of the bound-key list both stand for commands_[n], so
// commands_ must not change while the dialog is open.
void ShortcutKeys::run_dialog() {
  if (gui::Menu* bar = window_.menu_bar()) commands_ = menu_command_list(*bar);
  DialogSlots slots;
  auto bound_texts = [&] {
    std::vector<std::string> texts;
    for (const MenuCommand& c : commands_) {
      const int entry = table_.entry_of(c.id);
      texts.push_back(entry < 0 ? std::string()
                                : key_binding_text(table_.entries()[static_cast<std::size_t>(entry)].modifiers,
                                                   static_cast<int>(table_.entries()[static_cast<std::size_t>(entry)].key)));
    }
    return texts;
  };
  for (const MenuCommand& c : commands_) slots.list[kCommandList].items.push_back(c.path);
  slots.list[kKeyList].items = key_names();
  slots.list[kBoundKeys].items = bound_texts();
  // Brings the key list and the boxes in line with the selected command. They are cleared first,
  // so a command without a binding does not show the key of the one selected before.
  auto show_selected = [&](DialogSlots& s) {
    const int row = s.list[kCommandList].selected;
    s.list[kBoundKeys].selected = row;
    s.list[kKeyList].selected = 0;
    s.check[0] = s.check[1] = s.check[2] = 0;
    if (row < 0 || row >= static_cast<int>(commands_.size())) return;
    const int entry = table_.entry_of(commands_[static_cast<std::size_t>(row)].id);
    if (entry < 0) return;
    const KeyBinding& b = table_.entries()[static_cast<std::size_t>(entry)];
    s.list[kKeyList].selected = key_list_index(static_cast<int>(b.key));
    s.check[0] = (b.modifiers & kKeyShift) ? 1 : 0;
    s.check[1] = (b.modifiers & kKeyCtrl) ? 1 : 0;
    s.check[2] = (b.modifiers & kKeyAlt) ? 1 : 0;
  };
  // Only a value above 0 counts as ticked: checks of 1, 0, 1 give kKeyShift | kKeyAlt.
  auto boxes = [](const DialogSlots& s) {
    return (s.check[0] > 0 ? kKeyShift : 0u) | (s.check[1] > 0 ? kKeyCtrl : 0u) | (s.check[2] > 0 ? kKeyAlt : 0u);
  };
  DialogCommandHook hook = [&](int id, DialogSlots& s) {
    const int row = s.list[kCommandList].selected;
    const bool has_row = row >= 0 && row < static_cast<int>(commands_.size());
    const int command = has_row ? commands_[static_cast<std::size_t>(row)].id : 0;
    switch (id) {
      case kCommandListId:
        show_selected(s);
        return true;
      case kBoundKeysId:
        s.list[kCommandList].selected = s.list[kBoundKeys].selected;
        show_selected(s);
        return true;
      case kKeyListId: {
        if (!has_row) return false;
        const int index = s.list[kKeyList].selected;
        const auto keys = shortcut_key_list();
        // Row 0 removes the binding. Other rows bind with the boxes as they stand, so modifiers
        // ticked before a key was chosen are included.
        if (index <= 0 || index >= static_cast<int>(keys.size())) table_.unbind(command);
        else table_.bind(command, keys[static_cast<std::size_t>(index)].code, boxes(s));
        s.list[kBoundKeys].items = bound_texts();
        return true;
      }
      case kDialogCheckBase:
      case kDialogCheckBase + 1:
      case kDialogCheckBase + 2: {
        const int entry = has_row ? table_.entry_of(command) : -1;
        if (entry < 0) return false;
        table_.entries()[static_cast<std::size_t>(entry)].modifiers = boxes(s);
        s.list[kBoundKeys].items = bound_texts();
        return true;
      }
      case kRestoreDefaults:
        table_.fill_from_defaults();
        s.list[kBoundKeys].items = bound_texts();
        show_selected(s);
        return true;
      default:
        return false;
    }
  };
  // After a conflict the dialog opens again with the same slots and the edited table, so save is
  // reached only when first_conflict finds nothing.
  for (;;) {
    if (zenfir::run_dialog("KEYCFGLIST", slots, {}, hook) != kDialogOk) {
      load();  // the changes are discarded
      return;
    }
    const auto conflict = table_.first_conflict();
    if (!conflict) break;
    // An entry whose command is not in the menu list is named by its id number.
    auto path_of = [&](int entry) {
      const int id = static_cast<int>(table_.entries()[static_cast<std::size_t>(entry)].command);
      for (const MenuCommand& c : commands_)
        if (c.id == id) return c.path;
      return std::to_string(id);
    };
    const std::string first = path_of(conflict->first), second = path_of(conflict->second);
    message_box(kStrShortcutConflict, MessageStyle::ok | MessageStyle::icon_warning, first.c_str(), second.c_str());
  }
  save();
}

}  // namespace zenfir
