#pragma once

// "EXOUT" ("プラグイン出力の設定"): which output plug-in the edit writes with, and that
// plug-in's own settings dialog.

#include "sdk/zenfir_types.h"

namespace zenfir {

struct EditSessionImage;

// Works on a copy of the edit's plug-in block; OK stores it back (1), Cancel leaves the
// edit as it was (0). A stored name no plug-in has starts at plug-in 0. Nothing is shown
// without registered plug-ins (0).
int run_output_plugin_dialog(EditSessionImage& image, ZF_HWND owner);

}  // namespace zenfir
