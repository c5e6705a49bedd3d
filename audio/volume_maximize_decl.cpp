// "音量の最大化": the peak of the whole output found when output starts, the samples raised
// towards the level.

#include "audio/audio_filter_decls.h"
#include "audio/audio_filters.h"
#include "filter/builtin_label_ids.h"

namespace zenfir {

BuiltinFilter declare_volume_maximize(BuiltinDeclarations& d) {
  BuiltinFilter f = BuiltinDeclarations::filter(FF_AUDIO | FF_CHAIN_FIRST, kNameVolumeMaximize, "音量の最大化");
  d.tracks(f, {{kLabelLevel, "レベル"}}, {256}, {0}, {256});
  f.table.func_proc = volume_maximize_proc;
  f.table.func_save_start = volume_maximize_save_start;
  f.table.func_save_end = volume_maximize_save_end;
  return f;
}

}  // namespace zenfir
