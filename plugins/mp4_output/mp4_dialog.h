// The plug-in's settings dialog, in a library of its own (mp4_output_dialog.so beside the
// plug-in) that links Qt; the plug-in loads it only when the dialog is asked for.
#pragma once

#include "mp4_settings.h"
#include "sdk/zenfir_types.h"

namespace mp4_output {

// Shows the dialog; true when the user chose OK (settings changed). Without the dialog
// library or a running Qt application (a host without windows) nothing is shown: false.
bool run_dialog(ZF_HWND owner, Settings& settings);

}  // namespace mp4_output

// The dialog library's export: settings as key=value text in and out (out: at most
// `size` bytes with the NUL). 1 for OK.
extern "C" typedef int (*Mp4OutputDialogFunc)(const char* settings, char* out, int size);
#define MP4_OUTPUT_DIALOG_EXPORT "mp4_output_dialog"
