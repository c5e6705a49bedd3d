/*
 * Finds the dialog library beside the binary holding this code, loads it on demand and exchanges
 * settings with it as text.
 */
#include <dlfcn.h>

#include <string>

#include "mp4_dialog.h"

namespace mp4_output {

bool run_dialog(ZF_HWND, Settings& settings) {
  Dl_info self{};
  if (!dladdr(reinterpret_cast<void*>(&run_dialog), &self) || !self.dli_fname) return false;
  std::string path = self.dli_fname;
  // Keeps the folder with its slash; without any slash, npos + 1 wraps to 0 and the bare file name
  // remains.
  path = path.substr(0, path.find_last_of('/') + 1) + "mp4_output_dialog.so";
  // Kept loaded once opened: Qt does not like being unloaded.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!library) return false;
  auto dialog = reinterpret_cast<Mp4OutputDialogFunc>(dlsym(library, MP4_OUTPUT_DIALOG_EXPORT));
  if (!dialog) return false;
  char out[1024];
  if (!dialog(to_text(settings).c_str(), out, sizeof out)) return false;
  std::string problem;
  return from_text(out, settings, problem);
}

}  // namespace mp4_output
