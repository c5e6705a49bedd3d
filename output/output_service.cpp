#include "output/output_service.h"

#include "edit/edit_session.h"
#include "filter/host_services.h"
#include "output/decimation.h"
#include "output/output_plugins.h"
#include "output/save_output.h"

namespace zenfir {
namespace {

// The save flags a plug-in may ask for; the pipeline's own audio sibling is not one.
constexpr uint32_t kCallerSaveFlags = SAVE_BATCH_ADD | SAVE_SILENT | SAVE_WAV | SAVE_PLUGIN;

// path: the output file (NULL keeps the edit's); plugin_name: the output plug-in to write
// with (NULL: the flags decide). The plug-in's own settings dialog is shown unless the
// output is silent.
ZF_BOOL ZF_API service_output(ZF_EDIT handle, const char* path, int32_t flags, const char* plugin_name) {
  auto* edit = static_cast<EditSession*>(handle);
  if (!edit || !edit->is_open() || edit->is_busy()) return 0;
  if (path && !edit->set_output_path(path)) return 0;
  uint32_t mode = static_cast<uint32_t>(flags) & kCallerSaveFlags;
  if (plugin_name) {
    OutputPluginTable& table = output_plugin_table();
    const int index = table.find(plugin_name);
    if (index < 0) return 0;
    choose_output_plugin(edit->image(), index);
    const OutputPluginEntry* entry = table.entry(index);
    if (!(mode & SAVE_SILENT) && entry->has_config() && !table.configure(PluginOutputBlock(edit->image()), nullptr, true))
      return 0;
    mode |= SAVE_PLUGIN;
  }
  return save_output(*edit, mode) == 1 ? 1 : 0;
}

// The edit frame at position n of the selection; -1 outside the selection or the edit.
int selection_frame(const EditSession& edit, int32_t n) {
  const auto& s = edit.image();
  if (n < 0 || int64_t{s.select_start} + n > s.select_end) return -1;
  const int f = s.select_start + n;
  return f >= 0 && f < edit.frame_count() ? f : -1;
}

// 18: whether an output keeps position n of the selection under the frame-rate change.
ZF_BOOL ZF_API service_frame_written(ZF_EDIT handle, int32_t n) {
  auto* edit = static_cast<EditSession*>(handle);
  if (!edit || !edit->is_open()) return 0;
  const int f = selection_frame(*edit, n);
  if (f < 0) return 0;
  Decimation rule(*edit, program_decimation_settings(*edit));
  return rule.keep_frame(n, f) ? 1 : 0;
}

// 20: whether position n of the selection cannot be copied without recompression.
ZF_BOOL ZF_API service_needs_recompress(ZF_EDIT handle, int32_t n) {
  auto* edit = static_cast<EditSession*>(handle);
  if (!edit || !edit->is_open()) return 0;
  const int f = selection_frame(*edit, n);
  if (f < 0) return 0;
  return frame_copy_check(*edit, f, edit->image().select_start) != kCopyOk ? 1 : 0;
}

}  // namespace

void install_output_service() {
  HOST_SERVICES& t = host_services_for_update();
  t.host_output = service_output;
  t.host_frame_written = service_frame_written;
  t.host_needs_recompress = service_needs_recompress;
}

}  // namespace zenfir
