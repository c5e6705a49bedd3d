/*
 * Lets the user pick an output plug-in and open its settings while all changes stay in a private
 * copy of the session's block. The hook applies choices to that copy as they happen, and only OK
 * copies it back.
 */
#include "output/output_plugin_dialog.h"

#include <cstring>
#include <vector>

#include "edit/session_image.h"
#include "output/output_plugins.h"
#include "resources/dialog.h"
#include "resources/resource_ids.h"

namespace zenfir {
namespace {

constexpr int kPluginCombo = kCtlExoutPlugin - kDialogComboBase;

}  // namespace

int run_output_plugin_dialog(EditSessionImage& image, ZF_HWND owner) {
  OutputPluginTable& table = output_plugin_table();
  if (table.size() == 0) return 0;
  std::vector<uint8_t> copy(image.plugin_output, image.plugin_output + PluginOutputBlock::kStoredSize);
  // The block is a view on `copy`, so choose and configure change the vector, not the session.
  PluginOutputBlock block(copy);
  if (table.find(block.name()) < 0) block.choose(table.entry(0)->name);

  DialogSlots slots;
  DialogChoice& combo = slots.combo[kPluginCombo];
  combo.items = table.names();
  combo.selected = table.find(block.name());
  auto hook = [&](int command, DialogSlots& s) -> bool {
    if (command == kCtlExoutPlugin) {
      const OutputPluginEntry* chosen = table.entry(s.combo[kPluginCombo].selected);
      if (chosen) block.choose(chosen->name);
    } else if (command == kCtlExoutConfig) {
      // A plug-in without a dialog has nothing to show (the runner cannot grey the button).
      table.configure(block, owner, true);
    }
    return false;
  };
  if (run_dialog(kDlgExout, slots, {}, hook) != kDialogOk) return 0;
  // Takes the final selection even if the hook missed it. Choosing the name already stored does
  // nothing, so settings just made in the plug-in's dialog survive.
  if (const OutputPluginEntry* chosen = table.entry(slots.combo[kPluginCombo].selected)) block.choose(chosen->name);
  std::memcpy(image.plugin_output, copy.data(), copy.size());
  return 1;
}

}  // namespace zenfir
