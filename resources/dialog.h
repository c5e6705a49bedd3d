#pragma once

// Running the program's small dialogs ("SYSTEM", "SELECT", "MOVE", ...) without the
// engine knowing the widget toolkit. Values travel through numbered slots addressed by
// control id:
//   edit  32000 + i : integer edit box              -> DialogSlots::edit[i]
//   text  32100 + i : text edit or label            -> DialogSlots::text[i] (< 256 bytes)
//   check 32200 + i : check box (value < 0 disables) -> DialogSlots::check[i]
//   combo 32500 + i : combo box (items + selection) -> DialogSlots::combo[i]
//   list  32600 + i : list box  (items + selection) -> DialogSlots::list[i]
// The caller fills the slots, runs the dialog and reads them back after OK (1). Cancel
// (2) leaves the caller's slots exactly as they were.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "resources/resource_types.h"

namespace zenfir {

inline constexpr int kDialogSlotCount = 24;
inline constexpr int kDialogEditBase = 32000;
inline constexpr int kDialogTextBase = 32100;
inline constexpr int kDialogCheckBase = 32200;
inline constexpr int kDialogComboBase = 32500;
inline constexpr int kDialogListBase = 32600;
inline constexpr std::size_t kDialogTextCapacity = 256;  // bytes, terminating NUL included

inline constexpr int kDialogOk = 1;
inline constexpr int kDialogCancel = 2;
// Commands the hook is told besides the controls' own ids.
inline constexpr int kDialogOpened = 32705;
inline constexpr int kDialogCancelled = 32706;

struct DialogChoice {
  std::vector<std::string> items;
  int selected = -1;  // -1: nothing selected
  friend bool operator==(const DialogChoice&, const DialogChoice&) = default;
};

enum class SlotKind { edit, text, check, combo, list };

struct SlotAddress {
  SlotKind kind;
  int index;  // 0..23
};

// Which slot a control id addresses; nullopt for ids outside the five ranges.
std::optional<SlotAddress> dialog_slot_of(int control_id);

struct DialogSlots {
  std::array<int, kDialogSlotCount> edit{};
  std::array<std::string, kDialogSlotCount> text{};
  std::array<int, kDialogSlotCount> check{};  // 0 off, 1 on, < 0 disabled
  std::array<DialogChoice, kDialogSlotCount> combo{};
  std::array<DialogChoice, kDialogSlotCount> list{};

  // A hook may end the dialog by setting this to kDialogOk or kDialogCancel.
  int end_with = 0;

  // Stores a text cut to fit kDialogTextCapacity, never inside a UTF-8 sequence.
  void set_text(int index, std::string_view value);

  friend bool operator==(const DialogSlots&, const DialogSlots&) = default;
};

// Cuts a text to at most `capacity - 1` bytes on a UTF-8 character boundary.
std::string fit_dialog_text(std::string_view value, std::size_t capacity = kDialogTextCapacity);

// Told kDialogOpened once the controls show the slots, the id of every other button,
// check box or radio clicked and every combo or list selection change (with the slots
// holding the controls' current state), and kDialogCancelled when the user cancels.
// Returning true means the hook changed the slots: the controls are refreshed from them.
using DialogCommandHook = std::function<bool(int command_id, DialogSlots& slots)>;

// The toolkit's side: shows `tmpl` modally, centred over the main window, with `title`
// in place of the template's caption when not empty; works on `slots` and returns
// kDialogOk or kDialogCancel.
using DialogRunner = std::function<int(const DialogTemplate& tmpl, DialogSlots& slots,
                                       std::string_view title, const DialogCommandHook& hook)>;

void set_dialog_runner(DialogRunner runner);  // empty function: no user interface

// Runs the dialog template `name` (the current language's, else the program's own).
// Returns kDialogOk with the slots updated, or kDialogCancel with them untouched;
// kDialogCancel also when there is no user interface or no such template.
int run_dialog(std::string_view name, DialogSlots& slots, std::string_view title = {},
               DialogCommandHook hook = {});

}  // namespace zenfir
