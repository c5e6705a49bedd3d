#pragma once

// The program-wide objects of the subsystems, owned by the Engine and installed as the
// program's for its lifetime (platform/program_instance.h).

#include "color/color_plugins.h"
#include "color/source_frame_cache.h"
#include "core/edit_settings.h"
#include "core/system_settings.h"
#include "filter/chain.h"
#include "filter/filter_table.h"
#include "filter/host_services.h"
#include "filter/worker_pool.h"
#include "input/reader_table.h"
#include "output/codec_table.h"
#include "output/output_plugins.h"
#include "output/output_progress.h"
#include "output/save_output.h"
#include "platform/program_instance.h"

namespace zenfir {

class ProgramState {
 public:
  ProgramState() = default;
  ProgramState(const ProgramState&) = delete;
  ProgramState& operator=(const ProgramState&) = delete;

 private:
  // Made in this order and ended in the reverse one: the workers outlive everything that
  // hands them work, the settings outlive everything that reads them.
  SystemSettings system_settings_;
  EditSettings edit_settings_;
  WorkerPool workers_;
  CodecTable codecs_;
  ReaderTable readers_;
  FilterTable filters_;
  HostServiceTable services_;
  FilterChain chain_;
  SourceFrameCache source_cache_;
  ColorPlugins colors_;
  SaveServices save_services_;
  OutputProgress progress_;
  OutputUiHooks output_ui_;
  OutputPluginTable output_plugins_;

  // Installed after all are made, removed before any ends.
  InstalledInstance<SystemSettings> installed_system_settings_{system_settings_};
  InstalledInstance<EditSettings> installed_edit_settings_{edit_settings_};
  InstalledInstance<WorkerPool> installed_workers_{workers_};
  InstalledInstance<CodecTable> installed_codecs_{codecs_};
  InstalledInstance<ReaderTable> installed_readers_{readers_};
  InstalledInstance<FilterTable> installed_filters_{filters_};
  InstalledInstance<FilterChain> installed_chain_{chain_};
  InstalledInstance<SourceFrameCache> installed_source_cache_{source_cache_};
  InstalledInstance<HostServiceTable> installed_services_{services_};
  InstalledInstance<ColorPlugins> installed_colors_{colors_};
  InstalledInstance<SaveServices> installed_save_services_{save_services_};
  InstalledInstance<OutputProgress> installed_progress_{progress_};
  InstalledInstance<OutputUiHooks> installed_output_ui_{output_ui_};
  InstalledInstance<OutputPluginTable> installed_output_plugins_{output_plugins_};
};

}  // namespace zenfir
